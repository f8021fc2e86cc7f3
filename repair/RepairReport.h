// A repair's account as the command line prints it and the report window
// saves it: one writer for each form, so the two never drift apart.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "repair/RepairPlan.h"
#include "text/Text.h"

namespace zindrel {

// Given what was written so far, whenever it has grown past a piece: it
// sends the text on and clears it, so that a long account is never held
// whole.
using ReportDrain = std::function<void(std::string&)>;

// Appends the account of `plan` for the file `input` in the language's
// words: one line per entry (action, reason code, bytes it came from, and
// the sentence of what became of it and why), its changed values indented
// below it, then the end record's lines, the summary, and what a package
// lost. `output` is the copy's name, absent for a plan that was not to be
// written; `written` whether the copy is there. Paths are native bytes.
void AppendRepairText(std::string& out, text::Language language, const std::string& input,
                      const std::optional<std::string>& output, const RepairPlan& plan, bool written,
                      const ReportDrain& drain = {});

// The same account as one JSON object and a newline.
void AppendRepairJson(std::string& out, const std::string& input, const std::optional<std::string>& output,
                      const RepairPlan& plan, bool written, const ReportDrain& drain = {});

}  // namespace zindrel
