// The command line's words for what analysis/RecordFields decodes, in its
// output language: the text layer's renderer (text/FieldText.h) at the
// command line's edge, and findings of the decode as sentences.
#pragma once

#include <string>
#include <string_view>

#include "analysis/Findings.h"
#include "analysis/RecordFields.h"
#include "analysis/ResultRow.h"

namespace zindrel::cli {

// "version made by", "extended timestamp: modified", ...
std::string_view FieldName(FieldId id);

// "extended timestamp", "ZIP64 extended information", ...
std::string_view ExtraBlockName(ExtraBlockKind kind);

// The field's meaning as one line of UTF-8; empty when the value says all.
// kind is the record the field belongs to (for its signature).
std::string DescribeMeaning(const RecordField& field, ResultRow::Kind kind);

// One sentence for a finding of DecodeRecordFields; any other finding shows
// its code and values.
std::string DescribeFinding(const Finding& finding);

}  // namespace zindrel::cli
