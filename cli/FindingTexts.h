// English one-line messages for the findings of the structural check.
//
// The core hands over codes and values; the text layer's English catalog
// makes them sentences. A message quotes the finding's own values, so it
// never says more than the values do.
#pragma once

#include <string>

#include "analysis/Findings.h"

namespace zindrel::cli {

// One line, without a line break. A code this version does not know gets a
// message that says so and lists the values.
std::string FindingMessage(const Finding& finding);

// A file's verdict (package/rules/Verdict.h's VerdictFinding) in words.
std::string VerdictMessage(const Finding& verdict);

}  // namespace zindrel::cli
