#include "analysis/StructureCheck.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory_resource>
#include <optional>

#include "analysis/DataVerify.h"
#include "analysis/RecordFields.h"
#include "analysis/Render.h"
#include "analysis/RowBuilders.h"
#include "analysis/ZipRecords.h"

namespace zindrel {

namespace {

// The bytes between records are searched this much at a time.
constexpr std::size_t kSearchWindow = 64 * 1024;

// Offsets from a hostile file may sit anywhere in 64 bits; sums stop at the top.
constexpr std::uint64_t Plus(std::uint64_t a, std::uint64_t b) { return SaturatingAdd(a, b); }

// ---- Codes -----------------------------------------------------------------

constexpr CheckCode kEndRecordMissing{"end-record-missing", Severity::Error};
constexpr CheckCode kEndRecordTruncated{"end-record-truncated", Severity::Error};
constexpr CheckCode kCommentPastEnd{"comment-past-end", Severity::Error};
constexpr CheckCode kDiskNumbers{"disk-numbers", Severity::Error};
constexpr CheckCode kEntryCountsDisagree{"entry-counts-disagree", Severity::Error};
constexpr CheckCode kEntryCountMismatch{"entry-count-mismatch", Severity::Error};
constexpr CheckCode kCentralOffsetMismatch{"central-offset-mismatch", Severity::Error};
constexpr CheckCode kCentralSizeMismatch{"central-size-mismatch", Severity::Error};
constexpr CheckCode kCentralSignatureMissing{"central-signature-missing", Severity::Error};
constexpr CheckCode kOffsetsShifted{"offsets-shifted", Severity::Error};
constexpr CheckCode kOverlappingRecords{"overlapping-records", Severity::Error};
constexpr CheckCode kRecordPastEnd{"record-past-end", Severity::Error};
constexpr CheckCode kSharedLocalHeader{"shared-local-header", Severity::Error};
constexpr CheckCode kLocalHeaderMissing{"local-header-missing", Severity::Error};
constexpr CheckCode kLocalMismatch{"local-mismatch", Severity::Error};
constexpr CheckCode kDuplicateName{"duplicate-name", Severity::Error};
constexpr CheckCode kNameDotDot{"name-dot-dot", Severity::Error};
constexpr CheckCode kNameAbsolute{"name-absolute", Severity::Error};
constexpr CheckCode kNameZeroByte{"name-zero-byte", Severity::Error};
constexpr CheckCode kNameInvalidUtf8{"name-invalid-utf8", Severity::Error};
constexpr CheckCode kZip64LocatorDangling{"zip64-locator-dangling", Severity::Error};
constexpr CheckCode kZip64Disagrees{"zip64-disagrees", Severity::Error};
constexpr CheckCode kZip64FieldUnexplained{"zip64-field-unexplained", Severity::Error};
constexpr CheckCode kZip64EndNotAdjacent{"zip64-end-not-adjacent", Severity::Error};
constexpr CheckCode kZip64EndOverlapsLocator{"zip64-end-overlaps-locator", Severity::Error};
constexpr CheckCode kZip64EndSizeShort{"zip64-end-size-short", Severity::Error};
constexpr CheckCode kZip64LocatorDisks{"zip64-locator-disks", Severity::Error};
constexpr CheckCode kOoxmlContentTypesMissing{"ooxml-content-types-missing", Severity::Error};
constexpr CheckCode kOoxmlRelsMissing{"ooxml-rels-missing", Severity::Error};
constexpr CheckCode kOoxmlPartName{"ooxml-part-name", Severity::Error};
constexpr CheckCode kOoxmlNamesEqualIgnoringCase{"ooxml-names-equal-ignoring-case", Severity::Error};
constexpr CheckCode kOdfMimetypeNotFirst{"odf-mimetype-not-first", Severity::Error};
constexpr CheckCode kOdfMimetypeCompressed{"odf-mimetype-compressed", Severity::Error};
constexpr CheckCode kOdfMimetypeExtra{"odf-mimetype-extra", Severity::Error};
constexpr CheckCode kOdfManifestMissing{"odf-manifest-missing", Severity::Error};

constexpr CheckCode kPrefixBytes{"prefix-bytes", Severity::Warning};
constexpr CheckCode kTrailingBytes{"trailing-bytes", Severity::Warning};
constexpr CheckCode kGap{"gap", Severity::Warning};
constexpr CheckCode kOrphanLocalHeader{"orphan-local-header", Severity::Warning};
constexpr CheckCode kDuplicateNameIgnoringCase{"duplicate-name-ignoring-case", Severity::Warning};
constexpr CheckCode kNameBackslash{"name-backslash", Severity::Warning};
constexpr CheckCode kNameControlCharacter{"name-control-character", Severity::Warning};
constexpr CheckCode kNameEmpty{"name-empty", Severity::Warning};
constexpr CheckCode kUnusualMethod{"unusual-method", Severity::Warning};
constexpr CheckCode kStrongEncryption{"strong-encryption", Severity::Warning};
constexpr CheckCode kOoxmlFolderEntry{"ooxml-folder-entry", Severity::Warning};
constexpr CheckCode kCommentHoldsSignature{"comment-holds-signature", Severity::Warning};

constexpr CheckCode kZip64EndRecord{"zip64-end-record", Severity::Note};
constexpr CheckCode kZip64Entries{"zip64-entries", Severity::Note};
constexpr CheckCode kDataDescriptors{"data-descriptors", Severity::Note};
constexpr CheckCode kEncryptedEntries{"encrypted-entries", Severity::Note};

constexpr CheckCode kAllCodes[] = {
    kEndRecordMissing,
    kEndRecordTruncated,
    kCommentPastEnd,
    kDiskNumbers,
    kEntryCountsDisagree,
    kEntryCountMismatch,
    kCentralOffsetMismatch,
    kCentralSizeMismatch,
    kCentralSignatureMissing,
    kOffsetsShifted,
    kOverlappingRecords,
    kRecordPastEnd,
    kSharedLocalHeader,
    kLocalHeaderMissing,
    kLocalMismatch,
    kDuplicateName,
    kNameDotDot,
    kNameAbsolute,
    kNameZeroByte,
    kNameInvalidUtf8,
    kZip64LocatorDangling,
    kZip64Disagrees,
    kZip64FieldUnexplained,
    kZip64EndNotAdjacent,
    kZip64EndOverlapsLocator,
    kZip64EndSizeShort,
    kZip64LocatorDisks,
    kOoxmlContentTypesMissing,
    kOoxmlRelsMissing,
    kOoxmlPartName,
    kOoxmlNamesEqualIgnoringCase,
    kOdfMimetypeNotFirst,
    kOdfMimetypeCompressed,
    kOdfMimetypeExtra,
    kOdfManifestMissing,
    kPrefixBytes,
    kTrailingBytes,
    kGap,
    kOrphanLocalHeader,
    kDuplicateNameIgnoringCase,
    kNameBackslash,
    kNameControlCharacter,
    kNameEmpty,
    kUnusualMethod,
    kStrongEncryption,
    kOoxmlFolderEntry,
    kCommentHoldsSignature,
    kZip64EndRecord,
    kZip64Entries,
    kDataDescriptors,
    kEncryptedEntries,
};

// What the record decoder finds about one record that the check passes on.
// The rest it says otherwise: a name, extra field, comment, data or
// descriptor past the end of the file is the walk's record-past-end, and a
// descriptor is always located here, with the central header at hand.
constexpr RecordFinding kPassedOn[] = {
    RecordFinding::ExtraBlockOverruns, RecordFinding::ExtraFieldTail,     RecordFinding::ExtraBlockShort,
    RecordFinding::ExtraBlockLong,     RecordFinding::UnicodeCrcMismatch, RecordFinding::InvalidDosTime,
    RecordFinding::InvalidDosDate,     RecordFinding::DescriptorDisagrees, RecordFinding::ExtraFieldPadding,
    RecordFinding::ExtraBlockRepeated, RecordFinding::UnicodeVersion,     RecordFinding::UnicodeNotUtf8,
    RecordFinding::UnicodePathDiffers, RecordFinding::Zip64BlockLong,
};

bool PassedOn(RecordFinding f) { return std::find(std::begin(kPassedOn), std::end(kPassedOn), f) != std::end(kPassedOn); }

// Signatures that make a reader searching backwards stop early.
struct StopSignature {
  std::array<std::uint8_t, 4> bytes;
  std::string_view record;
};
constexpr StopSignature kStopSignatures[] = {
    {kEndSignature, "end"}, {kZip64EndSignature, "zip64-end"}, {kZip64LocatorSignature, "zip64-locator"}};

// ---- Small readers ---------------------------------------------------------

bool SignatureAt(const ByteSource& bytes, std::uint64_t at, const std::array<std::uint8_t, 4>& sig) {
  std::array<std::uint8_t, 4> got;
  return ReadExact(bytes, at, got) && got == sig;
}

// Index of the first byte that does not belong to well-formed UTF-8 (no
// overlong forms, no surrogates, nothing past U+10FFFF); npos when all do.
std::size_t FirstBadUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2, cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, cp = c & 0x07u;
    } else {
      return i;
    }
    if (i + len > s.size()) return i;
    for (std::size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return i;
      cp = cp << 6 | (d & 0x3Fu);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return i;
    }
    i += len;
  }
  return std::string_view::npos;
}

