// What a comparison of two packages finds, as values.
//
// The core says what differs with a stable kind code, the two sides' values
// and where each lies; the text layer turns that into words of either
// language (text/CompareText.h) for both edges. Nothing here is a sentence.
//
// Every difference also says which noise profiles would hide it. The core
// always compares everything and tags; a profile is only a view over the
// result, so the window can switch one on or off without comparing again,
// and the count of what a profile hid is exact.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analysis/Findings.h"
#include "analysis/RecordFields.h"
#include "analysis/ResultRow.h"
#include "analysis/ScanRun.h"

namespace zindrel {

// ---------------------------------------------------------------------------
// Layers and profiles.

enum class Layer : std::uint8_t { Records, Parts, Content };
inline constexpr int kLayerCount = 3;
// "records", "parts", "content".
std::string_view LayerName(Layer layer);

using LayerSet = std::uint8_t;
constexpr LayerSet LayerBit(Layer l) { return static_cast<LayerSet>(1u << static_cast<unsigned>(l)); }
inline constexpr LayerSet kAllLayers = 0b111;

// In the order a difference that two profiles hide is counted under: the
// narrower one first.
enum class Profile : std::uint8_t {
  Timestamps,   // DOS time and date, the extended-timestamp and NTFS blocks
  Order,        // entry order
  Compression,  // method, flags bits 1-2 (the level a writer records), compressed size
  Rsid,         // Word's revision-save ids: w:rsid* attributes and elements
  Extra,        // extra-field blocks other than ZIP64
};
inline constexpr int kProfileCount = 5;
// "timestamps", "order", "compression", "rsid", "extra".
std::string_view ProfileName(Profile profile);
std::optional<Profile> ProfileNamed(std::string_view name);

using ProfileSet = std::uint8_t;
constexpr ProfileSet ProfileBit(Profile p) { return static_cast<ProfileSet>(1u << static_cast<unsigned>(p)); }
inline constexpr ProfileSet kNoProfiles = 0;

// ---------------------------------------------------------------------------
// What differs.

enum class DiffKind : std::uint8_t {
  // Records.
  ScanOutcome,        // the scans ended differently (value: OutcomeName text)
  EntryOnlyInA,       // an entry the other side lacks (value: its name)
  EntryOnlyInB,
  EntryUnlistedInA,   // not listed on side A, whose scan could not list every entry
  EntryUnlistedInB,
  EntryOrder,         // an entry stands elsewhere in the order (value: its 1-based position)
  Field,              // a field of a header (value: the RecordField)
  RecordOnlyInA,      // a local header, data descriptor or ZIP64 end record one side lacks
  RecordOnlyInB,
  ExtraBlockOnlyInA,  // an extra-field block one side lacks (value: the block id)
  ExtraBlockOnlyInB,
  EndRecordField,     // a field of the end record (value: number, or the comment's bytes)
  Gap,                // bytes before a record, between records, or after the end (value: how many)
  FindingOnlyInA,     // a structural finding one side lacks (value: the Finding)
  FindingOnlyInB,
  // Parts.
  PartOnlyInA,             // a package part the other side lacks (value: its name)
  PartOnlyInB,
  ContentType,             // a part's content type (value: the type, empty when none)
  RelationshipOnlyInA,     // value: the target; path: the Id; field: the type
  RelationshipOnlyInB,
  ManifestEntryOnlyInA,    // value: the media type; path: the full path
  ManifestEntryOnlyInB,
  ManifestMediaType,       // value: the media type; path: the full path
  PackageXmlUnreadable,    // [Content_Types].xml, a .rels part or the manifest is not well-formed
  // Content.
  Data,               // the bytes differ (value: size; crc; firstDifference)
  DataUnreadable,     // a side's data could not be read (value: why; the other side's is empty)
  XmlElementOnlyInA,  // value: the element's name; path: where
  XmlElementOnlyInB,
  XmlElement,         // two elements at one place have other names
  XmlAttributeOnlyInA,
  XmlAttributeOnlyInB,
  XmlAttribute,       // value: the attribute's value; field: its name
  XmlText,            // value: the text
  XmlProcessingInstruction,
  XmlNotWellFormed,   // value: the parser's message; line: where
  ContentLimit,       // differences of a part past those listed (value: how many; count too)
};
inline constexpr int kDiffKindCount = static_cast<int>(DiffKind::ContentLimit) + 1;

// "scan-outcome", "entry-only-in-a", ..., "content-limit": stable, for scripts.
std::string_view DiffKindCode(DiffKind kind);
Layer LayerOf(DiffKind kind);

// Which header a Field or RecordOnlyIn difference concerns.
enum class RecordPart : std::uint8_t { None, Central, Local, Descriptor, EndRecord, Zip64EndRecord };
inline constexpr int kRecordPartCount = static_cast<int>(RecordPart::Zip64EndRecord) + 1;
// "central", "local", "descriptor", "end", "zip64-end"; "" for None.
std::string_view RecordPartName(RecordPart part);

using DiffValue = std::variant<std::monostate, std::uint64_t, std::string, RecordField, Finding>;

struct DiffSide {
  DiffValue value;
  std::optional<std::uint64_t> offset;  // where in the file, absolute; never past its end
  std::optional<std::uint64_t> line;    // an XML part's line
  // An XML element path; a relationship's Id; a manifest path; for
  // DataUnreadable, zlib's message or the method that is neither stored
  // nor deflated.
  std::string path;
  std::optional<std::uint32_t> crc;     // Data: the CRC-32 of the bytes
  // The list row this side's difference concerns, as the scan listed it:
  // an index into the side's rows. Lets the window select it.
  std::optional<std::size_t> row;
  // XmlText: the words of `value` that differ from the other side's, in
  // characters of value as given (a character outside the basic plane
  // counts as one); unset where nothing of this side's text differs (the
  // other only added words).
  struct Chars {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
  };
  std::optional<Chars> changed;
  bool present() const { return !std::holds_alternative<std::monostate>(value) || offset.has_value(); }
};

struct Difference {
  DiffKind kind = DiffKind::Field;
  // Index into Comparison::entries; unset for the archive as a whole.
  std::optional<std::size_t> entry;
  RecordPart record = RecordPart::None;
  // Field: which field, and for a field of an extra block, the block's id.
  std::optional<FieldId> fieldId;
  std::optional<std::uint16_t> blockId;
  // A name where no FieldId names it: an end-record field ("total-entries"),
  // an XML attribute ("{uri}local" shown as written), a relationship type,
  // a gap's place ("prefix", "before", "trailing").
  std::string field;
  DiffSide a, b;
  // Data and Gap: the first byte at which the two differ, counted from the
  // start of the data or gap; unset when one ends first.
  std::optional<std::uint64_t> firstDifference;
  // XmlText: the same place counted in characters of the text.
  std::optional<std::uint64_t> firstDifferenceChars;
  ProfileSet profiles = kNoProfiles;  // any of these hides it
  // How many differences this one stands for: more than one only for a
  // ContentLimit, which counts those of a part past the ones listed.
  std::uint64_t count = 1;

