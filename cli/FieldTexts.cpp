#include "cli/FieldTexts.h"

#include <variant>

#include "analysis/Render.h"
#include "cli/Language.h"
#include "text/FieldText.h"

namespace zindrel::cli {

std::string_view FieldName(FieldId id) { return text::FieldName(OutputLanguage(), id); }
std::string_view ExtraBlockName(ExtraBlockKind kind) { return text::ExtraBlockName(OutputLanguage(), kind); }

std::string DescribeMeaning(const RecordField& f, ResultRow::Kind kind) {
  return text::MeaningText(OutputLanguage(), f, kind);
}

std::string DescribeFinding(const Finding& finding) {
  if (RecordFindingOf(finding.code)) return text::RecordFindingSentence(OutputLanguage(), finding);
  std::string s(finding.code);
  for (const FindingValue& v : finding.values) {
    s += " " + std::string(v.key) + "=";
    if (const auto* n = std::get_if<std::uint64_t>(&v.value)) {
      s += Decimal(*n);
    } else {
      s += std::get<std::string>(v.value);
    }
  }
  return s;
}

}  // namespace zindrel::cli