std::string Hex(std::string_view raw) {
  std::string out(2 * raw.size(), '\0');
  WriteLowerHexBytes(out.data(), reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
  return out;
}


// Only ASCII letters fold. Windows and macOS also fold other letters, so
// names that differ only in, say, Cyrillic case are not caught; Office part
// names are ASCII in practice.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Fold(x) == Fold(y); });
}

int CompareIgnoringCase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(Fold(a[i]));
    const auto y = static_cast<unsigned char>(Fold(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// ---- The check -------------------------------------------------------------

struct Span {
  std::uint64_t first;
  std::uint64_t last;  // inclusive
};

// A stretch of the file some record claims: [start, end).
struct Extent {
  enum class Kind : std::uint8_t { Local, Central, Zip64End, Zip64Locator, End };
  std::uint64_t start;
  std::uint64_t end;
  Kind kind;
  std::uint64_t line;  // kNoLine when the list does not show the record
};

std::string_view KindName(Extent::Kind k) {
  switch (k) {
    case Extent::Kind::Local:
      return "local";
    case Extent::Kind::Central:
      return "central";
    case Extent::Kind::Zip64End:
      return "zip64-end";
    case Extent::Kind::Zip64Locator:
      return "zip64-locator";
    case Extent::Kind::End:
      return "end";
  }
  return "end";
}

constexpr std::uint64_t kNoLine = UINT64_MAX;

std::optional<std::uint64_t> LineOrNone(std::uint64_t line) {
  return line == kNoLine ? std::nullopt : std::optional<std::uint64_t>(line);
}

using Entry = LayoutEntry;

class Checker {
 public:
  Checker(const ByteSource& bytes, const ArchiveLayout& layout, const NameText& nameText)
      : bytes_(bytes),
        layout_(layout),
        entries_(layout.entries),
        nameText_(nameText ? nameText : NameText(EscapedName)),
        size_(bytes.Size()),
        scratch_(kScratchPerEntry * layout.entries.size() + 1024, layout.entries.get_allocator().resource()) {}

  std::vector<Finding> Run() {
    if (!layout_.endAt) {
      Put(Add(kEndRecordMissing), "size", size_);
      return Finish();
    }
    endAt_ = *layout_.endAt;
    CheckEndRecord();
    CheckZip64();
    if (layout_.place != DirectoryPlace::Unknown) {
      CheckDirectoryPlace();
      CheckCounts();
    }
    mismatches_.resize(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      CheckEntryValues(entries_[i]);
      if (entries_[i].local) mismatches_[i] = ExplainSizes(entries_[i]);
      CheckEntry(entries_[i], mismatches_[i]);
      CheckRecords(entries_[i]);
    }
    for (const ByteRange& r : layout_.notHeaders) {
      Put(Add(kCentralSignatureMissing, Span{r.first, r.last}), "offset", r.first);
    }
    AddSummaryNotes();
    CheckPackages();
    CheckDuplicates();
    // Without the directory's offset nothing says where the archive's
    // records are, so no byte can be called a prefix or a gap.
    if (layout_.place != DirectoryPlace::Unknown) CheckExtents();
    return Finish();
  }

 private:
  // ---- Findings --------------------------------------------------------

  Finding& Add(const CheckCode& code, std::optional<Span> span = std::nullopt,
               std::optional<std::uint64_t> line = std::nullopt) {
    Finding& f = findings_.emplace_back();
    f.code = code.code;
    f.severity = code.severity;
    if (span) {
      f.start = span->first;
      f.end = span->last;
    }
    f.line = line;
    return f;
  }
  static Finding& Put(Finding& f, std::string_view key, std::uint64_t v) {
    f.values.push_back({key, v});
    return f;
  }
  static Finding& Put(Finding& f, std::string_view key, std::string v) {
    f.values.push_back({key, std::move(v)});
    return f;
  }
  std::string NameOf(const ResultRow& row) const {
    return nameText_(row.name(), (row.flags() & kFlagUtf8) != 0);
  }

  // Whole-file findings first, then in file order. A range never reaches
  // past the file's last byte: what lies beyond it is in the values.
  std::vector<Finding> Finish() {
    for (Finding& f : findings_) ClipToFile(f, size_);
    std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
      if (a.start.has_value() != b.start.has_value()) return !a.start.has_value();
      if (a.start != b.start) return *a.start < *b.start;
      return a.line.value_or(0) < b.line.value_or(0);
    });
    return std::move(findings_);
  }

  // ---- The end record and ZIP64 --------------------------------------------

  const DirectoryValues& Dir() const { return layout_.directory; }
  static Span SpanOf(const TakenValue& v) { return {v.first, v.last}; }

  void CheckEndRecord() {
    const DirectoryValues& d = Dir();
    if (d.EndTruncated()) {
      Finding& f = Add(kEndRecordTruncated, Span{endAt_, size_ - 1});
      Put(f, "available", d.endAvailable);
      Put(f, "missing", kEndRecordLen - d.endAvailable);
    }
    if (!d.commentLength.present) return;
    const std::uint64_t commentAt = endAt_ + kEndRecordLen;
    if (commentAt + d.commentLength.value > size_) {
      Finding& f = Add(kCommentPastEnd, SpanOf(d.commentLength));
      Put(f, "length", d.commentLength.value);
      Put(f, "available", size_ > commentAt ? size_ - commentAt : 0);
    }
    CheckCommentSignatures(commentAt, std::min(d.commentLength.value, size_ > commentAt ? size_ - commentAt : 0));
  }

  // Readers that look for the end record from the end backwards (Python's
  // zipfile among them) meet a signature in the comment first, take what
  // follows it for the record, and call the file no ZIP file.
  void CheckCommentSignatures(std::uint64_t at, std::uint64_t length) {
    if (length < 4) return;
    std::vector<std::uint8_t> comment(static_cast<std::size_t>(length));
    comment.resize(bytes_.ReadAt(at, comment));
    for (std::size_t i = comment.size() >= 4 ? comment.size() - 4 + 1 : 0; i-- > 0;) {
      if (comment[i] != 'P' || comment[i + 1] != 'K') continue;
      for (const StopSignature& sig : kStopSignatures) {
        if (!std::equal(sig.bytes.begin(), sig.bytes.end(), comment.begin() + static_cast<std::ptrdiff_t>(i))) continue;
        Finding& f = Add(kCommentHoldsSignature, Span{at + i, at + i + 3});
        Put(f, "record", std::string(sig.record));
        Put(f, "offset", at + i);
        return;
      }
    }
  }

  void CheckZip64() {
    const DirectoryValues& d = Dir();
    if (d.zip64Lookup == Zip64Lookup::Dangling) {
      Put(Add(kZip64LocatorDangling, Span{d.locatorAt, d.locatorAt + kZip64LocatorLen - 1}), "offset",
          d.locatorTarget);
    } else if (d.zip64Lookup == Zip64Lookup::Followed) {
      Finding& note = Add(kZip64EndRecord, Span{d.zip64At, Plus(d.zip64At, d.zip64Length) - 1});
      Put(note, "offset", d.locatorTarget);
      Put(note, "entries", d.zip64.totalEntries);
      // Found right before the locator, not where it points: bytes put in
      // front of the archive explain that, when everything moved as much.
      const bool shifted = layout_.place == DirectoryPlace::Shifted && Plus(d.locatorTarget, layout_.shift) == d.zip64At;
      if (d.zip64At != d.locatorTarget && !shifted) {
        Finding& f = Add(kZip64LocatorDangling, Span{d.locatorAt, d.locatorAt + kZip64LocatorLen - 1});
        Put(f, "offset", d.locatorTarget);
        Put(f, "found", d.zip64At);
      }
      // Readers disagree on which record wins when both hold a value: some
      // take ZIP64's always, others only for a saturated field, as we do.
      auto disagree = [&](const TakenValue& classic, std::uint64_t zip64, std::string_view name) {
        if (!classic.present || classic.saturated || classic.value == zip64) return;
        Finding& f = Add(kZip64Disagrees, SpanOf(classic));
        Put(f, "field", std::string(name));
        Put(f, "classic", classic.value);
        Put(f, "zip64", zip64);
      };
      disagree(d.entriesOnDisk, d.zip64.entriesOnThisDisk, "entries-on-disk");
      disagree(d.totalEntries, d.zip64.totalEntries, "total-entries");
      disagree(d.centralSize, d.zip64.centralSize, "central-size");
      disagree(d.centralOffset, d.zip64.centralOffset, "central-offset");
      // Its size counts the bytes after the size field, and the fixed fields
      // alone are that many. The walk still reads them all, as lenient
      // readers do; strict ones take a record that by its own size ends
      // before its locator for an inconsistent archive.
      if (d.zip64.recordSize < kZip64EndLen - 12) {
        Finding& f = Add(kZip64EndSizeShort, Span{d.zip64At, d.zip64At + kZip64EndLen - 1});
        Put(f, "record_size", d.zip64.recordSize);
        Put(f, "record_offset", d.zip64At);
      }
      // The locator follows the record at once: readers find the record
      // by stepping back its fixed length from the locator.
      const std::uint64_t recordEnd = Plus(d.zip64At, d.zip64Length);
      if (recordEnd < d.locatorAt) {
        Finding& f = Add(kZip64EndNotAdjacent, Span{recordEnd, d.locatorAt - 1});
        Put(f, "length", d.locatorAt - recordEnd);
        Put(f, "record_offset", d.zip64At);
        apart_ = Span{recordEnd, d.locatorAt - 1};
      } else if (recordEnd > d.locatorAt) {
        Finding& f = Add(kZip64EndOverlapsLocator,
                         Span{d.locatorAt, std::min(recordEnd, d.locatorAt + kZip64LocatorLen) - 1});
        Put(f, "record_size", d.zip64.recordSize);
        Put(f, "record_offset", d.zip64At);
        overlapsLocator_ = true;
      }
    }
    // One disk: the records are on disk 0 of 1. Readers that do not span
    // disks refuse anything else.
    if (d.zip64Lookup != Zip64Lookup::None && (d.locator.zip64EndDisk != 0 || d.locator.totalDisks > 1)) {
      Finding& f = Add(kZip64LocatorDisks, Span{d.locatorAt + 4, d.locatorAt + kZip64LocatorLen - 1});
      Put(f, "zip64_end_disk", d.locator.zip64EndDisk);
      Put(f, "total_disks", d.locator.totalDisks);
    }
    const std::uint64_t thisDisk = d.thisDisk.value, startDisk = d.startDisk.value;
    if (thisDisk != 0 || startDisk != 0) {
      Finding& f = Add(kDiskNumbers, Span{endAt_ + 4, endAt_ + 7});
      Put(f, "this_disk", thisDisk);
      Put(f, "start_disk", startDisk);
    }
  }

  // A classic field at its maximum with no ZIP64 end record to hold the value.
  static bool Unexplained(const TakenValue& v) { return v.saturated && !v.fromZip64; }
  void AddUnexplained(const TakenValue& v, std::string_view name) {
    Finding& u = Add(kZip64FieldUnexplained, SpanOf(v));
    Put(u, "field", std::string(name));
    Put(u, "value", v.value);
  }

  // ---- Where the directory is ----------------------------------------------

  void CheckDirectoryPlace() {
    const TakenValue& offset = Dir().centralOffset;
    switch (layout_.place) {
      case DirectoryPlace::Shifted: {
        Finding& f = Add(kOffsetsShifted, SpanOf(offset));
        Put(f, "shift", layout_.shift);
        Put(f, "recorded", offset.value);
        Put(f, "found", layout_.found);
        return;
      }
      case DirectoryPlace::Moved:
      case DirectoryPlace::NotFound: {
        // The recorded offset is wrong: an unexplained ZIP64 mark when it is
        // saturated, else a mismatch, with where the directory is if found.
        if (Unexplained(offset)) {
          AddUnexplained(offset, "central-offset");
          return;
        }
        Finding& f = Add(kCentralOffsetMismatch, SpanOf(offset));
        Put(f, "recorded", offset.value);
        if (layout_.place == DirectoryPlace::Moved) Put(f, "found", layout_.found);
        return;
      }
      default:
        return;
    }
  }

  // ---- Entries ---------------------------------------------------------

  // Saturated fields whose ZIP64 block does not hold the value, and local
  // headers that are not where the entry says.
  void CheckEntryValues(const Entry& e) {
    const ResultRow& c = *e.central;
    struct Field {
      EntryValues::Field bit;
      std::uint64_t at;
      std::uint64_t width;
      std::string_view name;
    };
    static constexpr Field kFields[] = {{EntryValues::kUncompressed, 24, 4, "uncompressed-size"},
                                        {EntryValues::kCompressed, 20, 4, "compressed-size"},
                                        {EntryValues::kLocalOffset, 42, 4, "local-header-offset"},
                                        {EntryValues::kDisk, 34, 2, "disk-start"}};
    const std::uint8_t unexplained = e.values.Unexplained();
    for (const Field& f : kFields) {
      if ((unexplained & f.bit) == 0) continue;
      Finding& u = Add(kZip64FieldUnexplained, Span{c.start() + f.at, c.start() + f.at + f.width - 1}, e.line);
      Put(u, "field", std::string(f.name));
      Put(u, "value", f.width == 2 ? Le16(c.fixed().data() + f.at) : Le32(c.fixed().data() + f.at));
      Put(u, "name", NameOf(c));
    }
    if (!e.local) {
      Finding& m = Add(kLocalHeaderMissing, Span{e.localOffset, Plus(e.localOffset, kLocalHeaderLen - 1)}, e.line);
      Put(m, "offset", e.localOffset);
      Put(m, "name", NameOf(c));
    }
  }

  // The list compares sizes field by field, so a size saturated on one side
  // and held in a ZIP64 block shows as a difference. Info-ZIP writes
  // exactly that when its input is a pipe but its output can seek back:
  // 0xFFFFFFFF and a ZIP64 block in the local header, the plain sizes in
  // the central one. Both sides then say the same, and no reader minds.
  // Returns the local row's marks, less what ZIP64 explains.
  std::uint32_t ExplainSizes(const Entry& e) const {
    std::uint32_t mismatches = e.local->mismatches();
    const std::uint8_t* l = e.local->fixed().data();
    const LocalValues& z = e.localValues;
    const bool deferred = (e.local->flags() & kFlagDataDescriptor) != 0;
    // The list leaves a local size of all ones unmarked: the mark of a value
    // kept in the ZIP64 block. Here the block is read, and its value must
    // agree as much as a plain one would.
    auto settle = [&](int cell, std::uint32_t literal, std::uint64_t local, std::uint64_t central,
                      std::uint32_t centralLiteral) {
      if (literal != kZip64Marker32 && centralLiteral != kZip64Marker32) return;
      if (local == central || (deferred && local == 0)) {
        mismatches &= ~(1u << cell);
      } else {
        mismatches |= 1u << cell;
      }
    };
    const std::uint8_t* c = e.central->fixed().data();
    settle(10, Le32(l + 18), z.compressed, e.values.compressed, Le32(c + 20));
    settle(11, Le32(l + 22), z.uncompressed, e.values.uncompressed, Le32(c + 24));
    return mismatches;
  }

  void CheckCounts() {
    const DirectoryValues& d = Dir();
    const TakenValue& total = d.totalEntries;
    const TakenValue& onDisk = d.entriesOnDisk;
    const TakenValue& dirSize = d.centralSize;
    const std::uint64_t walked = entries_.size();
    if (onDisk.value != total.value) {
      // Both counts, where they were read: in one record, or, when only one
      // of them was saturated, where the end record holds both.
      const Span both = onDisk.fromZip64 == total.fromZip64 ? Span{onDisk.first, total.last}
                                                            : Span{endAt_ + 8, endAt_ + 11};
      Finding& f = Add(kEntryCountsDisagree, both);
      Put(f, "on_disk", onDisk.value);
      Put(f, "total", total.value);
    }
    if (walked != total.value) {
      if (Unexplained(total)) {
        AddUnexplained(total, "total-entries");
      } else {
        Finding& f = Add(kEntryCountMismatch, SpanOf(total));
        Put(f, "recorded", total.value);
        Put(f, "walked", walked);
      }
    }
    if (walked == 0) return;
    const std::uint64_t first = entries_.front().central->start();
    const std::uint64_t spanned = entries_.back().central->end() + 1 - first;
    if (spanned != dirSize.value) {
      if (Unexplained(dirSize)) {
        AddUnexplained(dirSize, "central-size");
      } else {
        Finding& f = Add(kCentralSizeMismatch, SpanOf(dirSize));
        Put(f, "recorded", dirSize.value);
        Put(f, "walked", spanned);
      }
    }
  }

  static Span RangeOf(const ResultRow& row) { return {row.start(), row.end()}; }
  // A local header with its name and extra field, without the data.
  static Span HeaderOf(const ResultRow& local) {
    const std::uint8_t* f = local.fixed().data();
    return {local.start(), local.start() + kLocalHeaderLen + Le16(f + 26) + Le16(f + 28) - 1};
  }

  void CheckEntry(const Entry& e, std::uint32_t mismatches) {
    const ResultRow& c = *e.central;
    const std::uint16_t flags = c.flags();
    const std::uint16_t method = Le16(c.fixed().data() + 10);

    if (e.local && mismatches != 0) {
      std::string cells;
      for (int k = 0; k < ResultRow::kCellCount; ++k) {
        if ((mismatches & (1u << k)) == 0) continue;
        if (!cells.empty()) cells.push_back(' ');
        cells += std::to_string(k);
      }
      Finding& f = Add(kLocalMismatch, HeaderOf(*e.local), e.LocalLine());
      Put(f, "cells", std::move(cells));
      Put(f, "name", NameOf(c));
    }

    // The local header's flag is the one that says how the data is laid out.
    if (((e.local ? e.local->flags() : flags) & kFlagDataDescriptor) != 0)
      Count(descriptors_, c, e.line);
    if ((flags & kFlagEncrypted) != 0) Count(encrypted_, c, e.line);
    if (e.values.fromZip64 != 0) Count(zip64Entries_, c, e.line);
    if ((flags & kFlagStrongEncryption) != 0) {
      Put(Add(kStrongEncryption, RangeOf(c), e.line), "name", NameOf(c));
    }
    if (method != kMethodStored && method != kMethodDeflated) {
      Finding& f = Add(kUnusualMethod, RangeOf(c), e.line);
      Put(f, "method", method);
      Put(f, "name", NameOf(c));
    }
    CheckName(c, e.line);
  }

  // What each of the entry's records holds that only its decode tells: its
  // extra field's blocks, its time and date, its data descriptor.
  void CheckRecords(const Entry& e) {
    PassOn(RecordFindings(bytes_, *e.central), e.line, true);
    if (e.local) PassOn(RecordFindings(bytes_, *e.local, e.central), e.LocalLine(), false);
  }

  void PassOn(std::vector<Finding>&& found, std::optional<std::uint64_t> line, bool central) {
    for (Finding& f : found) {
      const std::optional<RecordFinding> what = RecordFindingOf(f.code);
      if (!what || !PassedOn(*what)) continue;
      // A central ZIP64 block too short for a saturated field is that
      // field's zip64-field-unexplained already.
      if (central && *what == RecordFinding::ExtraBlockShort) {
        const FindingValue* id = f.Value("id");
        if (id != nullptr && std::get<std::uint64_t>(id->value) == kZip64ExtraId) continue;
      }
      // A date of all zeros is how writers that keep no times (Go's, for
      // one) leave the field: no damage, and said for every record it would
      // bury what is.
      if (*what == RecordFinding::InvalidDosDate) {
        const FindingValue* value = f.Value("value");
        if (value != nullptr && std::get<std::uint64_t>(value->value) == 0) continue;
      }
      // Aligned archives pad every record: one note says so for all.
      if (*what == RecordFinding::ExtraFieldPadding) {
        if (padding_.count++ == 0) {
          padding_.first = Span{f.start.value_or(0), f.end.value_or(0)};
          padding_.line = line;
          if (const FindingValue* length = f.Value("length")) paddingLength_ = std::get<std::uint64_t>(length->value);
        }
        continue;
      }
      f.line = line;
      findings_.push_back(std::move(f));
    }
  }

  void CheckName(const ResultRow& c, std::optional<std::uint64_t> line) {
    const std::string_view raw = c.name();
    const bool utf8 = (c.flags() & kFlagUtf8) != 0;
    const Span span = RangeOf(c);
    auto add = [&](const CheckCode& code) -> Finding& {
      return Put(Add(code, span, line), "name", NameOf(c));
    };
    auto addAt = [&](const CheckCode& code, std::size_t at) {
      Finding& f = add(code);
      Put(f, "at", at);
      Put(f, "name_hex", Hex(raw));
    };

    if (raw.empty()) {
      add(kNameEmpty);
      return;
    }
    const bool drive = raw.size() >= 2 && raw[1] == ':' &&
                       ((raw[0] >= 'A' && raw[0] <= 'Z') || (raw[0] >= 'a' && raw[0] <= 'z'));
    if (raw[0] == '/' || raw[0] == '\\' || drive) add(kNameAbsolute);
    // Most names hold none of the bytes the rules below look for; one pass
    // tells, and spares them the rest.
    bool suspect = false;
    char previous = 0;
    for (const char ch : raw) {
      const auto u = static_cast<unsigned char>(ch);
      suspect |= u < 0x20 || u == 0x7F || ch == '\\' || (utf8 && u >= 0x80) || (ch == '.' && previous == '.');
      previous = ch;
    }
    if (!suspect) return;
    if (const std::size_t z = raw.find('\0'); z != std::string_view::npos) addAt(kNameZeroByte, z);
    const auto control = std::find_if(raw.begin(), raw.end(), [](char ch) {
      const auto u = static_cast<unsigned char>(ch);
      return (u != 0 && u < 0x20) || u == 0x7F;
    });
    if (control != raw.end()) addAt(kNameControlCharacter, static_cast<std::size_t>(control - raw.begin()));
    if (utf8) {
      if (const std::size_t bad = FirstBadUtf8(raw); bad != std::string_view::npos)
        addAt(kNameInvalidUtf8, bad);
    }
    // Either slash: an extractor on Windows takes a backslash as one.
    std::size_t begin = 0;
    for (;;) {
      const std::size_t stop = std::min(raw.find_first_of("/\\", begin), raw.size());
      if (raw.substr(begin, stop - begin) == "..") {
        add(kNameDotDot);
        break;
      }
      if (stop == raw.size()) break;
      begin = stop + 1;
    }
    if (raw.find('\\') != std::string_view::npos) add(kNameBackslash);
  }

  std::uint64_t folders_ = 0;
  std::optional<std::size_t> folderFinding_;

  struct Tally {
    std::uint64_t count = 0;
    Span first{};
    std::optional<std::uint64_t> line;
  };
  static void Count(Tally& t, const ResultRow& c, std::optional<std::uint64_t> line) {
    if (t.count++ == 0) {
      t.first = RangeOf(c);
      t.line = line;
    }
  }
  // Notes that many sound files have for every entry: one per file, at the first.
  void AddSummaryNotes() {
    auto note = [&](const CheckCode& code, const Tally& t) {
      if (t.count != 0) Put(Add(code, t.first, t.line), "count", t.count);
    };
    if (folders_ > 1 && folderFinding_) Put(findings_[*folderFinding_], "count", folders_);
    note(kDataDescriptors, descriptors_);
    note(kEncryptedEntries, encrypted_);
    note(kZip64Entries, zip64Entries_);
    if (padding_.count != 0) {
      Finding& f = findings_.emplace_back();
      f.code = FindingCode(RecordFinding::ExtraFieldPadding);
      f.severity = SeverityOf(RecordFinding::ExtraFieldPadding);
      f.start = padding_.first.first;
      f.end = padding_.first.last;
      f.line = padding_.line;
      Put(f, "length", paddingLength_);
      Put(f, "count", padding_.count);
    }
  }

  // ---- Packages ----------------------------------------------------------

  const Entry* Named(std::string_view name, bool ignoreCase) const {
    for (const Entry& e : entries_) {
      const std::string& n = e.central->name();
      if (ignoreCase ? EqualIgnoringCase(n, name) : n == name) return &e;
    }
    return nullptr;
  }

  void CheckPackages() {
    // Office Open XML: part names compare ignoring ASCII case.
    const Entry* types = Named("[Content_Types].xml", true);
    const Entry* rels = Named("_rels/.rels", true);
    ooxml_ = types || rels;
    if (ooxml_) {
      if (!types) Add(kOoxmlContentTypesMissing);
      if (!rels) Add(kOoxmlRelsMissing);
      for (const Entry& e : entries_) CheckPartName(e);
    }

    // OpenDocument: readers recognise the type from the bytes at offset 30
    // ("mimetype") and 38 (its text), which only a first, stored entry
    // without an extra field puts there.
    const Entry* mime = Named("mimetype", false);
    if (!mime) return;
    if (!Named("META-INF/manifest.xml", false)) Add(kOdfManifestMissing);
    const ResultRow& c = *mime->central;
    const std::uint16_t method = Le16(c.fixed().data() + 10);
    if (method != kMethodStored)
      Put(Add(kOdfMimetypeCompressed, RangeOf(c), mime->line), "method", method);
    if (!mime->local) return;
    const std::uint16_t extra = Le16(mime->local->fixed().data() + 28);
    if (extra != 0) Put(Add(kOdfMimetypeExtra, HeaderOf(*mime->local), mime->LocalLine()), "length", extra);
    std::uint64_t lowest = mime->localOffset;
    for (const Entry& e : entries_) {
      if (e.local) lowest = std::min(lowest, e.localOffset);
    }
    if (lowest != mime->localOffset) {
      Finding& f = Add(kOdfMimetypeNotFirst, HeaderOf(*mime->local), mime->LocalLine());
      Put(f, "offset", mime->localOffset);
      Put(f, "first_offset", lowest);
    }
  }

  void CheckPartName(const Entry& e) {
    const std::string_view raw = e.central->name();
    if (raw.empty()) return;
    if (raw.back() == '/') {
      // Some writers give every folder an entry: once per file is enough.
      if (folders_++ == 0) {
        folderFinding_ = findings_.size();
        Put(Add(kOoxmlFolderEntry, RangeOf(*e.central), e.line), "name", NameOf(*e.central));
      }
      return;
    }
    std::string_view rule;
    std::size_t begin = raw.front() == '/' ? 1 : 0;  // absolute names are found elsewhere
    for (;;) {
      const std::size_t stop = std::min(raw.find('/', begin), raw.size());
      const std::string_view segment = raw.substr(begin, stop - begin);
      if (segment.empty()) {
        rule = "empty-segment";
        break;
      }
      if (segment.back() == '.') {
        rule = "segment-ends-with-dot";
        break;
      }
      if (stop == raw.size()) break;
      begin = stop + 1;
    }
    if (rule.empty()) return;
    Finding& f = Add(kOoxmlPartName, RangeOf(*e.central), e.line);
    Put(f, "rule", std::string(rule));
    Put(f, "name", NameOf(*e.central));
  }

  // Names are grouped by a hash of their folded form in a table of their
  // own, numbers being quicker to group than texts; only names that share a
  // hash are compared, and most share it with none.
  void CheckDuplicates() {
    const std::size_t n = entries_.size();
    if (n < 2) return;
    std::size_t slots = 1;
    while (slots < 2 * n) slots <<= 1;
    std::pmr::vector<std::uint64_t> hashes(n, &scratch_);
    for (std::size_t i = 0; i < n; ++i) hashes[i] = FoldedHash(entries_[i].central->name());
    // The table outgrows the cache and its slots are random: each is asked
    // for a few entries ahead of its probe, so that the misses overlap.
    // (Wider slots carrying part of the hash saved the second look-up but
    // cost more in clearing and faulting the table than they won.)
    constexpr std::size_t kAhead = 16;
    std::pmr::vector<std::uint32_t> table(slots, 0, &scratch_);  // index + 1 of the first entry of each hash
    std::pmr::vector<std::uint32_t> next(n, 0, &scratch_);  // index + 1 of the next entry of the same hash
    std::vector<std::uint32_t> shared;      // first entries of hashes more entries share
    for (std::uint32_t i = 0; i < n; ++i) {
      if (i + kAhead < n) __builtin_prefetch(&table[static_cast<std::size_t>(hashes[i + kAhead]) & (slots - 1)]);
      const std::uint64_t h = hashes[i];
      std::size_t s = static_cast<std::size_t>(h) & (slots - 1);
      while (table[s] != 0 && hashes[table[s] - 1] != h) s = (s + 1) & (slots - 1);
      if (table[s] == 0) {
        table[s] = i + 1;
        continue;
      }
      const std::uint32_t first = table[s] - 1;
      if (next[first] == 0) shared.push_back(first);
      next[i] = next[first];
      next[first] = i + 1;
    }
    std::vector<std::uint32_t> run;
    for (const std::uint32_t first : shared) {
      run.clear();
      for (std::uint32_t i = first + 1; i != 0; i = next[i - 1]) run.push_back(i - 1);
      DuplicatesAmong(run);
    }
  }

  // Eight bytes at a time, folded together: a name is hashed once per
  // entry, and a directory may hold millions. Equal folded names hash
  // equally; anything else may collide, which costs only a comparison.
  static std::uint64_t FoldedHash(std::string_view name) {
    std::uint64_t h = 0xCBF29CE484222325u ^ name.size();
    auto mix = [&h](std::uint64_t w) {
      h = (h ^ FoldWord(w)) * 0x9E3779B97F4A7C15u;
      h ^= h >> 29;
    };
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
      std::uint64_t w;
      std::memcpy(&w, name.data() + i, 8);
      mix(w);
    }
    if (i < name.size()) {
      std::uint64_t w = 0;
      std::memcpy(&w, name.data() + i, name.size() - i);
      mix(w);
    }
    return h ^ (h >> 32);
  }

  // Fold on each byte of w at once: 0x20 added to every byte from 'A' to
  // 'Z', and no other byte touched, bytes of 0x80 and above included.
  static std::uint64_t FoldWord(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x80 * kOnes;
    const std::uint64_t low7 = w & ~kHigh;
    const std::uint64_t aboveZ = low7 + (0x7F - 'Z') * kOnes;  // high bit set where low7 > 'Z'
    const std::uint64_t fromA = low7 + (0x80 - 'A') * kOnes;   // high bit set where low7 >= 'A'
    const std::uint64_t upper = (fromA & ~aboveZ) & ~w & kHigh;
    return w | (upper >> 2);
  }

  // Sorted by name ignoring case, then exactly, then by entry order: exact
  // duplicates sit together inside each group of names equal ignoring
  // case, each run of them led by its earliest entry.
  void DuplicatesAmong(std::vector<std::uint32_t>& order) {
    auto name = [&](std::uint32_t i) -> std::string_view { return entries_[i].central->name(); };
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      if (const int c = CompareIgnoringCase(name(a), name(b)); c != 0) return c < 0;
      if (const int c = name(a).compare(name(b)); c != 0) return c < 0;
      return a < b;
    });
    const CheckCode& caseCode = ooxml_ ? kOoxmlNamesEqualIgnoringCase : kDuplicateNameIgnoringCase;
    std::size_t g = 0;
    while (g < order.size()) {
      std::size_t end = g + 1;
      while (end < order.size() && CompareIgnoringCase(name(order[g]), name(order[end])) == 0) ++end;
      std::uint32_t earliest = order[g];
      for (std::size_t k = g; k < end; ++k) earliest = std::min(earliest, order[k]);
      std::uint32_t leader = order[g];
      for (std::size_t k = g; k < end; ++k) {
        const std::uint32_t i = order[k];
        if (k != g && name(leader) == name(i)) {
          Duplicate(kDuplicateName, i, leader);
          continue;
        }
        leader = i;
        if (i != earliest) Duplicate(caseCode, i, earliest);
      }
      g = end;
    }
  }

  void Duplicate(const CheckCode& code, std::uint32_t later, std::uint32_t earlier) {
    const Entry& e = entries_[later];
    Finding& f = Add(code, RangeOf(*e.central), e.line);
    Put(f, "name", NameOf(*e.central));
    Put(f, "other_start", entries_[earlier].central->start());
  }

  // ---- How the records lie -----------------------------------------------

  // The local record: header, name, extra, data, and the data descriptor
  // when flag bit 3 says one follows (16 bytes with its optional signature,
  // 12 without; 8 more each for ZIP64 sizes).
  std::uint64_t LocalEnd(const Entry& e) const {
    const std::uint8_t* f = e.local->fixed().data();
    const std::uint64_t dataAt = e.localOffset + kLocalHeaderLen + Le16(f + 26) + Le16(f + 28);
    std::uint64_t end = Plus(dataAt, e.values.compressed);
    if ((Le16(f + 6) & kFlagDataDescriptor) != 0) {
      const std::uint64_t wide = e.values.fromZip64 != 0 || e.localValues.zip64Block ? 8 : 0;
      end = Plus(end, (SignatureAt(bytes_, end, kDescriptorSignature) ? 16 : 12) + wide);
    }
    return end;
  }

  // The records in file order come from three runs already in order, merged
  // as the sweep goes rather than gathered and sorted: the local records,
  // sorted by offset (writers mostly put them in directory order, so there
  // is mostly nothing to sort); the central headers, in the order the walk
  // met them, which only ever moves forward; and the few records at the end.
  void CheckExtents() {
    // Two entries with one local header: the second names data that
    // belongs to the first. Its header is counted once.
    std::pmr::vector<std::uint32_t> locals(&scratch_);
    locals.reserve(entries_.size());
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].local) locals.push_back(i);
    }
    auto byOffset = [&](std::uint32_t a, std::uint32_t b) {
      const std::uint64_t x = entries_[a].localOffset, y = entries_[b].localOffset;
      return x != y ? x < y : a < b;
    };
    if (!std::is_sorted(locals.begin(), locals.end(), byOffset)) {
      std::sort(locals.begin(), locals.end(), byOffset);
    }
    std::size_t kept = 0;
    for (std::size_t k = 0; k < locals.size(); ++k) {
      const Entry& e = entries_[locals[k]];
      const Entry* holder = kept == 0 ? nullptr : &entries_[locals[kept - 1]];
      if (holder && holder->localOffset == e.localOffset) {
        Finding& f = Add(kSharedLocalHeader, HeaderOf(*e.local), e.line);
        Put(f, "offset", e.localOffset);
        Put(f, "other_start", holder->central->start());
        Put(f, "name", NameOf(*e.central));
        continue;
      }
      locals[kept++] = locals[k];
    }
    locals.resize(kept);

    std::vector<Extent> tail;
    const DirectoryValues& d = Dir();
    if (d.zip64Lookup == Zip64Lookup::Followed) {
      tail.push_back({d.zip64At, Plus(d.zip64At, d.zip64Length), Extent::Kind::Zip64End, kNoLine});
    }
    if (d.zip64Lookup != Zip64Lookup::None) {
      tail.push_back({d.locatorAt, d.locatorAt + kZip64LocatorLen, Extent::Kind::Zip64Locator, kNoLine});
    }
    // A cut-off end record claims only what is there of it.
    const std::uint64_t endLength = d.EndTruncated() ? d.endAvailable : kEndRecordLen + d.commentLength.value;
    tail.push_back({endAt_, endAt_ + endLength, Extent::Kind::End, kNoLine});
    auto before = [](const Extent& a, const Extent& b) {
      return a.start != b.start ? a.start < b.start : a.end > b.end;
    };
    // Steps of the walk that found no header are no gap: a finding of their
    // own says what they are.
    for (const ByteRange& r : layout_.notHeaders) tail.push_back({r.first, r.last + 1, Extent::Kind::Central, kNoLine});
    std::sort(tail.begin(), tail.end(), before);

    std::size_t li = 0, ci = 0, ti = 0;
    auto localAt = [&](std::size_t k) {
      const Entry& e = entries_[locals[k]];
      return Extent{e.localOffset, LocalEnd(e), Extent::Kind::Local, e.LocalLine().value_or(kNoLine)};
    };
    auto centralAt = [&](std::size_t k) {
      const Entry& e = entries_[k];
      return Extent{e.central->start(), e.central->end() + 1, Extent::Kind::Central, e.line.value_or(kNoLine)};
    };
    std::optional<Extent> heads[3];
    if (!locals.empty()) heads[0] = localAt(li++);
    if (!entries_.empty()) heads[1] = centralAt(ci++);
    heads[2] = tail[ti++];

    // One sweep: what reaches furthest so far is what a later record can
    // overlap; between it and the next record lies a gap.
    std::uint64_t reach = 0;
    std::optional<Extent> owner;
    for (;;) {
      int pick = -1;
      for (int h = 0; h < 3; ++h) {
        if (heads[h] && (pick < 0 || before(*heads[h], *heads[pick]))) pick = h;
      }
      if (pick < 0) break;
      const Extent x = *heads[pick];
      switch (pick) {
        case 0:
          heads[0] = li < locals.size() ? std::optional(localAt(li++)) : std::nullopt;
          break;
        case 1:
          heads[1] = ci < entries_.size() ? std::optional(centralAt(ci++)) : std::nullopt;
          break;
        default:
          heads[2] = ti < tail.size() ? std::optional(tail[ti++]) : std::nullopt;
          break;
      }

      if (x.end > size_ && x.kind != Extent::Kind::End) {
        Finding& f = Add(kRecordPastEnd, Span{x.start, x.end - 1}, LineOrNone(x.line));
        Put(f, "record", std::string(KindName(x.kind)));
        Put(f, "size", size_);
        Put(f, "end", x.end - 1);
      }
      if (!owner) {
        if (x.start > 0) {
          const std::uint64_t last = std::min(x.start, size_) - 1;
          Put(Add(kPrefixBytes, Span{0, last}), "length", x.start);
          // What a stub put in front holds is a program, not the archive's:
          // it is searched only when the offsets count it in.
          if (layout_.shift == 0) SearchGap(0, last);
        }
      } else if (x.start < reach && overlapsLocator_ && x.kind == Extent::Kind::Zip64Locator &&
                 owner->kind == Extent::Kind::Zip64End) {
        // Said already, as what it is.
      } else if (x.start < reach) {
        Finding& f = Add(kOverlappingRecords, Span{x.start, std::min(reach, x.end) - 1}, LineOrNone(x.line));
        Put(f, "record", std::string(KindName(x.kind)));
        Put(f, "other_record", std::string(KindName(owner->kind)));
        Put(f, "other_start", owner->start);
      } else if (x.start > reach && reach < size_) {
        const std::uint64_t last = std::min(x.start, size_) - 1;
        if (!apart_ || apart_->first != reach || apart_->last != last) {
          Put(Add(kGap, Span{reach, last}), "length", last - reach + 1);
        }
        SearchGap(reach, last);
      }
      if (!owner || x.end > reach) {
        reach = x.end;
        owner = x;
      }
    }
    if (reach < size_) Put(Add(kTrailingBytes, Span{reach, size_ - 1}), "length", size_ - reach);
  }

  // Local headers that no entry points to, in [first, last]: an entry
  // removed from the directory but not from the file, or a second archive.
  void SearchGap(std::uint64_t first, std::uint64_t last) {
    window_.resize(kSearchWindow);
    std::uint64_t pos = first;
    while (pos <= last && last - pos >= kLocalSignature.size() - 1) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(kSearchWindow, last - pos + 1));
      const std::size_t got = bytes_.ReadAt(pos, std::span(window_.data(), want));
      if (got < kLocalSignature.size()) return;
      std::optional<std::uint64_t> next;
      for (std::size_t i = 0; i + kLocalSignature.size() <= got; ++i) {
        if (!std::equal(kLocalSignature.begin(), kLocalSignature.end(), window_.data() + i)) continue;
        const std::uint64_t at = pos + i;
        const LocalStep step = BuildLocalRow(bytes_, at);
        if (step.status != DecodeStatus::Row) continue;
        const std::uint8_t* f = step.row.fixed().data();
        const std::uint64_t headerEnd = at + kLocalHeaderLen + Le16(f + 26) + Le16(f + 28);
        Finding& o = Add(kOrphanLocalHeader, Span{at, headerEnd - 1});
        Put(o, "name", nameText_(step.row.name(), (step.row.flags() & kFlagUtf8) != 0));
        Put(o, "compressed_size", Le32(f + 18));
        // Its own data is not searched, when it fits in the gap.
        const std::uint64_t dataEnd = Plus(headerEnd, Le32(f + 18));
        next = dataEnd <= last + 1 ? dataEnd : headerEnd;
        break;
      }
      if (next) {
        pos = *next;
        continue;
      }
      if (got < want || pos + got > last) return;
      pos += got - (kLocalSignature.size() - 1);
    }
  }

  const ByteSource& bytes_;
  const ArchiveLayout& layout_;
  const std::pmr::vector<Entry>& entries_;
  NameText nameText_;
  const std::uint64_t size_;
  std::vector<Finding> findings_;

  std::uint64_t endAt_ = 0;
  // One entry's worth of the arrays below and of those the duplicate and
  // extent checks build: 36 bytes at most, with room to spare for each
  // array's alignment. Taken at once from the layout's resource, which
  // suits large arrays, rather than page by page from the heap: with a
  // directory of millions a page fault each was a good part of the
  // check's time.
  static constexpr std::size_t kScratchPerEntry = 48;
  std::pmr::monotonic_buffer_resource scratch_;
  std::pmr::vector<std::uint32_t> mismatches_{&scratch_};  // each entry's local marks, less what ZIP64 explains
  Tally descriptors_, encrypted_, zip64Entries_, padding_;
  std::uint64_t paddingLength_ = 0;  // the first padded record's
  bool ooxml_ = false;
  // What lies between the ZIP64 end record and its locator, said as such
  // and so not again as a gap or an overlap.
  std::optional<Span> apart_;
  bool overlapsLocator_ = false;
  std::vector<std::uint8_t> window_;
};

}  // namespace

