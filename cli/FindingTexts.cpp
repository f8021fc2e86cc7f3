#include "cli/FindingTexts.h"

#include <algorithm>
#include <string_view>
#include <variant>

#include "analysis/RecordFields.h"
#include "analysis/Render.h"
#include "cli/FieldTexts.h"

namespace zindrel::cli {

namespace {

// A finding's values as text: numbers in decimal, texts as they are, '?'
// for a value the finding lacks (a message must never throw).
class Values {
 public:
  explicit Values(const Finding& f) : f_(f) {}

  std::string operator[](std::string_view key) const {
    const FindingValue* v = f_.Value(key);
    if (!v) return "?";
    if (const auto* n = std::get_if<std::uint64_t>(&v->value)) return IsCrcValue(f_, key) ? CrcAsNumber(static_cast<std::uint32_t>(*n)) : Decimal(*n);
    return std::get<std::string>(v->value);
  }
  std::string Quoted(std::string_view key) const { return "'" + (*this)[key] + "'"; }
  bool Has(std::string_view key) const { return f_.Value(key) != nullptr; }
  std::uint64_t Number(std::string_view key) const {
    const FindingValue* v = f_.Value(key);
    const auto* n = v ? std::get_if<std::uint64_t>(&v->value) : nullptr;
    return n ? *n : 0;
  }