  Layer layer() const { return LayerOf(kind); }
};

enum class MatchKind : std::uint8_t {
  Exact,         // the same name bytes
  IgnoringCase,  // names equal but for ASCII case
  Renamed,       // other names; the same CRC-32 and size
  OnlyInA,
  OnlyInB,
};
inline constexpr int kMatchKindCount = static_cast<int>(MatchKind::OnlyInB) + 1;
// "exact", "case", "renamed", "a-only", "b-only".
std::string_view MatchName(MatchKind match);

struct EntryPair {
  MatchKind match = MatchKind::Exact;
  // Indexes into each side's rows: the entry's central row.
  std::optional<std::size_t> a, b;
  // The names as stored, and their flag bit 11: given for the entries a
  // difference mentions, which are the ones a report names. (A package of
  // 65,535 alike entries would otherwise copy every name for nothing.)
  std::string nameA, nameB;
  bool utf8A = false, utf8B = false;
};

struct Comparison {
  std::vector<EntryPair> entries;  // side A's entries in its order, then those only in B in B's
  std::vector<Difference> differences;  // grouped by entry, then by layer
  FileOutcome outcomeA = FileOutcome::Ok, outcomeB = FileOutcome::Ok;
  LayerSet layers = kAllLayers;  // the layers compared
  bool stopped = false;          // the caller asked to stop; the result is partial
};

// Whether any profile in `ignore` hides d.
inline bool Hidden(const Difference& d, ProfileSet ignore) { return (d.profiles & ignore) != 0; }
// The profile d is counted under when `ignore` hides it: the first, in enum order.
std::optional<Profile> CountedUnder(const Difference& d, ProfileSet ignore);

struct CompareSummary {
  std::uint64_t shown = 0;                      // differences not hidden
  std::array<std::uint64_t, kLayerCount> byLayer{};  // of those, per layer
  std::array<std::uint64_t, kProfileCount> hidden{};  // what each ignored profile hid
  bool identical() const { return shown == 0; }
};
CompareSummary Summarise(const Comparison& comparison, ProfileSet ignore);

}  // namespace zindrel
