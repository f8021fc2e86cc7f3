// A mended copy of a damaged archive, planned entry by entry.
//
// The plan starts from what the scan and the layout found (the directory as
// it really lies, ZIP64 followed, a shift added) and from a walk of the local
// headers in the bytes no verified entry accounts for. Every entry it meets
// is accounted for: kept, rebuilt or dropped, with a reason and the bytes it
// came from. An entry is written only once its data has been read and its
// CRC-32 found to be one its headers record; its compressed bytes are copied
// unchanged, never compressed again. The same input gives the same plan.
//
// Like the rest of the core, it opens nothing: it reads a ByteSource, and
// the writer (RepairWriter.h) hands bytes to a sink.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/ArchiveLayout.h"
#include "analysis/ByteSource.h"
#include "analysis/Findings.h"

namespace zindrel {

enum class RepairAction : std::uint8_t { Kept, Rebuilt, Dropped };

enum class RepairReason : std::uint8_t {
  // Kept.
  Sound,            // both headers and the data agree
  KeptUnverified,   // encrypted, or a method the reader cannot decode: headers agree, data whole, copied as it is
  // Rebuilt: written with values other than one of its headers holds.
  FromLocalHeader,  // no usable central header: its local header and data are all there was
  CentralWrong,     // the central header disagrees with the data, the local header agrees
  LocalWrong,       // the local header disagrees with the data, the central header agrees
  SizesWrong,       // the CRC-32 holds, but a recorded size is not the data's
  MimetypeStored,   // an OpenDocument mimetype, deflated or with an extra field, written stored and bare
  LocalHeaderMoved,  // its local header is not where the central header says; found by its name and values
  HeadersMended,     // the data verifies, but other values of its headers were changed (listed)
  // Dropped.
  LocalHeaderMissing,  // nothing where its central header says its local header is
  DataCorrupt,         // the data's CRC-32 is none its headers record, or it does not inflate
  DataCutOff,          // the file ends inside the data
  NoRecordedCrc,       // flag bit 3, and no data descriptor after the data to check it with
  Encrypted,           // its data cannot be read to be verified
  UnsupportedMethod,   // neither stored nor deflated: zlib cannot verify it
  DuplicateName,       // an earlier entry has the same name
  SharedData,          // its local header is an earlier entry's
  NotInDirectory,      // a local header the directory, whole and sound, does not list
};

// "kept", "rebuilt", "dropped".
std::string_view ActionName(RepairAction action);
// "sound", "from-local-header", ..., "not-in-directory": stable, for scripts.
std::string_view ReasonCode(RepairReason reason);
RepairAction ActionOf(RepairReason reason);
// Every action and every reason a plan can give, in declaration order: what
// the words for them are checked against.
std::span<const RepairAction> AllRepairActions();
std::span<const RepairReason> AllRepairReasons();

// A stretch of the input, inclusive.
struct SourceRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  friend bool operator==(const SourceRange&, const SourceRange&) = default;
};

// A value a written header holds other than the input's header did.
struct ValueChange {
  // "version-made-by", "version-needed", "flags", "method", "time", "date",
  // "crc-32", "compressed-size", "uncompressed-size", "disk-start",
  // "internal-attributes", "external-attributes", "local-header-offset"
  // (numbers, ZIP64 followed), or "name", "extra", "comment" (bytes).
  std::string_view field;
  std::string_view header;  // "central", "local", or "end" (the end record)
  std::uint64_t before = 0;  // for bytes: their length
  std::uint64_t after = 0;
  bool isBytes = false;
  std::vector<std::uint8_t> beforeBytes, afterBytes;
};

// Why an entry's data could not be read to be verified.
enum class Unverified : std::uint8_t {
  None,
  Traditional,  // flag bit 0: encrypted with the traditional password scheme
  Strong,       // flag bit 6: strong encryption
  Aes,          // method 99: AES encryption
  Method,       // a compression method the reader cannot decode
};
std::string_view UnverifiedCode(Unverified why);  // "traditional-encryption", ...
// Every reason but None.
std::span<const Unverified> AllUnverifiedReasons();

// A directory holds up to 65,535 of these, and many more with ZIP64: the
// small fields go together, so that padding costs nothing.
struct RepairEntry {
  RepairAction action = RepairAction::Dropped;
  RepairReason reason = RepairReason::Sound;
  bool utf8 = false;  // flag bit 11
  Unverified unverified = Unverified::None;  // KeptUnverified, Encrypted, UnsupportedMethod: why
  bool inflate = false;  // the data is compressed in the input and written stored
  std::uint16_t sourceMethod = 0;  // inflate: how the input's data is compressed
  // Data written as the input holds it, with its data descriptor of this
  // many bytes copied unchanged after it: encrypted data whose check byte
  // depends on flag bit 3. 0: none.
  std::uint8_t descriptorLength = 0;
  std::uint16_t inputMethod = 0;  // the method its headers record, for Unverified::Method