 private:
  const Finding& f_;
};

std::string Plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return Decimal(n) + " " + std::string(n == 1 ? one : many);
}

// The local-header fields the list compares, by cell number.
std::string_view CellName(std::string_view cell) {
  if (cell == "4") return "version needed";
  if (cell == "5") return "flag";
  if (cell == "6") return "method";
  if (cell == "7") return "time";
  if (cell == "8") return "date";
  if (cell == "9") return "CRC-32";
  if (cell == "10") return "compressed size";
  if (cell == "11") return "uncompressed size";
  if (cell == "12") return "name length";
  if (cell == "19") return "name";
  return cell;
}

std::string CellNames(const std::string& cells) {
  std::string out;
  std::size_t begin = 0;
  while (begin < cells.size()) {
    std::size_t stop = cells.find(' ', begin);
    if (stop == std::string::npos) stop = cells.size();
    if (!out.empty()) out += ", ";
    out += CellName(std::string_view(cells).substr(begin, stop - begin));
    begin = stop + 1;
  }
  return out;
}

// The method's name as the field decoder's words give it.
std::string_view MethodName(std::uint64_t m) {
  return cli::MethodName(MethodOf(static_cast<std::uint16_t>(std::min<std::uint64_t>(m, UINT16_MAX))));
}

std::string_view RecordName(const std::string& kind) {
  if (kind == "local") return "local record";
  if (kind == "central") return "central header";
  if (kind == "zip64-end") return "ZIP64 end record";
  if (kind == "zip64-locator") return "ZIP64 locator";
  if (kind == "end") return "end record";
  return "record";
}

std::string Message(std::string_view code, const Values& v) {
  const std::string name = v.Quoted("name");
  if (code == "end-record-truncated") {
    return "the file ends inside the end record: " + v["available"] + " of its 22 bytes are there, " +
           v["missing"] + " missing; the fields they held are unknown";
  }
  if (code == "end-record-missing") {
    return "no end-of-central-directory record in " + Plural(v.Number("size"), "byte", "bytes") +
           ": not a ZIP file, or its end was cut off";
  }
  if (code == "comment-past-end") {
    return "the end record's comment is " + v["length"] + " bytes long but only " + v["available"] +
           " follow it: the file was cut off, or the length is wrong";
  }
  if (code == "disk-numbers") {
    return "the end record is on disk " + v["this_disk"] + " and the directory starts on disk " +
           v["start_disk"] + ": one part of a split archive, which most readers refuse";
  }
  if (code == "entry-counts-disagree") {
    return "the end record counts " + v["on_disk"] + " entries on this disk but " + v["total"] + " in all";
  }
  if (code == "entry-count-mismatch") {
    return "the end record counts " + v["recorded"] + " entries, the central directory holds " + v["walked"];
  }
  if (code == "central-offset-mismatch") {
    if (v.Has("found")) {
      return "the end record puts the central directory at " + v["recorded"] + ", but it starts at " +
             v["found"];
    }
    return "the end record puts the central directory at " + v["recorded"] + ", where there is none";
  }
  if (code == "central-signature-missing") {
    return "the directory walk expects a central header at " + v["offset"] +
           ", but these bytes do not start with its signature; the walk steps over them";
  }
  if (code == "central-size-mismatch") {
    return "the end record gives the central directory " + v["recorded"] + " bytes, its entries take " +
           v["walked"];
  }
  if (code == "offsets-shifted") {
    return "every offset is " + v["shift"] +
           " bytes short: the archive starts that far into the file "
           "(directory recorded at " +
           v["recorded"] + ", found at " + v["found"] + ")";
  }
  if (code == "overlapping-records") {
    const std::string other = v["other_record"];
    return "this " + std::string(RecordName(v["record"])) + " overlaps the " +
           std::string(RecordName(other)) + " at " + v["other_start"];
  }
  if (code == "record-past-end") {
    return "this " + std::string(RecordName(v["record"])) + " runs to " + v["end"] + ", past the end of the file (" +
           v["size"] + " bytes)";
  }
  if (code == "shared-local-header") {
    return name + " uses the local header at " + v["offset"] +
           ", as does the entry whose central header is at " + v["other_start"];
  }
  if (code == "local-header-missing") {
    return name + " points to a local header at " + v["offset"] + ", but there is none";
  }
  if (code == "local-mismatch") {
    return "the local header of " + name + " disagrees with its central header in: " + CellNames(v["cells"]);
  }
  if (code == "duplicate-name") {
    return name + " is also the name of the entry whose central header is at " + v["other_start"];
  }
  if (code == "name-dot-dot") return name + " has a '..' piece: extracted, it would leave its folder";
  if (code == "name-absolute")
    return name + " is an absolute path: extracted, it would land outside its folder";
  if (code == "name-zero-byte") {
    return "the name (bytes " + v["name_hex"] + ") holds a zero byte at " + v["at"] +
           ": some readers end the name there, others do not";
  }
  if (code == "name-invalid-utf8") {
    return "the name (bytes " + v["name_hex"] + ") is flagged UTF-8, but byte " + v["at"] + " is not";
  }
  if (code == "zip64-end-not-adjacent") {
    return Plural(v.Number("length"), "byte lies", "bytes lie") +
           " between the ZIP64 end record and its locator: readers that step back from the locator to the "
           "record find something else there";
  }
  if (code == "zip64-end-overlaps-locator") {
    return "the ZIP64 end record at " + v["record_offset"] + " declares " + v["record_size"] +
           " bytes after its size field, which run into its locator";
  }
  if (code == "zip64-locator-disks") {
    return "the ZIP64 locator puts the ZIP64 end record on disk " + v["zip64_end_disk"] + " of " +
           v["total_disks"] + ": a split archive, which most readers refuse";
  }
  if (code == "comment-holds-signature") {
    return "the archive comment holds the " + std::string(RecordName(v["record"])) + " signature at " + v["offset"] +
           ": readers that search for the end record backwards stop there and refuse the file";
  }
  if (code == "zip64-locator-dangling") {
    std::string s = "the ZIP64 locator points to " + v["offset"] + ", where there is no ZIP64 end record";
    if (v.Has("found")) s += "; there is one right before the locator, at " + v["found"];
    return s;
  }
  if (code == "zip64-disagrees") {
    return "the end record's " + v["field"] + " is " + v["classic"] + ", the ZIP64 end record's is " +
           v["zip64"];
  }
  if (code == "zip64-field-unexplained") {
    std::string s =
        v["field"] + " is " + v["value"] + ", the mark of a ZIP64 value, but no ZIP64 record holds one";
    if (v.Has("name")) s += " (" + name + ")";
    return s;
  }
  if (code == "ooxml-content-types-missing") return "an Office package without [Content_Types].xml";
  if (code == "ooxml-rels-missing") return "an Office package without _rels/.rels";
  if (code == "ooxml-part-name") {
    const std::string rule = v["rule"];
    return name + " is not a valid part name: " +
           (rule == "empty-segment" ? "it has an empty segment" : "a segment ends with a dot");
  }
  if (code == "ooxml-names-equal-ignoring-case") {
    return name + " equals, ignoring case, the part name whose central header is at " + v["other_start"];
  }
  if (code == "odf-mimetype-not-first") {
    return "the local header of 'mimetype' is at " + v["offset"] + ", but another one comes first, at " +
           v["first_offset"];
  }
  if (code == "odf-mimetype-compressed") {
    return "'mimetype' is compressed (method " + v["method"] + "); it must be stored";
  }
  if (code == "odf-mimetype-extra") {
    return "the local header of 'mimetype' has an extra field of " +
           Plural(v.Number("length"), "byte", "bytes");
  }
  if (code == "odf-manifest-missing") return "an OpenDocument package without META-INF/manifest.xml";
  if (code == "prefix-bytes") return Plural(v.Number("length"), "byte", "bytes") + " before the first record";
  if (code == "trailing-bytes") {
    return Plural(v.Number("length"), "byte", "bytes") +
           " after the last record, the end record's comment included";
  }
  if (code == "gap")
    return Plural(v.Number("length"), "byte", "bytes") + " between records that no record accounts for";
  if (code == "orphan-local-header")
    return "a local header for " + name + " that no central header points to";
  if (code == "duplicate-name-ignoring-case") {
    return name + " equals, ignoring case, the name whose central header is at " + v["other_start"] +
           ": extracted on Windows or macOS, one overwrites the other";
  }
  if (code == "name-backslash")
    return name + " holds a backslash, which only Windows takes for a folder separator";
  if (code == "name-control-character") {
    return "the name (bytes " + v["name_hex"] + ") holds a control character at " + v["at"];
  }
  if (code == "name-empty") return "an entry without a name";
  if (code == "unusual-method") {
    return name + " is compressed with method " + v["method"] + " (" +
           std::string(MethodName(v.Number("method"))) + "); many readers know only stored and deflated";
  }
  if (code == "strong-encryption")
    return name + " uses strong encryption (flag bit 6), which few readers open";
  if (code == "ooxml-folder-entry") return name + " is a folder entry, not a part of the package";
  if (code == "zip64-end-record") {
    return "a ZIP64 end record, counting " + Plural(v.Number("entries"), "entry", "entries");
  }
  if (code == "zip64-entries") {
    return Plural(v.Number("count"), "entry keeps", "entries keep") +
           " sizes or offsets in a ZIP64 extra field";
  }
  if (code == "data-descriptors") {
    return Plural(v.Number("count"), "entry has its", "entries have their") +
           " CRC-32 and sizes after the data (flag bit 3), the first here";
  }
  if (code == "data-crc-mismatch") {
    return "the data of " + name + " has CRC-32 " + v["found"] + ", the " + v["header"] + " header says " +
           v["expected"];
  }
  if (code == "data-size-mismatch") {
    return "the data of " + name + " decodes to " + v["found"] + " bytes, the " + v["header"] + " header says " +
           v["expected"];
  }
  if (code == "data-longer-than-recorded") {
    return "the data of " + name + " decodes to more than the " + v["expected"] + " bytes the " + v["header"] +
           " header says; decoding stopped at " + v["produced"];
  }
  if (code == "data-needs-too-much-memory") {
    return "the data of " + name + " asks for a dictionary or window of " + v["needed"] + " bytes, above the limit of " +
           v["limit"] + ": it is not decoded";
  }
  if (code == "data-compressed-size-mismatch") {
    return "the compressed data of " + name + " takes " + v["found"] + " bytes, the " + v["header"] +
           " header says " + v["expected"];
  }
  if (code == "data-inflate-failed") {
    return "the data of " + name + " does not decode after " + v["consumed"] + " bytes: " + v["reason"] +
           (v.Has("library") ? " (" + v["library"] + ")" : "");
  }
  if (code == "data-truncated") {
    return "the compressed data of " + name + " ends mid-stream: its " + v["expected"] +
           " recorded bytes decode to " + v["produced"] + " and nothing after them ends the stream";
  }
  if (code == "data-past-end-of-file") {
    return "the data of " + name + " runs to " + v["end"] + ", past the end of the file (" + v["available"] +
           " bytes there)";
  }
  if (code == "data-descriptor-mismatch") {
    return "the data descriptor of " + name + " at " + v["at"] + " gives " + v["field"] + " " + v["expected"] +
           ", the data has " + v["found"];
  }
  if (code == "data-descriptor-unreadable") {
    return "flag bit 3 of " + name + " is set, but the file ends before its data descriptor at " + v["at"];
  }
  if (code == "data-not-verifiable") {
    const std::string reason = v["reason"];
    if (reason == "encrypted") return name + " is encrypted: its data cannot be verified";
    if (reason == "no-local-header") return name + " has no local header: its data cannot be found";
    if (reason == "zip64") return name + " has a size of 0xFFFFFFFF and no ZIP64 value for it: its data is not verified";
    return name + " uses method " + v["method"] + " (" + std::string(MethodName(v.Number("method"))) +
           "), which is not verified: only stored, deflated, bzip2, LZMA, zstd and XZ data is";
  }
  if (code == "data-shifted") {
    return "the archive starts " + v["shift"] + " bytes into the file: the data of " +
           Plural(v.Number("count"), "entry was", "entries were") + " read that far after where the headers say";
  }
  // The parser gives a place for nearly everything; the words do without.
  const std::string place = !v.Has("xml_line")     ? std::string()
                            : v.Has("xml_column") ? " at line " + v["xml_line"] + ", column " + v["xml_column"]
                                                  : " at line " + v["xml_line"];
  if (code == "package-xml-malformed") {
    return "part " + v.Quoted("part") + " is not well-formed XML" + place + ": " + v["reason"];
  }
  if (code == "package-xml-dtd") return "part " + v.Quoted("part") + " declares a DTD" + place + "; Office accepts none";
  if (code == "package-part-not-read") {
    return "part " + v.Quoted("part") + " could not be read to check its XML (" + v["reason"] + ")";
  }
  if (code == "ooxml-rels-target-missing") {
    return "relationship " + v.Quoted("id") + " in " + v.Quoted("part") + " (line " + v["xml_line"] +
           ") points to " + v.Quoted("target") + ", and there is no part " + v.Quoted("resolved");
  }
  if (code == "ooxml-rels-duplicate-id") {
    return "relationship Id " + v.Quoted("id") + " in " + v.Quoted("part") + " at line " + v["xml_line"] +
           " is used already at line " + v["other_line"];
  }
  if (code == "ooxml-rels-self-target") {
    return "relationship " + v.Quoted("id") + " in " + v.Quoted("part") + " (line " + v["xml_line"] +
           ") points to its own relationships part";
  }
  if (code == "ooxml-main-relationship") {
    return v.Quoted("part") + " holds " + v["count"] + " officeDocument relationships; exactly one names the main part";
  }
  if (code == "ooxml-content-type-missing") {
    return "part " + v.Quoted("part") + " has no content type: no Override names it and no Default covers its extension";
  }
  if (code == "ooxml-override-part-missing") {
    return "the Override at line " + v["xml_line"] + " of " + v.Quoted("part") + " names part " +
           v.Quoted("target") + ", which is not in the package";
  }
  if (code == "ooxml-main-type-mismatch") {
    std::string text = "main part " + v.Quoted("part") + " has content type " + v.Quoted("content_type") +
                       ", which does not fit a " + v["extension"] + " file";
    if (v.Has("fits")) text += " (it fits a " + v["fits"] + " file)";
    return text;
  }
  if (code == "odf-manifest-unlisted") {
    return "file " + v.Quoted("part") + " is not listed in META-INF/manifest.xml";
  }
  if (code == "odf-manifest-file-missing") {
    return "META-INF/manifest.xml lists " + v.Quoted("path") + " at line " + v["xml_line"] +
           ", which is not in the package";
  }
  if (code == "odf-mimetype-mismatch") {
    return "the manifest gives the document the media type " + v.Quoted("manifest") + " at line " + v["xml_line"] +
           ", mimetype says " + v.Quoted("mimetype");
  }
  if (code == "file-unreadable") return "the file cannot be read: " + v["reason"];
  if (code == "encrypted-entries") {
    return Plural(v.Number("count"), "entry is", "entries are") + " encrypted (flag bit 0), the first here";
  }
  return {};
}

}  // namespace

std::string FindingMessage(const Finding& finding) {
  std::string text = Message(finding.code, Values(finding));
  if (!text.empty()) return text;
  // What a record's own decode found reads as the record window says it.
  if (RecordFindingOf(finding.code)) {
    text = DescribeFinding(finding);
    if (const FindingValue* count = finding.Value("count")) {
      text += " (" + Plural(std::get<std::uint64_t>(count->value), "record", "records") + " in all)";
    }
    return text;
  }
  text = "finding '" + std::string(finding.code) + "'";
  const Values v(finding);
  for (const FindingValue& value : finding.values) {
    text += " ";
    text += value.key;
    text += "=";
    text += v[value.key];
  }
  return text;
}

}  // namespace zindrel::cli
