#include "cli/CompareTexts.h"

#include "analysis/Render.h"
#include "cli/FieldTexts.h"
#include "cli/Language.h"
#include "text/CompareText.h"

namespace zindrel::cli {

namespace {

const text::CompareStyle& Style() {
  static const text::CompareStyle style = [] {
    text::CompareStyle s;
    s.escape = EscapeMode::Terminal;
    s.fields.name = [](FieldId id) { return std::string(FieldName(id)); };
    // Beyond eight bytes the number says less than the bytes do.
    s.fields.value = [](const RecordField& f, RecordPart) {
      return f.value && f.raw.size() <= 8 ? Decimal(*f.value) : std::string();
    };
    s.fields.meaning = [](const RecordField& f, RecordPart part) {
      const ResultRow::Kind kind = part == RecordPart::Central ? ResultRow::Kind::Central : ResultRow::Kind::Local;
      return Utf8ForDisplay(DescribeMeaning(f, kind), EscapeMode::Terminal);
    };
    s.fields.blockName = [](std::uint16_t id) { return std::string(ExtraBlockName(ExtraBlockKindOf(id))); };
    return s;
  }();
  return style;
}

}  // namespace

std::string DifferenceTitle(const Difference& d) { return text::DifferenceTitle(OutputLanguage(), Style(), d); }
std::string FirstDifferenceText(const Difference& d) { return text::FirstDifference(OutputLanguage(), d); }
std::string SideText(const Difference& d, const DiffSide& side) {
  return text::SideLine(OutputLanguage(), Style(), d, side);
}
std::string ValueText(const Difference& d, const DiffSide& side) {
  return text::SideValue(OutputLanguage(), Style(), d, side);
}
std::string EntryTitle(const EntryPair& pair) { return text::EntryHeading(OutputLanguage(), Style(), pair); }
std::string ArchiveTitle() { return text::ArchiveHeading(OutputLanguage()); }
std::string LayerTitle(Layer layer) { return text::LayerWord(OutputLanguage(), layer); }
std::string VerdictText(const Comparison& c, const CompareSummary& s) {
  return text::Verdict(OutputLanguage(), c, s);
}

}  // namespace zindrel::cli