std::span<const CheckCode> StructureCheckCodes() {
  static const std::vector<CheckCode> codes = [] {
    std::vector<CheckCode> all(std::begin(kAllCodes), std::end(kAllCodes));
    for (const RecordFinding f : kPassedOn) all.push_back({FindingCode(f), SeverityOf(f)});
    return all;
  }();
  return codes;
}

void AddVerified(std::vector<Finding>& checked, std::vector<Finding> verified) {
  // descriptor-disagrees names the descriptor's field; verification names
  // the value and which header holds it.
  auto said = [&](const Finding& d) {
    const FindingValue* field = d.Value("field");
    if (field == nullptr || !d.line) return false;
    const std::string& key = std::get<std::string>(field->value);
    std::string_view value, sizeCode;
    if (key == FieldKey(FieldId::DescriptorCrc32)) {
      value = "crc-32", sizeCode = verify::kCrcMismatch;
    } else if (key == FieldKey(FieldId::DescriptorCompressedSize)) {
      value = "compressed-size", sizeCode = verify::kCompressedSizeMismatch;
    } else if (key == FieldKey(FieldId::DescriptorUncompressedSize)) {
      value = "uncompressed-size", sizeCode = verify::kSizeMismatch;
    } else {
      return false;
    }
    return std::any_of(verified.begin(), verified.end(), [&](const Finding& v) {
      if (v.line != d.line) return false;
      const FindingValue* f = v.Value("field");
      if (v.code == verify::kDescriptorMismatch) return f != nullptr && std::get<std::string>(f->value) == value;
      const FindingValue* header = v.Value("header");
      return v.code == sizeCode && header != nullptr && std::get<std::string>(header->value) == "central";
    });
  };
  const std::string_view disagrees = FindingCode(RecordFinding::DescriptorDisagrees);
  std::erase_if(checked, [&](const Finding& f) { return f.code == disagrees && said(f); });
  checked.insert(checked.end(), std::make_move_iterator(verified.begin()), std::make_move_iterator(verified.end()));
}

std::vector<Finding> CheckStructure(const ByteSource& bytes, const ArchiveLayout& layout,
                                    const NameText& nameText) {
  return Checker(bytes, layout, nameText).Run();
}

std::vector<Finding> CheckStructure(const ByteSource& bytes, std::span<const ResultRow> rows,
                                    const NameText& nameText) {
  return CheckStructure(bytes, LayOutArchive(bytes, rows), nameText);
}

}  // namespace zindrel
