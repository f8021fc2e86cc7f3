#include "cli/CompareTexts.h"

#include <variant>

#include "analysis/Render.h"
#include "cli/FieldTexts.h"
#include "cli/FindingTexts.h"
#include "platform/TextCodec.h"

namespace zindrel::cli {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

std::string_view RecordWords(RecordPart part) {
  switch (part) {
    case RecordPart::Central: return "central header";
    case RecordPart::Local: return "local header";
    case RecordPart::Descriptor: return "data descriptor";
    case RecordPart::EndRecord: return "end record";
    case RecordPart::Zip64EndRecord: return "ZIP64 end record";
    case RecordPart::None: return "archive";
  }
  return "record";
}

std::string BlockWords(std::uint16_t id) {
  return "extra block " + std::string(ExtraBlockName(ExtraBlockKindOf(id))) + " (0x" +
         [&] {
           std::string h;
           const std::uint8_t b[2] = {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
           AppendHexBytes(h, b, 2);
           return h;
         }() +
         ")";
}

// End-record fields by their keys.
std::string_view EndFieldWords(std::string_view key) {
  if (key == "this-disk") return "number of this disk";
  if (key == "central-start-disk") return "disk where the directory starts";
  if (key == "entries-on-disk") return "entries on this disk";
  if (key == "total-entries") return "entries in all";
  if (key == "comment") return "archive comment";
  if (key == "version-made-by") return "version made by";
  if (key == "version-needed") return "version needed";
  return key;
}

std::string_view ReasonWords(std::string_view code) {
  if (code == "no-local-header") return "no local header to find the data by";
  if (code == "encrypted") return "encrypted";
  if (code == "method") return "stored with method";
  if (code == "inflate-failed") return "zlib refused the data:";
  if (code == "truncated") return "the deflate stream is cut off";
  if (code == "past-end") return "the data runs past the end of the file";
  return code;
}

std::string Quote(const std::string& s) { return "\"" + Utf8ForDisplay(s, EscapeMode::Terminal) + "\""; }

std::string HexRun(const std::vector<std::uint8_t>& raw) {
  constexpr std::size_t kShown = 16;
  std::string s;
  for (std::size_t i = 0; i < raw.size() && i < kShown; ++i) {
    if (i != 0) s += ' ';
    AppendHexBytes(s, raw.data() + i, 1);
  }
  if (raw.size() > kShown) s += " +" + Decimal(raw.size() - kShown) + " bytes";
  return s;
}

std::string FieldValue(const RecordField& f, RecordPart part) {
  const ResultRow::Kind kind = part == RecordPart::Central ? ResultRow::Kind::Central : ResultRow::Kind::Local;
  std::string s = f.raw.empty() ? std::string("(no bytes)") : HexRun(f.raw);
  if (f.value && f.raw.size() <= 8) s += " = " + Decimal(*f.value);
  const std::string meaning = DescribeMeaning(f, kind);
  if (!meaning.empty()) s += " (" + Utf8ForDisplay(meaning, EscapeMode::Terminal) + ")";
  return s;
}

}  // namespace

std::string DifferenceTitle(const Difference& d) {
  const std::string record(RecordWords(d.record));
  switch (d.kind) {
    case DiffKind::ScanOutcome: return "how the scan ended";
    case DiffKind::EntryOnlyInA: return "entry only in A";
    case DiffKind::EntryOnlyInB: return "entry only in B";
    case DiffKind::EntryUnlistedInA: return "entry not listed in A, whose scan could not list every entry";
    case DiffKind::EntryUnlistedInB: return "entry not listed in B, whose scan could not list every entry";
    case DiffKind::EntryOrder:
      return d.record == RecordPart::Local ? "place among the local headers" : "place in the central directory";
    case DiffKind::Field: {
      std::string t = record + ": ";
      if (d.blockId) t += BlockWords(*d.blockId) + ": ";
      t += FieldName(d.fieldId.value_or(FieldId::Signature));
      if (d.field == "level-bits") t += ", bits 1-2 (compression level)";
      if (d.field == "other-bits") t += ", bits other than 1-2";
      return t;
    }
    case DiffKind::RecordOnlyInA: return record + " only in A";
    case DiffKind::RecordOnlyInB: return record + " only in B";
    case DiffKind::ExtraBlockOnlyInA: return record + ": " + BlockWords(d.blockId.value_or(0)) + " only in A";
    case DiffKind::ExtraBlockOnlyInB: return record + ": " + BlockWords(d.blockId.value_or(0)) + " only in B";
    case DiffKind::EndRecordField: return record + ": " + std::string(EndFieldWords(d.field));
    case DiffKind::Gap:
      if (d.field == "prefix") return "bytes before the first record";
      if (d.field == "trailing") return "bytes after the last record";
      return "bytes before the " + record;
    case DiffKind::FindingOnlyInA: return "structural finding only in A";
    case DiffKind::FindingOnlyInB: return "structural finding only in B";
    case DiffKind::PartOnlyInA: return "part only in A";
    case DiffKind::PartOnlyInB: return "part only in B";
    case DiffKind::ContentType: return "content type";
    case DiffKind::RelationshipOnlyInA: return "relationship only in A, of type " + Quote(d.field);
    case DiffKind::RelationshipOnlyInB: return "relationship only in B, of type " + Quote(d.field);
    case DiffKind::ManifestEntryOnlyInA: return "manifest entry only in A";
    case DiffKind::ManifestEntryOnlyInB: return "manifest entry only in B";
    case DiffKind::ManifestMediaType: return "manifest media type";
    case DiffKind::PackageXmlUnreadable: return "package XML that cannot be read";
    case DiffKind::Data: return "data";
    case DiffKind::DataUnreadable: return "data that cannot be read";
    case DiffKind::XmlElementOnlyInA: return "XML element only in A";
    case DiffKind::XmlElementOnlyInB: return "XML element only in B";
    case DiffKind::XmlElement: return "XML element name";
    case DiffKind::XmlAttributeOnlyInA: return "XML attribute " + Quote(d.field) + " only in A";
    case DiffKind::XmlAttributeOnlyInB: return "XML attribute " + Quote(d.field) + " only in B";
    case DiffKind::XmlAttribute: return "XML attribute " + Quote(d.field);
    case DiffKind::XmlText: return "XML text";
    case DiffKind::XmlProcessingInstruction: return "XML processing instruction";
    case DiffKind::XmlNotWellFormed: return "XML that is not well-formed";
    case DiffKind::ContentLimit: return "more differences in this part, not listed";
  }
  return std::string(DiffKindCode(d.kind));
}

std::string ValueText(const Difference& d, const DiffSide& side) {
  return std::visit(
      Overloaded{
          [&](const std::monostate&) -> std::string { return {}; },
          [&](std::uint64_t n) -> std::string {
            switch (d.kind) {
              case DiffKind::Gap: return Decimal(n) + (n == 1 ? " byte" : " bytes");
              case DiffKind::Data: {
                std::string s = Decimal(n) + (n == 1 ? " byte" : " bytes");
                if (side.crc) s += ", CRC-32 " + CrcAsListed(*side.crc);
                return s;
              }
              case DiffKind::EntryOrder: return "number " + Decimal(n);
              case DiffKind::ExtraBlockOnlyInA:
              case DiffKind::ExtraBlockOnlyInB: return BlockWords(static_cast<std::uint16_t>(n));
              case DiffKind::ContentLimit: return Decimal(n) + " more";
              default: return Decimal(n);
            }
          },
          [&](const std::string& s) -> std::string {
            switch (d.kind) {
              case DiffKind::EntryOnlyInA:
              case DiffKind::EntryOnlyInB:
              case DiffKind::EntryUnlistedInA:
              case DiffKind::EntryUnlistedInB: return {};  // the entry's heading names it
              case DiffKind::DataUnreadable: {
                std::string t(ReasonWords(s));
                if (!side.path.empty()) t += " " + Utf8ForDisplay(side.path, EscapeMode::Terminal);
                return t;
              }
              case DiffKind::XmlNotWellFormed:
              case DiffKind::PackageXmlUnreadable:
              case DiffKind::ScanOutcome: return Utf8ForDisplay(s, EscapeMode::Terminal);
              case DiffKind::ContentType:
              case DiffKind::ManifestMediaType:
              case DiffKind::ManifestEntryOnlyInA:
              case DiffKind::ManifestEntryOnlyInB:
                return s.empty() ? std::string("(no type)") : Quote(s);
              default: return Quote(s);
            }
          },
          [&](const RecordField& f) -> std::string { return FieldValue(f, d.record); },
          [&](const Finding& f) -> std::string {
            return std::string(SeverityName(f.severity)) + " " + std::string(f.code) + ": " +
                   Utf8ForDisplay(FindingMessage(f), EscapeMode::Terminal);
          },
      },
      side.value);
}

std::string SideText(const Difference& d, const DiffSide& side) {
  if (!side.present()) return "(none)";
  std::string s = ValueText(d, side);
  if (d.kind == DiffKind::RelationshipOnlyInA || d.kind == DiffKind::RelationshipOnlyInB) {
    s += ", Id " + Quote(side.path);
  } else if (!side.path.empty() && d.kind != DiffKind::DataUnreadable) {
    s += (s.empty() ? "at " : " at ") + Utf8ForDisplay(side.path, EscapeMode::Terminal);
  }
  if (side.line) s += (s.empty() ? "line " : ", line ") + Decimal(*side.line);
  if (side.offset) s += (s.empty() ? "at offset " : " at offset ") + Decimal(*side.offset);
  return s;
}

std::string EntryTitle(const EntryPair& p) {
  const std::string a = NameForDisplay(p.nameA, p.utf8A, EscapeMode::Terminal);
  const std::string b = NameForDisplay(p.nameB, p.utf8B, EscapeMode::Terminal);
  switch (p.match) {
    case MatchKind::Exact: return a;
    case MatchKind::IgnoringCase: return a + " | " + b + " (names differ in case only)";
    case MatchKind::Renamed: return a + " | " + b + " (renamed: same CRC-32 and size)";
    case MatchKind::OnlyInA: return a + " (only in A)";
    case MatchKind::OnlyInB: return b + " (only in B)";
  }
  return a;
}

std::string HiddenText(Profile profile, std::uint64_t n) {
  const bool one = n == 1;
  std::string s = Decimal(n) + " ";
  switch (profile) {
    case Profile::Timestamps: return s + (one ? "timestamp" : "timestamps");
    case Profile::Order: return s + (one ? "entry out of order" : "entries out of order");
    case Profile::Compression: return s + (one ? "compression level" : "compression levels");
    case Profile::Rsid: return s + (one ? "rsid" : "rsids");
    case Profile::Extra: return s + (one ? "extra field" : "extra fields");
  }
  return s;
}

}  // namespace zindrel::cli
