// The record window's words: field names and meanings in Chinese, in the
// window's own style, from the values the core decodes.
#pragma once

#include <QString>

#include "analysis/RecordFields.h"

namespace zindrel {

QString FieldName(FieldId id);
// "Deflate", "LZMA", ...: the name of a compression method.
QString MethodName(CompressionMethod method);
// What the field's value means; empty when the value says all.
QString FieldMeaningText(const RecordField& field);
// The field's value as the table shows it: the number, or the text a name
// holds, or nothing for a run of bytes.
QString FieldValueText(const RecordField& field);
// A finding of the decode, as one sentence.
QString RecordFindingText(const Finding& finding);

}  // namespace zindrel
