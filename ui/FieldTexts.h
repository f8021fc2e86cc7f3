// The record window's words for a record's fields, in the window's language,
// as QStrings: the text layer's renderer (text/FieldText.h) at the window's
// edge.
#pragma once

#include <QString>
#include <optional>

#include "analysis/RecordFields.h"
#include "analysis/ResultRow.h"

namespace zindrel {

QString FieldName(FieldId id);
// "Deflate", "LZMA", ...: the name of a compression method.
QString MethodName(CompressionMethod method);
// What the field's value means; empty when the value says all. kind is the
// record the field belongs to, where the caller knows it.
QString FieldMeaningText(const RecordField& field, std::optional<ResultRow::Kind> kind = std::nullopt);
// The field's value as the table shows it: the number, or the text a name
// holds, or nothing for a run of bytes.
QString FieldValueText(const RecordField& field);
// A finding of the decode, as one sentence.
QString RecordFindingText(const Finding& finding);

}  // namespace zindrel
