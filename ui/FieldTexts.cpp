#include "ui/FieldTexts.h"

#include "text/FieldText.h"
#include "ui/WindowText.h"

namespace zindrel {

QString FieldName(FieldId id) { return Utf8Text(text::FieldName(WindowTextLanguage(), id)); }

QString MethodName(CompressionMethod method) { return Utf8Text(text::MethodName(WindowTextLanguage(), method)); }

QString FieldMeaningText(const RecordField& field, std::optional<ResultRow::Kind> kind) {
  return Utf8Text(text::MeaningText(WindowTextLanguage(), field, kind));
}

QString FieldValueText(const RecordField& field) { return Utf8Text(text::FieldValue(field)); }

QString RecordFindingText(const Finding& finding) {
  return Utf8Text(text::RecordFindingSentence(WindowTextLanguage(), finding));
}

}  // namespace zindrel
