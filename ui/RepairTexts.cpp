#include "ui/RepairTexts.h"

#include <string>
#include <variant>

#include "text/RepairText.h"
#include "ui/WindowText.h"
#include "ui/FindingTexts.h"

namespace zindrel {

namespace {

// A line of the table, not a list: the copy's line names this many of the
// ranges lost, then how many more there are.
constexpr std::size_t kRangesShown = 20;

}  // namespace

QString RepairActionText(const RepairAccountLine& line) {
  const FindingValue* action = line.finding.Value("action");
  const auto* code = action != nullptr ? std::get_if<std::string>(&action->value) : nullptr;
  if (code == nullptr) return SeverityText(line.finding.severity);
  return Utf8Text(text::RepairActionWord(WindowTextLanguage(), *code));
}

QString RepairText(const RepairAccountLine& line) {
  return Utf8Text(text::RepairLineText(WindowTextLanguage(), line, kRangesShown));
}

}  // namespace zindrel
