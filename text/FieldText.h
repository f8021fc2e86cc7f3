// A record's fields in words, for the record window, inspect and the
// comparisons alike: names, the tables a value is looked up in, and what a
// value means, from the catalogs' "fields" section. The two languages do
// not just swap words here: English names the record a signature opens and
// the bytes the data spans, Chinese puts a method's option after the flag
// bits. Where one language says more, its catalog has the more particular
// key and the renderer takes the first key of a list the catalog has, as
// for findings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "analysis/RecordFields.h"
#include "analysis/ResultRow.h"
#include "text/Text.h"

namespace zindrel::text {

// The catalog keys of each table's words: "field-name/version-made-by",
// "host/3" ("host/*" for a host no number names), "flag-bit/utf-8",
// "option/deflate-maximum", "dos-attribute/read-only", "file-type/symlink",
// "extra-block/zip64".
std::string FieldNameKey(FieldId id);
std::string HostKey(HostSystem host);
std::string FlagBitKey(FlagBitKind kind);
std::string OptionKey(CompressionOption option);
std::string DosAttributeKey(DosAttribute attribute);
std::string FileTypeKey(UnixFileType type);
std::string ExtraBlockKey(ExtraBlockKind kind);

// The words under those keys; the key itself where a catalog lacks it, so
// that a missing entry shows.
std::string_view FieldName(Language language, FieldId id);
std::string_view HostName(Language language, HostSystem host);
std::string_view FlagBitName(Language language, FlagBitKind kind);
std::string_view OptionName(Language language, CompressionOption option);
std::string_view DosAttributeName(Language language, DosAttribute attribute);
std::string_view FileTypeName(Language language, UnixFileType type);
std::string_view ExtraBlockName(Language language, ExtraBlockKind kind);

// What the field's value means, as one line; empty when the value says all.
// kind is the record the field belongs to, where the caller knows it: a
// signature may say which record it opens.
std::string MeaningText(Language language, const RecordField& field,
                        std::optional<ResultRow::Kind> kind = std::nullopt);

// The field's value as a table shows it, the same in every language: the
// number in decimal, or the text a name holds as its flag bit 11 has
// readers decode it, or nothing for a run of bytes.
std::string FieldValue(const RecordField& field);

}  // namespace zindrel::text
