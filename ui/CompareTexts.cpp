#include "ui/CompareTexts.h"

#include "text/CompareText.h"
#include "ui/FieldTexts.h"
#include "ui/WindowText.h"

namespace zindrel {

namespace {

const text::CompareStyle& Style() {
  static const text::CompareStyle style = [] {
    text::CompareStyle s;
    s.escape = EscapeMode::Display;
    s.fields.name = [](FieldId id) { return FieldName(id).toStdString(); };
    s.fields.value = [](const RecordField& f, RecordPart) { return FieldValueText(f).toStdString(); };
    s.fields.meaning = [](const RecordField& f, RecordPart) { return FieldMeaningText(f).toStdString(); };
    return s;
  }();
  return style;
}

QString Q(const std::string& s) { return Utf8Text(s); }

}  // namespace

QString LayerText(Layer layer) { return Q(text::LayerWord(WindowTextLanguage(), layer)); }
QString ProfileText(Profile profile) { return Q(text::ProfileWord(WindowTextLanguage(), profile)); }
QString HiddenText(Profile profile, std::uint64_t count) {
  return Q(text::HiddenCount(WindowTextLanguage(), profile, count));
}
QString EntryText(const EntryPair& pair) { return Q(text::EntryHeading(WindowTextLanguage(), Style(), pair)); }
QString ArchiveText() { return Q(text::ArchiveHeading(WindowTextLanguage())); }
QString DifferenceText(const Difference& d) { return Q(text::DifferenceTitle(WindowTextLanguage(), Style(), d)); }
QString FirstDifferenceText(const Difference& d) { return Q(text::FirstDifference(WindowTextLanguage(), d)); }
QString SideValueText(const Difference& d, const DiffSide& side) {
  return Q(text::SideValue(WindowTextLanguage(), Style(), d, side));
}
QString NoSideText() { return Q(text::NoSide(WindowTextLanguage())); }
QString SideWhereText(const Difference& d, const DiffSide& side) {
  return Q(text::SidePlace(WindowTextLanguage(), Style(), d, side));
}
QString VerdictText(const Comparison& c, const CompareSummary& s) {
  return Q(text::Verdict(WindowTextLanguage(), c, s));
}

}  // namespace zindrel