  // What is written, for an entry that is: values the data verified.
  std::uint16_t versionMadeBy = 20;
  std::uint16_t versionNeeded = 20;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint16_t internalAttributes = 0;
  std::uint32_t crc = 0;
  std::uint32_t externalAttributes = 0;

  std::string name;  // raw bytes
  // Where it came from in the input.
  std::optional<SourceRange> central;  // its central header, when it had one
  std::optional<SourceRange> local;    // its local header, name and extra field
  std::optional<SourceRange> data;     // its compressed data, as far as the file holds it
  std::optional<std::uint64_t> line;   // its central line in the input's list
  // Where its central header said the local header was (shift included),
  // when it was found elsewhere: local->first.
  std::optional<std::uint64_t> recordedLocal;
  std::vector<ValueChange> changes;

  std::uint64_t newOffset = 0;  // of its local header in the output
  std::uint64_t compressed = 0;    // the bytes copied (as written: stored when inflated)
  std::uint64_t uncompressed = 0;
  std::vector<std::uint8_t> localExtra;    // without a ZIP64 block: the writer adds one where needed
  std::vector<std::uint8_t> centralExtra;  // likewise
  std::vector<std::uint8_t> comment;
  std::uint64_t sourceDataStart = 0;   // where the bytes written as its data are in the input
  std::uint64_t sourceDataLength = 0;  // how many: its compressed size in the input

  bool Written() const { return action != RepairAction::Dropped; }
};

struct RepairPlan {
  std::vector<RepairEntry> entries;  // written entries in output order, then the dropped ones
  std::uint64_t inputSize = 0;
  std::vector<std::uint8_t> comment;  // the archive's comment, when its end record was whole and it is written
  // A comment holding an end-record signature, which readers searching
  // back from the end would stop at: where it was, and it is not written.
  std::optional<SourceRange> commentLeftOut;
  // The end record's values other than the input's (the comment, counts,
  // the directory's size and offset), when the input had an end record.
  std::vector<ValueChange> endChanges;
  // What a package needs and lost: "[Content_Types].xml", "_rels/.rels".
  std::vector<std::string> missingParts;
  bool directoryWhole = false;  // the input's directory was found whole where it belongs
  bool stopped = false;

  std::uint64_t Recovered() const;
  std::uint64_t Seen() const { return entries.size(); }
  // The input's bytes that held dropped entries, merged, in order.
  std::vector<SourceRange> Lost() const;
};

// Progress in bytes of the input read: (done, total). Return false to stop;
// the plan then comes back with stopped set and is not to be written.
using RepairProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// rows: the input's rows as RunScan lists them; layout: LayOutArchive of them.
RepairPlan PlanRepair(const ByteSource& bytes, const ArchiveLayout& layout, const RepairProgress& progress = {});

// The codes of an account's lines that are about no one entry: the end
// record written anew, an archive comment left out, a package that lost a
// part it needs; and the copy's own line, which the caller that writes the
// copy adds: written, or not and why (a code of kNotWrittenReasons or the
// file system's message).
inline constexpr std::string_view kEndRecordRewritten = "end-record-rewritten";
inline constexpr std::string_view kCommentLeftOut = "comment-left-out";
inline constexpr std::string_view kPackageWillNotOpen = "package-will-not-open";
inline constexpr std::string_view kRepairWritten = "repair-written";
inline constexpr std::string_view kRepairNotWritten = "repair-not-written";
inline constexpr std::string_view kNothingRecovered = "nothing-recovered";
inline constexpr std::string_view kIsTheInput = "is-the-input";
inline constexpr std::string_view kInputChanged = "input-changed";
inline constexpr std::string_view kNotWrittenReasons[] = {kNothingRecovered, kIsTheInput, kInputChanged};
std::span<const std::string_view> RepairLineCodes();

// One line of a plan's account, as values. The finding holds what is one
// value: code the reason (ReasonCode) or the line's own code, severity by
// action (dropped an error, rebuilt a warning, kept a note), bytes where the
// entry came from, line its central line, and the values "action", "name"
// (as nameText renders it), and, as the entry has them, "new_offset", "why"
// (UnverifiedCode) with "method", "recorded_offset" with "found_offset"; a
// comment left out, "length". What is a list stays one beside it.
struct RepairAccountLine {
  Finding finding;
  std::vector<ValueChange> changes;  // the entry's, or the end record's
  std::vector<SourceRange> lost;     // the copy's own line: RepairPlan::Lost()
  std::vector<std::string> parts;    // package-will-not-open: what it lost
};

// An entry's line of the account.
RepairAccountLine EntryAccountLine(const RepairEntry& entry, const NameText& nameText);

// The account's lines about no one entry: the end record's line or the
// comment's, then the package's.
std::vector<RepairAccountLine> ArchiveAccountLines(const RepairPlan& plan);

// The account of a plan, for the report window: the end record's line or
// the comment's, the package's, then one per entry in plan order.
std::vector<RepairAccountLine> RepairAccount(const RepairPlan& plan, const NameText& nameText);

}  // namespace zindrel
