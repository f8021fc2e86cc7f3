#include "repair/RepairPlan.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "analysis/DataVerify.h"
#include "analysis/EndRecord.h"
#include "analysis/RowBuilders.h"
#include "analysis/TextDecode.h"
#include "analysis/ZipRecords.h"
#include "analysis/Zip64Values.h"
#include "repair/RepairWriter.h"

namespace zindrel {

std::string_view ActionName(RepairAction action) {
  switch (action) {
    case RepairAction::Kept: return "kept";
    case RepairAction::Rebuilt: return "rebuilt";
    case RepairAction::Dropped: return "dropped";
  }
  return "dropped";
}

std::string_view ReasonCode(RepairReason reason) {
  switch (reason) {
    case RepairReason::Sound: return "sound";
    case RepairReason::KeptUnverified: return "kept-unverified";
    case RepairReason::FromLocalHeader: return "from-local-header";
    case RepairReason::CentralWrong: return "central-header-wrong";
    case RepairReason::LocalWrong: return "local-header-wrong";
    case RepairReason::SizesWrong: return "sizes-wrong";
    case RepairReason::MimetypeStored: return "mimetype-stored";
    case RepairReason::LocalHeaderMoved: return "local-header-moved";
    case RepairReason::HeadersMended: return "headers-mended";
    case RepairReason::LocalHeaderMissing: return "local-header-missing";
    case RepairReason::DataCorrupt: return "data-corrupt";
    case RepairReason::DataCutOff: return "data-cut-off";
    case RepairReason::NoRecordedCrc: return "no-recorded-crc";
    case RepairReason::Encrypted: return "encrypted";
    case RepairReason::UnsupportedMethod: return "unsupported-method";
    case RepairReason::DuplicateName: return "duplicate-name";
    case RepairReason::SharedData: return "shared-data";
    case RepairReason::NotInDirectory: return "not-in-directory";
  }
  return "sound";
}

RepairAction ActionOf(RepairReason reason) {
  switch (reason) {
    case RepairReason::Sound:
    case RepairReason::KeptUnverified: return RepairAction::Kept;
    case RepairReason::FromLocalHeader:
    case RepairReason::LocalHeaderMoved:
    case RepairReason::HeadersMended:
    case RepairReason::CentralWrong:
    case RepairReason::LocalWrong:
    case RepairReason::SizesWrong:
    case RepairReason::MimetypeStored: return RepairAction::Rebuilt;
    default: return RepairAction::Dropped;
  }
}

std::string_view UnverifiedCode(Unverified why) {
  switch (why) {
    case Unverified::None: return "";
    case Unverified::Traditional: return "traditional-encryption";
    case Unverified::Strong: return "strong-encryption";
    case Unverified::Aes: return "aes-encryption";
    case Unverified::Method: return "method";
  }
  return "";
}

std::uint64_t RepairPlan::Recovered() const {
  return static_cast<std::uint64_t>(
      std::count_if(entries.begin(), entries.end(), [](const RepairEntry& e) { return e.Written(); }));
}

std::vector<SourceRange> RepairPlan::Lost() const {
  std::vector<SourceRange> ranges;
  for (const RepairEntry& e : entries) {
    if (e.Written() || !e.local) continue;
    // A duplicate's or a shared header's bytes are not lost: another entry has them.
    if (e.reason == RepairReason::DuplicateName || e.reason == RepairReason::SharedData) continue;
    ranges.push_back({e.local->first, e.data ? std::max(e.data->last, e.local->last) : e.local->last});
  }
  std::sort(ranges.begin(), ranges.end(), [](const SourceRange& a, const SourceRange& b) { return a.first < b.first; });
  std::vector<SourceRange> merged;
  for (const SourceRange& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().last + 1) {
      merged.back().last = std::max(merged.back().last, r.last);
    } else {
      merged.push_back(r);
    }
  }
  // A dropped entry's data as its headers claim it may run over entries
  // that were written: a hole moved them into it. Their bytes are not lost.
  std::vector<SourceRange> kept;
  for (const RepairEntry& e : entries) {
    if (!e.Written() || !e.local) continue;
    kept.push_back({e.local->first, e.data ? std::max(e.data->last, e.local->last) : e.local->last});
  }
  std::sort(kept.begin(), kept.end(), [](const SourceRange& a, const SourceRange& b) { return a.first < b.first; });
  std::vector<SourceRange> lost;
  for (SourceRange r : merged) {
    auto k = std::lower_bound(kept.begin(), kept.end(), r.first,
                              [](const SourceRange& x, std::uint64_t at) { return x.last < at; });
    bool left = true;
    for (; k != kept.end() && k->first <= r.last; ++k) {
      if (k->first > r.first) lost.push_back({r.first, k->first - 1});
      if (k->last >= r.last) {
        left = false;
        break;
      }
      r.first = std::max(r.first, k->last + 1);
    }
    if (left) lost.push_back(r);
  }
  return lost;
}

namespace {

constexpr std::size_t kWalkWindow = 64 * 1024;
constexpr std::uint16_t kExtraLimit = 0xFFFF - 28;  // room for the ZIP64 block a record may need

constexpr std::uint16_t kMethodAes = 99;

// Data the reader cannot decode to verify, whatever its headers say.
Unverified Unverifiable(std::uint16_t flags, std::uint16_t method) {
  if (method == kMethodAes) return Unverified::Aes;
  if ((flags & kFlagStrongEncryption) != 0) return Unverified::Strong;
  if ((flags & kFlagEncrypted) != 0) return Unverified::Traditional;
  if (!MethodReadable(method)) return Unverified::Method;
  return Unverified::None;
}

// What an entry that is dropped unverified is dropped as.
RepairReason DroppedAs(Unverified why) {
  return why == Unverified::Method ? RepairReason::UnsupportedMethod : RepairReason::Encrypted;
}

// The lowest version needed to extract that an entry's features ask for:
// what strict readers compare with the version they implement.
std::uint16_t VersionNeededFor(const RepairEntry& e, bool zip64) {
  std::uint16_t v = 10;
  auto atLeast = [&](std::uint16_t x) { v = std::max(v, x); };
  if (!e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\')) atLeast(20);
  if ((e.flags & kFlagEncrypted) != 0) atLeast(20);
  if ((e.flags & (1u << 5)) != 0) atLeast(27);  // patched data
  if ((e.flags & kFlagStrongEncryption) != 0) atLeast(50);
  switch (e.method) {
    case kMethodStored: break;
    case 1: case 2: case 3: case 4: case 5: case 6: atLeast(10); break;  // shrunk, reduced, imploded
    case kMethodDeflated: atLeast(20); break;
    case 9: atLeast(21); break;   // deflate64
    case 10: atLeast(25); break;  // old TERSE
    case 12: atLeast(46); break;  // bzip2
    case kMethodAes: atLeast(51); break;
    default: atLeast(63); break;  // LZMA and the later methods
  }
  if (zip64) atLeast(45);
  return v;
}

bool ValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  for (std::size_t at = 0; at < s.size();) {
    const CodePoint c = Utf8At(p + at, s.size() - at);
    if (c.cp == kNoCharacter) return false;
    at += c.length;
  }
  return true;
}

// An end record's signature, or a ZIP64 end record's or locator's: in an
// archive comment, readers searching back from the end stop there.
bool HoldsEndSignature(std::span<const std::uint8_t> b) {
  for (std::size_t i = 0; i + 4 <= b.size(); ++i) {
    if (b[i] != 0x50 || b[i + 1] != 0x4B) continue;
    if ((b[i + 2] == 5 && b[i + 3] == 6) || (b[i + 2] == 6 && (b[i + 3] == 6 || b[i + 3] == 7))) return true;
  }
  return false;
}

// A header's values as a reader takes them, the input's or the copy's.
struct HeaderFields {
  std::uint16_t versionMadeBy = 0, versionNeeded = 0, flags = 0, method = 0, time = 0, date = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0, uncompressed = 0, offset = 0;
  std::uint32_t disk = 0;
  std::uint16_t internal = 0;
  std::uint32_t external = 0;
  std::vector<std::uint8_t> name, extra, comment;
};

// bytes: a header from its signature on, with as much after it as it says.
std::optional<HeaderFields> ParseHeader(std::span<const std::uint8_t> b, bool central) {
  const std::size_t fixed = central ? kCentralHeaderLen : kLocalHeaderLen;
  if (b.size() < fixed) return std::nullopt;
  const std::uint8_t* p = b.data();
  HeaderFields h;
  std::size_t at = fixed;
  auto take = [&](std::size_t n) {
    const std::size_t k = std::min(n, b.size() - at);
    std::vector<std::uint8_t> out(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + k));
    at += k;
    return out;
  };
  if (central) {
    h.versionMadeBy = Le16(p + 4);
    h.versionNeeded = Le16(p + 6);
    h.flags = Le16(p + 8);
    h.method = Le16(p + 10);
    h.time = Le16(p + 12);
    h.date = Le16(p + 14);
    h.crc = Le32(p + 16);
    h.internal = Le16(p + 36);
    h.external = Le32(p + 38);
    h.name = take(Le16(p + 28));
    h.extra = take(Le16(p + 30));
    h.comment = take(Le16(p + 32));
    const EntryValues v = CentralEntryValues(p, h.extra);
    h.compressed = v.compressed;
    h.uncompressed = v.uncompressed;
    h.offset = v.localOffset;
    h.disk = v.disk;
  } else {
    h.versionNeeded = Le16(p + 4);
    h.flags = Le16(p + 6);
    h.method = Le16(p + 8);
    h.time = Le16(p + 10);
    h.date = Le16(p + 12);
    h.crc = Le32(p + 14);
    h.name = take(Le16(p + 26));
    h.extra = take(Le16(p + 28));
    const LocalValues v = LocalEntryValues(p, h.extra);
    h.compressed = v.compressed;
    h.uncompressed = v.uncompressed;
  }
  return h;
}

// Every value that differs between two headers, in the header's order.
void Compare(const HeaderFields& a, const HeaderFields& b, std::string_view header, bool central,
             std::vector<ValueChange>& out) {
  auto number = [&](std::string_view field, std::uint64_t x, std::uint64_t y) {
    if (x != y) out.push_back({field, header, x, y, false, {}, {}});
  };
  auto bytes = [&](std::string_view field, const std::vector<std::uint8_t>& x, const std::vector<std::uint8_t>& y) {
    if (x != y) out.push_back({field, header, x.size(), y.size(), true, x, y});
  };
  if (central) number("version-made-by", a.versionMadeBy, b.versionMadeBy);
  number("version-needed", a.versionNeeded, b.versionNeeded);
  number("flags", a.flags, b.flags);
  number("method", a.method, b.method);
  number("time", a.time, b.time);
  number("date", a.date, b.date);
  number("crc-32", a.crc, b.crc);
  number("compressed-size", a.compressed, b.compressed);
  number("uncompressed-size", a.uncompressed, b.uncompressed);
  if (central) {
    number("disk-start", a.disk, b.disk);
    number("internal-attributes", a.internal, b.internal);
    number("external-attributes", a.external, b.external);
    number("local-header-offset", a.offset, b.offset);
  }
  bytes("name", a.name, b.name);
  bytes("extra", a.extra, b.extra);
  if (central) bytes("comment", a.comment, b.comment);
}

// The extra field without its ZIP64 block: the writer adds one where a value
// needs it, and a stale one would contradict the header.
std::vector<std::uint8_t> WithoutZip64(std::span<const std::uint8_t> extra) {
  std::vector<std::uint8_t> out;
  std::size_t at = 0;
  while (extra.size() - at >= 4) {
    const std::uint16_t id = Le16(extra.data() + at);
    const std::size_t len = Le16(extra.data() + at + 2);
    if (len > extra.size() - at - 4) break;  // what follows a block that overruns is not a block
    if (id != kZip64ExtraId) out.insert(out.end(), extra.begin() + at, extra.begin() + at + 4 + len);
    at += 4 + len;
  }
  return out;
}

// The CRC-32 of ZIP a byte at a time, for the search that needs it at every
// offset.
class ByteCrc {
 public:
  ByteCrc() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table_[i] = c;
    }
  }
  std::uint32_t Add(std::uint32_t crc, std::uint8_t byte) const {
    const std::uint32_t c = ~crc;
    return ~(table_[(c ^ byte) & 0xFF] ^ (c >> 8));
  }

 private:
  std::array<std::uint32_t, 256> table_{};
};

// A data descriptor as read after an entry's data.
struct Descriptor {
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t uncompressed = 0;
  std::uint64_t length = 0;  // of the descriptor itself
};

class Planner {
 public:
  Planner(const ByteSource& bytes, const ArchiveLayout& layout, const RepairProgress& progress)
      : bytes_(bytes), layout_(layout), progress_(progress), reader_(bytes), size_(bytes.Size()) {}

  RepairPlan Run() {
    plan_.inputSize = size_;
    plan_.directoryWhole = DirectoryWhole();
    if (layout_.endAt && !layout_.directory.EndTruncated()) ReadComment();
    FromDirectory();
    if (stopped_) return Stopped();
    FromLocalHeaders();
    if (stopped_) return Stopped();
    Collect();
    Arrange();
    Finish();
    CheckPackage();
    return std::move(plan_);
  }

 private:
  // The entries found, into the plan's array at its final size: grown
  // entry by entry it would hold its old and new storage at once, half
  // again the plan's memory, when it matters most (65,535 entries). Each
  // chunk is let go as soon as it is moved.
  void Collect() {
    plan_.entries.reserve(foundCount_);
    for (std::vector<RepairEntry>& chunk : found_) {
      for (RepairEntry& e : chunk) plan_.entries.push_back(std::move(e));
      std::vector<RepairEntry>().swap(chunk);
    }
    found_.clear();
    foundCount_ = 0;
  }

  RepairPlan Stopped() {
    Collect();
    plan_.stopped = true;
    return std::move(plan_);
  }

  bool Tick(std::uint64_t done) {
    if (!progress_ || stopped_) return !stopped_;
    if (!progress_(std::min(done, size_), size_)) stopped_ = true;
    return !stopped_;
  }

  // The directory is whole when it lies where the end records say (after a
  // shift, perhaps), every step of its walk found a header, and it holds at
  // least as many entries as they count. Then it is the word on what the
  // archive holds; otherwise local headers speak for the entries it lost.
  bool DirectoryWhole() const {
    if (!layout_.endAt || layout_.directory.EndTruncated()) return false;
    switch (layout_.place) {
      case DirectoryPlace::AsRecorded:
      case DirectoryPlace::Shifted:
      case DirectoryPlace::Moved: break;
      default: return false;
    }
    // A directory of no entries before local headers is no directory at all.
    return !layout_.entries.empty() && layout_.notHeaders.empty() &&
           layout_.entries.size() >= layout_.directory.totalEntries.value;
  }

  void ReadComment() {
    const DirectoryValues& d = layout_.directory;
    const std::uint64_t at = *layout_.endAt + kEndRecordLen;
    if (at + d.commentLength.value <= size_) plan_.comment = ReadUpTo(bytes_, at, d.commentLength.value);
  }

  // Where a local header's data starts: after its name and extra field.
  static std::uint64_t DataStart(const ResultRow& local) {
    const std::uint8_t* f = local.fixed().data();
    return local.start() + kLocalHeaderLen + Le16(f + 26) + Le16(f + 28);
  }
  // The header with its name and extra field, as far as the file holds it.
  SourceRange HeaderRange(const ResultRow& local) const {
    return {local.start(), std::min(DataStart(local), size_) - 1};
  }
  // The data's bytes as far as the file holds them; unset when there are none.
  std::optional<SourceRange> DataRange(std::uint64_t start, std::uint64_t length) const {
    if (length == 0 || start >= size_) return std::nullopt;
    return SourceRange{start, std::min(SaturatingAdd(start, length - 1), size_ - 1)};
  }

  // The descriptor that follows data ending at `at`, if one of its four
  // shapes (signature or not, 4- or 8-byte sizes) records what the data is.
  std::optional<Descriptor> DescriptorAt(std::uint64_t at, const DataReading& d) const {
    const std::vector<std::uint8_t> b = ReadUpTo(bytes_, at, 24);
    const bool signed_ = b.size() >= 4 && Le32(b.data()) == Le32(kDescriptorSignature.data());
    for (const bool withSignature : {signed_, false}) {
      for (const bool wide : {false, true}) {
        const std::size_t skip = withSignature ? 4 : 0;
        if (b.size() < skip + (wide ? 20 : 12)) continue;
        const std::uint8_t* p = b.data() + skip;
        Descriptor r{Le32(p), wide ? Le64(p + 4) : Le32(p + 4), wide ? Le64(p + 12) : Le32(p + 8),
                     skip + (wide ? 20u : 12u)};
        if (r.crc == d.crc && r.compressed == d.consumed && r.uncompressed == d.produced) return r;
      }
    }
    return std::nullopt;
  }

  // Fills what every written entry takes from its headers.
  void TakeHeaders(RepairEntry& r, const ResultRow* central, const ResultRow& local) {
    const std::uint8_t* l = local.fixed().data();
    if (central != nullptr) {
      const std::uint8_t* c = central->fixed().data();
      r.versionMadeBy = Le16(c + 4);
      r.versionNeeded = Le16(c + 6);
      r.flags = Le16(c + 8);
      r.method = Le16(c + 10);
      r.time = Le16(c + 12);
      r.date = Le16(c + 14);
      r.internalAttributes = Le16(c + 36);
      r.externalAttributes = Le32(c + 38);
      const std::uint64_t extraAt = central->start() + kCentralHeaderLen + Le16(c + 28);
      r.centralExtra = WithoutZip64(ReadUpTo(bytes_, extraAt, Le16(c + 30)));
      r.comment = ReadUpTo(bytes_, extraAt + Le16(c + 30), Le16(c + 32));
      if (r.comment.size() != Le16(c + 32)) r.comment.clear();
    } else {
      r.versionNeeded = Le16(l + 4);
      r.versionMadeBy = r.versionNeeded & 0xFF;  // made by MS-DOS: no file system attributes to keep
      r.flags = Le16(l + 6);
      r.method = Le16(l + 8);
      r.time = Le16(l + 10);
      r.date = Le16(l + 12);
    }
    r.localExtra = WithoutZip64(ReadUpTo(bytes_, local.start() + kLocalHeaderLen + Le16(l + 26), Le16(l + 28)));
    // No descriptor is written: the sizes are in the headers.
    r.flags &= static_cast<std::uint16_t>(~kFlagDataDescriptor);
    if (r.localExtra.size() > kExtraLimit) r.localExtra.clear();
    if (r.centralExtra.size() > kExtraLimit) r.centralExtra.clear();
  }

  // ---- Entries the directory lists ---------------------------------------

  void FromDirectory() {
    std::uint64_t read = 0;
    std::set<std::uint64_t> locals;  // local headers an earlier entry took
    for (const LayoutEntry& e : layout_.entries) {
      if (e.local != nullptr) listedLocals_.push_back(e.localOffset);
    }
    std::sort(listedLocals_.begin(), listedLocals_.end());
    for (const LayoutEntry& e : layout_.entries) {
      RepairEntry r;
      const ResultRow& c = *e.central;
      r.name = c.name();
      r.utf8 = (c.flags() & kFlagUtf8) != 0;
      r.central = SourceRange{c.start(), c.end()};
      r.line = e.line;
      if (e.local == nullptr || e.local->name() != c.name()) {
        // A hole or bytes put in before it moved its local header: it is
        // looked for by its name, nearest first.
        if (FindMoved(e, r, locals)) {
          read += r.sourceDataLength;
          Cover(r);
          Add(std::move(r));
          if (!Tick(read / 2)) return;
          continue;
        }
      }
      if (e.local == nullptr) {
        r.reason = RepairReason::LocalHeaderMissing;
        Add(std::move(r));
        continue;
      }
      examined_.push_back(e.localOffset);
      if (!locals.insert(e.localOffset).second) {
        r.local = HeaderRange(*e.local);
        r.reason = RepairReason::SharedData;
        Add(std::move(r));
        continue;
      }
      VerifyListed(e, r);
      read += r.sourceDataLength;
      // Its bytes are not searched for other entries, whether it was kept
      // or not: stored data may hold anything, an archive among it.
      Cover(r);
      Add(std::move(r));
      if (!Tick(read / 2)) return;
    }
    // The directory and the end records hold no entry of their own.
    for (const LayoutEntry& e : layout_.entries) covered_.push_back({e.central->start(), e.central->end()});
    if (layout_.endAt) covered_.push_back({*layout_.endAt, size_ - 1});
    read_ = read;
  }

  // Every local header in the file, by name: read once, the first time an
  // entry's local header is not where its central header says.
  void IndexLocalHeaders() {
    indexed_ = true;
    std::vector<std::uint8_t> window;
    for (std::uint64_t at = 0; at < size_;) {
      window = ReadUpTo(bytes_, at, kWalkWindow);
      if (window.size() < kLocalSignature.size()) break;
      for (std::size_t i = 0; i + kLocalSignature.size() <= window.size(); ++i) {
        if (window[i] != 0x50 || !std::equal(kLocalSignature.begin(), kLocalSignature.end(), window.data() + i)) continue;
        const LocalStep step = BuildLocalRow(bytes_, at + i);
        if (step.status == DecodeStatus::Row) byName_[std::string(step.row.name())].push_back(at + i);
      }
      if (window.size() < kWalkWindow) break;
      at += window.size() - (kLocalSignature.size() - 1);
      if (!Tick(at / 2)) return;
    }
  }

  // The local header of e's name nearest to where its central header
  // points, that no other entry took, whose CRC-32 and sizes (in the header,
  // or under flag bit 3 in the descriptor after its data) are the central
  // header's, or whose data decodes to the central header's CRC-32. r gets
  // that local header's account, and where the central header said it was.
  bool FindMoved(const LayoutEntry& e, RepairEntry& r, std::set<std::uint64_t>& locals) {
    if (!indexed_) IndexLocalHeaders();
    const auto it = byName_.find(std::string(e.central->name()));
    if (it == byName_.end()) return false;
    std::vector<std::uint64_t> candidates;
    for (const std::uint64_t at : it->second) {
      if (at != e.localOffset && locals.count(at) == 0) candidates.push_back(at);
    }
    auto distance = [&](std::uint64_t at) { return at > e.localOffset ? at - e.localOffset : e.localOffset - at; };
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](std::uint64_t a, std::uint64_t b) { return distance(a) < distance(b); });
    const std::uint8_t* c = e.central->fixed().data();
    const std::uint32_t centralCrc = Le32(c + 16);
    const bool centralSizesKnown =
        (e.values.Unexplained() & (EntryValues::kCompressed | EntryValues::kUncompressed)) == 0;
    for (const std::uint64_t at : candidates) {
      const LocalStep step = BuildLocalRow(bytes_, at);
      if (step.status != DecodeStatus::Row) continue;
      LayoutEntry moved = e;
      moved.local = &step.row;
      moved.localValues = LocalEntryValues(bytes_, step.row);
      moved.localOffset = at;
      moved.localListed = false;
      RepairEntry trial = r;
      VerifyListed(moved, trial);
      const std::uint8_t* l = step.row.fixed().data();
      const bool deferred = (Le16(l + 6) & kFlagDataDescriptor) != 0;
      const bool sameValues = !deferred && Le32(l + 14) == centralCrc &&
                              moved.localValues.compressed == e.values.compressed &&
                              moved.localValues.uncompressed == e.values.uncompressed;
      // A streamed entry's local header holds zeros: its values are in the
      // descriptor that follows its data, as long as the central header says.
      bool sameDescriptor = false;
      if (deferred && centralSizesKnown) {
        DataReading claimed;
        claimed.crc = centralCrc;
        claimed.consumed = e.values.compressed;
        claimed.produced = e.values.uncompressed;
        sameDescriptor = DescriptorAt(SaturatingAdd(DataStart(step.row), e.values.compressed), claimed).has_value();
      }
      // Or its data decodes to the central header's CRC-32. The trial also
      // verifies data against the local header's or a descriptor's CRC-32,
      // which would pair this central header with another entry of its
      // name. Its action is set only once it is added, hence the reason.
      const bool dataIsCentral = ActionOf(trial.reason) != RepairAction::Dropped &&
                                 trial.unverified == Unverified::None && trial.crc == centralCrc;
      if (!sameValues && !sameDescriptor && !dataIsCentral) continue;
      r = std::move(trial);
      r.recordedLocal = e.localOffset;
      if (r.reason == RepairReason::Sound) r.reason = RepairReason::LocalHeaderMoved;
      locals.insert(at);
      examined_.push_back(at);
      return true;
    }
    return false;
  }

  // What each header records; a local value left to the descriptor, or to
  // a ZIP64 block that is not there, records nothing.
  struct Claims {
    std::optional<std::uint32_t> crc;
    std::optional<std::uint64_t> compressed, uncompressed;
  };

  // Whether a record starts at `at`, where an entry's data (and its
  // descriptor) ends: the next local header, the directory, an end record,
  // or the end of the file. Data that cannot be read to be verified is
  // taken as whole only when it ends where something else begins.
  bool RecordStartsAt(std::uint64_t at) const {
    if (at == size_) return true;
    const std::vector<std::uint8_t> b = ReadUpTo(bytes_, at, 4);
    if (b.size() < 4 || b[0] != 0x50 || b[1] != 0x4B) return false;
    const int kind = b[2] * 256 + b[3];
    switch (kind) {
      case 0x0304: case 0x0102: case 0x0506: case 0x0606: case 0x0607: case 0x0708: case 0x0608: case 0x0505:
        return true;
      default: return false;
    }
  }

  // No local header that the directory lists lies inside [from, to).
  bool NoListedHeaderIn(std::uint64_t from, std::uint64_t to) const {
    const auto it = std::upper_bound(listedLocals_.begin(), listedLocals_.end(), from);
    return it == listedLocals_.end() || *it >= to;
  }

  // An entry whose data cannot be read: kept as it is when both headers
  // say the same of it and its data ends where the next record begins.
  void KeepUnverified(const LayoutEntry& e, RepairEntry& r, Unverified why, const Claims& centralClaims,
                      const Claims& localClaims) {
    const ResultRow& central = *e.central;
    const ResultRow& local = *e.local;
    const std::uint8_t* c = central.fixed().data();
    const std::uint8_t* l = local.fixed().data();
    const bool deferred = (Le16(l + 6) & kFlagDataDescriptor) != 0;
    r.unverified = why;
    r.inputMethod = Le16(c + 10);
    r.reason = DroppedAs(why);
    constexpr std::uint16_t kCipher = kFlagEncrypted | kFlagStrongEncryption;
    if (Le16(c + 10) != Le16(l + 8) || ((Le16(c + 8) ^ Le16(l + 6)) & kCipher) != 0) return;
    if (!centralClaims.compressed || !centralClaims.uncompressed || !centralClaims.crc) return;
    auto differs = [](const auto& local, const auto& central) { return local && *local != *central; };
    if (differs(localClaims.crc, centralClaims.crc) || differs(localClaims.compressed, centralClaims.compressed) ||
        differs(localClaims.uncompressed, centralClaims.uncompressed)) {
      return;
    }
    if (!deferred && (!localClaims.compressed || !localClaims.uncompressed)) return;
    const std::uint64_t dataStart = DataStart(local);
    const std::uint64_t length = *centralClaims.compressed;
    const std::uint64_t end = SaturatingAdd(dataStart, length);
    if (end > size_) {
      r.reason = RepairReason::DataCutOff;
      r.data = DataRange(dataStart, size_ > dataStart ? size_ - dataStart : 0);
      return;
    }
    std::optional<Descriptor> descriptor;
    if (deferred) {
      DataReading d;
      d.crc = *centralClaims.crc;
      d.consumed = length;
      d.produced = *centralClaims.uncompressed;
      descriptor = DescriptorAt(end, d);
    }
    const std::uint64_t next = end + (descriptor ? descriptor->length : 0);
    if (!RecordStartsAt(next) || !NoListedHeaderIn(dataStart, next)) return;
    // Traditional encryption checks its password against the time when
    // flag bit 3 is set, against the CRC-32 otherwise: the flag and its
    // descriptor stay.
    const bool keepDescriptor = deferred && (why == Unverified::Traditional || why == Unverified::Strong);
    if (keepDescriptor && !descriptor) return;
    TakeHeaders(r, &central, local);
    r.reason = RepairReason::KeptUnverified;
    r.crc = *centralClaims.crc;
    r.compressed = r.sourceDataLength = length;
    r.uncompressed = *centralClaims.uncompressed;
    r.sourceDataStart = dataStart;
    r.data = DataRange(dataStart, length);
    if (keepDescriptor) {
      r.flags |= kFlagDataDescriptor;
      r.descriptorLength = static_cast<std::uint8_t>(next - end);
    }
  }

  // Which header the data agrees with, and so what is written.
  void VerifyListed(const LayoutEntry& e, RepairEntry& r) {
    const ResultRow& central = *e.central;
    const ResultRow& local = *e.local;
    const std::uint8_t* c = central.fixed().data();
    const std::uint8_t* l = local.fixed().data();
    r.local = HeaderRange(local);
    const std::uint64_t dataStart = DataStart(local);
    const std::uint16_t flags = Le16(c + 8) | Le16(l + 6);
    const std::uint16_t centralMethod = Le16(c + 10);
    const std::uint16_t localMethod = Le16(l + 8);
    const bool deferred = (Le16(l + 6) & kFlagDataDescriptor) != 0;
    r.data = DataRange(dataStart, e.values.compressed);

    const std::uint8_t unknownSizes = e.values.Unexplained() & (EntryValues::kCompressed | EntryValues::kUncompressed);
    Claims centralClaims{Le32(c + 16), std::nullopt, std::nullopt};
    if (unknownSizes == 0) {
      centralClaims.compressed = e.values.compressed;
      centralClaims.uncompressed = e.values.uncompressed;
    }
    Claims localClaims;
    auto claim = [&](std::uint64_t field, std::uint64_t taken, bool fromZip64) -> std::optional<std::uint64_t> {
      if (field == kZip64Marker32 && !fromZip64) return std::nullopt;
      if (deferred && taken == 0) return std::nullopt;
      return taken;
    };
    if (!deferred || Le32(l + 14) != 0) localClaims.crc = Le32(l + 14);
    localClaims.compressed = claim(Le32(l + 18), e.localValues.compressed, e.localValues.compressedFromZip64);
    localClaims.uncompressed = claim(Le32(l + 22), e.localValues.uncompressed, e.localValues.uncompressedFromZip64);

    // The data may be in the central header's method or, when the local
    // header names another, in that one: a writer that changed its mind
    // after the local header was out.
    std::vector<std::uint16_t> methods;
    for (const std::uint16_t m : {centralMethod, localMethod}) {
      if (Unverifiable(flags, m) == Unverified::None && std::find(methods.begin(), methods.end(), m) == methods.end()) {
        methods.push_back(m);
      }
    }
    if (methods.empty()) {
      KeepUnverified(e, r, Unverifiable(flags, centralMethod), centralClaims, localClaims);
      return;
    }

    std::optional<DataReading> verified;
    std::uint16_t method = methods.front();
    DataReading last;
    bool lengthKnown = false;
    for (const std::uint16_t m : methods) {
      // Stored data is as long as a header says; the central header is
      // tried first, then the local one. Deflated data says itself where
      // it ends.
      std::vector<std::uint64_t> lengths;
      if (centralClaims.compressed) lengths.push_back(*centralClaims.compressed);
      if (localClaims.compressed && (lengths.empty() || *localClaims.compressed != lengths.front())) {
        lengths.push_back(*localClaims.compressed);
      }
      if (lengths.empty()) {
        if (m == kMethodStored) continue;
        lengths.push_back(UINT64_MAX);
      }
      lengthKnown = true;
      if (m != kMethodStored) lengths.resize(1);
      for (const std::uint64_t length : lengths) {
        last = reader_.Read(dataStart,
                            {.method = m,
                             .recorded = length,
                             .flags = flags,
                             .uncompressed = centralClaims.uncompressed.value_or(DataShape::kUnknown)},
                            [&](std::uint64_t) { return !stopped_; });
        if (last.end != DataEnd::Complete) continue;
        std::optional<Descriptor> descriptor;
        if (deferred) descriptor = DescriptorAt(SaturatingAdd(dataStart, last.consumed), last);
        const bool crcHolds = last.crc == centralClaims.crc || (localClaims.crc && last.crc == *localClaims.crc) ||
                              (descriptor && descriptor->crc == last.crc);
        if (crcHolds) {
          verified = last;
          method = m;
          break;
        }
      }
      if (verified) break;
    }
    if (!verified) {
      if (!lengthKnown) {
        r.reason = RepairReason::NoRecordedCrc;
        return;
      }
      switch (last.end) {
        case DataEnd::Unavailable:
        case DataEnd::Truncated:
          r.reason = RepairReason::DataCutOff;
          r.data = DataRange(dataStart, size_ > dataStart ? size_ - dataStart : 0);
          break;
        default: r.reason = RepairReason::DataCorrupt; break;
      }
      return;
    }
    const DataReading& d = *verified;
    TakeHeaders(r, &central, local);
    r.method = method;
    r.crc = d.crc;
    r.compressed = r.sourceDataLength = d.consumed;
    r.uncompressed = d.produced;
    r.sourceDataStart = dataStart;
    r.data = DataRange(dataStart, d.consumed);

    // A header agrees when every value it records is the data's.
    auto agrees = [&](const Claims& k, std::uint16_t m) {
      return m == method && (!k.crc || *k.crc == d.crc) && (!k.compressed || *k.compressed == d.consumed) &&
             (!k.uncompressed || *k.uncompressed == d.produced);
    };
    const bool centralAgrees = agrees(centralClaims, centralMethod) && centralClaims.compressed.has_value();
    const bool localAgrees = agrees(localClaims, localMethod);
    if (centralAgrees && localAgrees) {
      r.reason = RepairReason::Sound;
    } else if (centralAgrees) {
      r.reason = RepairReason::LocalWrong;
    } else if (localAgrees && centralClaims.crc == d.crc && centralMethod == method) {
      r.reason = RepairReason::SizesWrong;
    } else if (localAgrees) {
      r.reason = RepairReason::CentralWrong;
    } else {
      r.reason = RepairReason::SizesWrong;
    }
  }

  // ---- Local headers no verified entry accounts for -----------------------

  void Cover(const RepairEntry& r) {
    if (!r.local) return;
    covered_.push_back({r.local->first, r.data ? std::max(r.data->last, r.local->last) : r.local->last});
  }

  // The bytes no entry of the directory accounts for are searched for local
  // headers, a window at a time; each one found is an entry of its own, and
  // the search goes on after the data of one that verifies.
  void FromLocalHeaders() {
    std::sort(covered_.begin(), covered_.end(), [](const SourceRange& a, const SourceRange& b) { return a.first < b.first; });
    std::sort(examined_.begin(), examined_.end());
    std::vector<std::uint8_t> window(kWalkWindow);
    std::uint64_t windowAt = 0;
    std::size_t windowLength = 0;
    std::size_t next = 0;  // the first covered range that may lie at or after pos
    std::uint64_t pos = 0;
    while (size_ - std::min(pos, size_) >= kLocalSignature.size()) {
      while (next < covered_.size() && covered_[next].last < pos) ++next;
      if (next < covered_.size() && covered_[next].first <= pos) {
        pos = covered_[next].last + 1;
        continue;
      }
      // A header may start anywhere before the next covered range. The
      // window is read again only when the search leaves it: small entries
      // lie many to a window.
      const std::uint64_t limit = next < covered_.size() ? covered_[next].first : size_;
      if (pos < windowAt || pos + kLocalSignature.size() > windowAt + windowLength) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kWalkWindow, size_ - pos));
        windowAt = pos;
        windowLength = bytes_.ReadAt(pos, std::span(window.data(), want));
        if (windowLength < kLocalSignature.size()) return;
        if (!Tick(read_ / 2 + pos / 2)) return;
      }
      const std::uint64_t end = std::min(limit, windowAt + windowLength - (kLocalSignature.size() - 1));
      std::optional<std::uint64_t> found;
      for (std::uint64_t at = pos; at < end; ++at) {
        const std::uint8_t* w = window.data() + (at - windowAt);
        if (w[0] == 0x50 && std::equal(kLocalSignature.begin(), kLocalSignature.end(), w)) {
          found = at;
          break;
        }
      }
      if (!found) {
        pos = end == limit ? limit : end;
        continue;
      }
      pos = *found + 1;
      // The walk meets each offset once, going forward: only the directory's
      // entries took local headers before it.
      if (std::binary_search(examined_.begin(), examined_.end(), *found)) continue;
      LocalStep step = BuildLocalRow(bytes_, *found);
      if (step.status != DecodeStatus::Row) continue;
      RepairEntry r;
      r.name = step.row.name();
      r.utf8 = (step.row.flags() & kFlagUtf8) != 0;
      r.local = HeaderRange(step.row);
      if (plan_.directoryWhole) {
        // The directory is the word on what the archive holds; this is an
        // entry removed from it, or bytes that look like one.
        r.reason = RepairReason::NotInDirectory;
        r.data = DataRange(DataStart(step.row), step.row.dataSize());
        Add(std::move(r));
        continue;
      }
      VerifyUnlisted(step.row, r);
      if (r.Written()) pos = std::max(pos, r.data ? r.data->last + 1 : r.local->last + 1);
      Add(std::move(r));
      if ((foundCount_ & 0xFF) == 0 && !Tick(read_ / 2 + pos / 2)) return;
    }
  }

  // An entry from its local header alone: its values, or its descriptor's
  // when flag bit 3 left them there.
  void VerifyUnlisted(const ResultRow& local, RepairEntry& r) {
    const std::uint8_t* l = local.fixed().data();
    const std::uint64_t dataStart = DataStart(local);
    const std::uint16_t flags = Le16(l + 6);
    const std::uint16_t method = Le16(l + 8);
    const bool deferred = (flags & kFlagDataDescriptor) != 0;
    const LocalValues values = LocalEntryValues(bytes_, local);
    const bool sizesKnown = !deferred && Le32(l + 18) != kZip64Marker32 ? true : values.compressedFromZip64;
    r.data = DataRange(dataStart, values.compressed);
    if (const Unverified why = Unverifiable(flags, method); why != Unverified::None) {
      // Kept as it is when its header says where it ends, and it ends
      // where another record begins; under flag bit 3 nothing says so.
      r.unverified = why;
      r.inputMethod = method;
      r.reason = DroppedAs(why);
      if (deferred || !sizesKnown) return;
      const std::uint64_t end = SaturatingAdd(dataStart, values.compressed);
      if (end > size_) {
        r.reason = RepairReason::DataCutOff;
        r.data = DataRange(dataStart, size_ > dataStart ? size_ - dataStart : 0);
        return;
      }
      if (!RecordStartsAt(end)) return;
      TakeHeaders(r, nullptr, local);
      r.reason = RepairReason::KeptUnverified;
      r.crc = Le32(l + 14);
      r.compressed = r.sourceDataLength = values.compressed;
      r.uncompressed = values.uncompressed;
      r.sourceDataStart = dataStart;
      return;
    }
    DataReading d;
    std::optional<std::uint32_t> recordedCrc;
    if (deferred && method == kMethodStored) {
      // Stored data says nothing of where it ends: the descriptor that
      // records the bytes before it does.
      const std::optional<std::pair<std::uint64_t, Descriptor>> found = StoredDescriptor(dataStart);
      if (!found) {
        r.reason = RepairReason::NoRecordedCrc;
        r.data = DataRange(dataStart, size_ > dataStart ? size_ - dataStart : 0);
        return;
      }
      d = reader_.Read(dataStart, {.method = kMethodStored, .recorded = found->first});
      recordedCrc = found->second.crc;
    } else {
      d = reader_.Read(dataStart,
                       {.method = method,
                        .recorded = deferred || !sizesKnown ? DataShape::kUnknown : values.compressed,
                        .flags = flags,
                        .uncompressed = deferred || !sizesKnown ? DataShape::kUnknown : values.uncompressed},
                       [&](std::uint64_t) { return !stopped_; });
      if (d.end == DataEnd::Complete) {
        if (!deferred) {
          recordedCrc = Le32(l + 14);
        } else if (const std::optional<Descriptor> desc = DescriptorAt(SaturatingAdd(dataStart, d.consumed), d)) {
          recordedCrc = desc->crc;
        }
      }
    }
    switch (d.end) {
      case DataEnd::Complete: break;
      case DataEnd::Unavailable:
      case DataEnd::Truncated:
        r.reason = RepairReason::DataCutOff;
        r.data = DataRange(dataStart, size_ > dataStart ? size_ - dataStart : 0);
        return;
      default:
        r.reason = RepairReason::DataCorrupt;
        return;
    }
    if (!recordedCrc) {
      r.reason = RepairReason::NoRecordedCrc;
      r.data = DataRange(dataStart, d.consumed);
      return;
    }
    if (*recordedCrc != d.crc) {
      r.reason = RepairReason::DataCorrupt;
      r.data = DataRange(dataStart, d.consumed);
      return;
    }
    TakeHeaders(r, nullptr, local);
    r.reason = RepairReason::FromLocalHeader;
    r.crc = d.crc;
    r.compressed = r.sourceDataLength = d.consumed;
    r.uncompressed = d.produced;
    r.sourceDataStart = dataStart;
    r.data = DataRange(dataStart, d.consumed);
  }

  // The first data descriptor after `start` that records the stored bytes
  // before it: their CRC-32 and their count, with or without its signature,
  // sizes of 4 or 8 bytes. The CRC-32 is kept up to every offset on the way.
  std::optional<std::pair<std::uint64_t, Descriptor>> StoredDescriptor(std::uint64_t start) {
    static const ByteCrc crcTable;
    std::vector<std::uint8_t> buf;
    std::uint64_t base = start;  // offset of buf[0]
    std::uint32_t crc = 0;
    for (std::uint64_t at = start; at < size_; ++at) {
      const std::uint64_t need = std::min<std::uint64_t>(24, size_ - at);
      if (at + need > base + buf.size()) {
        const std::size_t keep = static_cast<std::size_t>(base + buf.size() - at);
        buf.erase(buf.begin(), buf.end() - static_cast<std::ptrdiff_t>(keep));
        base = at;
        const std::vector<std::uint8_t> more = ReadUpTo(bytes_, at + keep, kWalkWindow);
        buf.insert(buf.end(), more.begin(), more.end());
        if (!Tick(read_ / 2 + at / 2)) return std::nullopt;
      }
      const std::uint8_t* p = buf.data() + (at - base);
      const std::uint64_t length = at - start;
      const std::size_t have = static_cast<std::size_t>(base + buf.size() - at);
      for (const bool withSignature : {true, false}) {
        const std::size_t skip = withSignature ? 4 : 0;
        if (withSignature && (have < 4 || Le32(p) != Le32(kDescriptorSignature.data()))) continue;
        for (const bool wide : {false, true}) {
          if (have < skip + (wide ? 20 : 12)) continue;
          const std::uint8_t* q = p + skip;
          const Descriptor r{Le32(q), wide ? Le64(q + 4) : Le32(q + 4), wide ? Le64(q + 12) : Le32(q + 8),
                             skip + (wide ? 20u : 12u)};
          if (r.crc == crc && r.compressed == length && r.uncompressed == length) return std::pair{length, r};
        }
      }
      crc = crcTable.Add(crc, *p);
    }
    return std::nullopt;
  }

  void Add(RepairEntry&& r) {
    r.action = ActionOf(r.reason);
    if (found_.empty() || found_.back().size() == kChunk) found_.emplace_back().reserve(kChunk);
    found_.back().push_back(std::move(r));
    ++foundCount_;
  }

  // ---- The output -----------------------------------------------------

  // Written entries in the order their local headers had in the input (an
  // OpenDocument package's mimetype first), then the dropped ones; the
  // later of two entries of one name dropped; offsets laid out.
  void Arrange() {
    std::vector<RepairEntry>& all = plan_.entries;
    // The entries are large; their order is found on their numbers, and
    // each is moved once.
    std::vector<std::uint32_t> order(all.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
      const RepairEntry& a = all[x];
      const RepairEntry& b = all[y];
      if (a.Written() != b.Written()) return a.Written();
      if (!a.Written()) return false;
      const bool am = a.name == "mimetype", bm = b.name == "mimetype";
      if (am != bm) return am;
      return a.local->first < b.local->first;
    });
    // Put in place by following each cycle of the order: a second array
    // of entries would double the plan's memory at its largest.
    std::vector<bool> placed(all.size());
    for (std::uint32_t start = 0; start < order.size(); ++start) {
      if (placed[start]) continue;
      RepairEntry held = std::move(all[start]);
      std::uint32_t at = start;
      while (order[at] != start) {
        all[at] = std::move(all[order[at]]);
        placed[at] = true;
        at = order[at];
      }
      all[at] = std::move(held);
      placed[at] = true;
    }
    std::unordered_set<std::string> names;
    for (RepairEntry& e : all) {
      if (!e.Written()) continue;
      if (!names.insert(e.name).second) {
        e.reason = RepairReason::DuplicateName;
        e.action = RepairAction::Dropped;
      }
    }
    // Dropped duplicates go after the written entries too.
    std::stable_partition(all.begin(), all.end(), [](const RepairEntry& e) { return e.Written(); });

    // OpenDocument: readers find the type at offset 38, which only a first,
    // stored mimetype without an extra field puts there.
    if (!all.empty() && all.front().Written() && all.front().name == "mimetype") {
      RepairEntry& m = all.front();
      // Data that was never decoded (ciphered, or of a method the reader
      // lacks) cannot be written stored: it is copied as it came.
      const bool decodable = m.reason != RepairReason::KeptUnverified;
      if (decodable && (m.method != kMethodStored || !m.localExtra.empty())) {
        if (m.method != kMethodStored) {
          m.inflate = true;
          m.sourceMethod = m.method;
          m.method = kMethodStored;
          m.compressed = m.uncompressed;
        }
        m.localExtra.clear();
        m.reason = RepairReason::MimetypeStored;
        m.action = RepairAction::Rebuilt;
      }
    }

    std::uint64_t offset = 0;
    for (RepairEntry& e : all) {
      if (!e.Written()) break;
      e.newOffset = offset;
      const bool zip64 = e.compressed >= kZip64Marker32 || e.uncompressed >= kZip64Marker32;
      const std::uint64_t header = kLocalHeaderLen + e.name.size() + e.localExtra.size() + (zip64 ? 20 : 0);
      offset = SaturatingAdd(offset, header + e.compressed + e.descriptorLength);
    }
    directoryAt_ = offset;
  }

  // What strict readers refuse is mended in what is written, and every
  // value a written header holds other than the input's is accounted for.
  void Finish() {
    if (HoldsEndSignature(plan_.comment)) {
      const std::uint64_t at = *layout_.endAt + kEndRecordLen;
      plan_.commentLeftOut = SourceRange{at, at + plan_.comment.size() - 1};
      plan_.endChanges.push_back({"comment", "end", plan_.comment.size(), 0, true, plan_.comment, {}});
      plan_.comment.clear();
    }
    for (RepairEntry& e : plan_.entries) {
      if (!e.Written()) break;
      const bool zip64 = e.compressed >= kZip64Marker32 || e.uncompressed >= kZip64Marker32 || e.newOffset >= kZip64Marker32;
      const std::uint16_t needed = VersionNeededFor(e, zip64);
      // Writers put 2.0 or 4.5 on whatever they write, and every reader
      // takes those; a version past 4.5 the entry's features do not ask
      // for is one strict readers refuse for nothing.
      if ((e.versionNeeded & 0xFF) > std::max<std::uint16_t>(needed, 45)) e.versionNeeded = needed;
      if ((e.flags & kFlagUtf8) != 0 && !ValidUtf8(e.name)) e.flags &= static_cast<std::uint16_t>(~kFlagUtf8);
      AccountChanges(e);
    }
    AccountEndRecord();
  }

  // The end record's values as the writer writes them, against the input's.
  void AccountEndRecord() {
    if (!layout_.endAt) return;
    const std::vector<std::uint8_t> end = ReadUpTo(bytes_, *layout_.endAt, kEndRecordLen);
    if (end.size() < kEndRecordLen) return;
    std::uint64_t count = 0, size = 0;
    for (const RepairEntry& e : plan_.entries) {
      if (!e.Written()) break;
      ++count;
      size += CentralHeaderBytes(e).size();
    }
    const std::uint8_t* p = end.data();
    auto number = [&](std::string_view field, std::uint64_t before, std::uint64_t after) {
      if (before != after) plan_.endChanges.push_back({field, "end", before, after, false, {}, {}});
    };
    number("disk-number", Le16(p + 4), 0);
    number("disk-start", Le16(p + 6), 0);
    number("entries-on-disk", Le16(p + 8), std::min<std::uint64_t>(count, kZip64Marker16));
    number("total-entries", Le16(p + 10), std::min<std::uint64_t>(count, kZip64Marker16));
    number("central-size", Le32(p + 12), std::min<std::uint64_t>(size, kZip64Marker32));
    number("central-offset", Le32(p + 16), std::min<std::uint64_t>(directoryAt_, kZip64Marker32));
  }

  // The input's headers against the copy's, field by field.
  void AccountChanges(RepairEntry& e) {
    e.changes.clear();
    auto input = [&](std::uint64_t at, bool central) -> std::optional<HeaderFields> {
      const std::size_t fixed = central ? kCentralHeaderLen : kLocalHeaderLen;
      const std::vector<std::uint8_t> head = ReadUpTo(bytes_, at, fixed);
      if (head.size() < fixed) return std::nullopt;
      const std::uint64_t rest = central ? std::uint64_t{Le16(head.data() + 28)} + Le16(head.data() + 30) + Le16(head.data() + 32)
                                         : std::uint64_t{Le16(head.data() + 26)} + Le16(head.data() + 28);
      return ParseHeader(ReadUpTo(bytes_, at, fixed + rest), central);
    };
    const std::optional<HeaderFields> centralBefore = e.central ? input(e.central->first, true) : std::nullopt;
    const std::optional<HeaderFields> localBefore = e.local ? input(e.local->first, false) : std::nullopt;
    const std::optional<HeaderFields> centralAfter = ParseHeader(CentralHeaderBytes(e), true);
    const std::optional<HeaderFields> localAfter = ParseHeader(LocalHeaderBytes(e), false);
    if (centralBefore && centralAfter) Compare(*centralBefore, *centralAfter, "central", true, e.changes);
    if (localBefore && localAfter) Compare(*localBefore, *localAfter, "local", false, e.changes);
    if (e.reason != RepairReason::Sound) return;
    // A sound entry may move, lose its data descriptor (the values it held
    // go into the local header) and a ZIP64 block no number needs. Any
    // other change is a mend.
    const bool deferred = localBefore && (localBefore->flags & kFlagDataDescriptor) != 0;
    const bool onlyMoved = std::all_of(e.changes.begin(), e.changes.end(), [&](const ValueChange& c) {
      if (c.field == "local-header-offset") return true;
      if (c.field == "flags") return (c.before ^ c.after) == kFlagDataDescriptor;
      // A ZIP64 block is written where a number needs one, and only there.
      if (c.field == "extra") return WithoutZip64(c.beforeBytes) == WithoutZip64(c.afterBytes);
      return deferred && c.header == "local" &&
             (c.field == "crc-32" || c.field == "compressed-size" || c.field == "uncompressed-size");
    });
    if (!onlyMoved) {
      e.reason = RepairReason::HeadersMended;
      e.action = ActionOf(e.reason);
    }
  }

  // An Office package needs these two parts; without either it does not open.
  void CheckPackage() {
    auto folded = [](std::string s) {
      for (char& ch : s) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      }
      return s;
    };
    static constexpr std::string_view kRequired[] = {"[Content_Types].xml", "_rels/.rels"};
    bool package = false;
    std::set<std::string> written;
    for (const RepairEntry& e : plan_.entries) {
      const std::string name = folded(e.name);
      for (std::string_view part : kRequired) package = package || name == folded(std::string(part));
      if (e.Written()) written.insert(name);
    }
    if (!package) return;
    for (std::string_view part : kRequired) {
      if (written.count(folded(std::string(part))) == 0) plan_.missingParts.emplace_back(part);
    }
  }

  const ByteSource& bytes_;
  const ArchiveLayout& layout_;
  const RepairProgress& progress_;
  DataReader reader_;
  const std::uint64_t size_;
  RepairPlan plan_;
  std::vector<SourceRange> covered_;  // bytes no local header is looked for in
  // Local headers the directory's entries took or tried, in order once the
  // walk starts: a set would cost a node each.
  std::vector<std::uint64_t> examined_;
  // The entries met, in the order met, in chunks of a few hundred KiB.
  static constexpr std::size_t kChunk = 1024;
  std::vector<std::vector<RepairEntry>> found_;
  std::uint64_t foundCount_ = 0;
  std::vector<std::uint64_t> listedLocals_;  // where the directory's local headers are, in order
  std::unordered_map<std::string, std::vector<std::uint64_t>> byName_;  // every local header, by name
  bool indexed_ = false;
  std::uint64_t read_ = 0;
  std::uint64_t directoryAt_ = 0;  // where the copy's directory starts
  bool stopped_ = false;
};

}  // namespace

RepairPlan PlanRepair(const ByteSource& bytes, const ArchiveLayout& layout, const RepairProgress& progress) {
  return Planner(bytes, layout, progress).Run();
}

std::span<const RepairAction> AllRepairActions() {
  static constexpr RepairAction kAll[] = {RepairAction::Kept, RepairAction::Rebuilt, RepairAction::Dropped};
  return kAll;
}

std::span<const RepairReason> AllRepairReasons() {
  // The enumeration is dense: every value from the first to the last.
  static const std::vector<RepairReason> kAll = [] {
    std::vector<RepairReason> all;
    for (int k = static_cast<int>(RepairReason::Sound); k <= static_cast<int>(RepairReason::NotInDirectory); ++k) {
      all.push_back(static_cast<RepairReason>(k));
    }
    return all;
  }();
  return kAll;
}

std::span<const Unverified> AllUnverifiedReasons() {
  static constexpr Unverified kAll[] = {Unverified::Traditional, Unverified::Strong, Unverified::Aes, Unverified::Method};
  return kAll;
}

std::span<const std::string_view> RepairLineCodes() {
  static constexpr std::string_view kCodes[] = {kEndRecordRewritten, kCommentLeftOut, kPackageWillNotOpen, kRepairWritten,
                                                kRepairNotWritten};
  return kCodes;
}

RepairAccountLine EntryAccountLine(const RepairEntry& e, const NameText& nameText) {
  RepairAccountLine line;
  Finding& f = line.finding;
  f.code = ReasonCode(e.reason);
  f.severity = e.action == RepairAction::Dropped   ? Severity::Error
               : e.action == RepairAction::Rebuilt ? Severity::Warning
                                                   : Severity::Note;
  const std::optional<SourceRange> from =
      e.local ? std::optional<SourceRange>(SourceRange{e.local->first, e.data ? std::max(e.data->last, e.local->last)
                                                                              : e.local->last})
              : e.central;
  if (from) {
    f.start = from->first;
    f.end = from->last;
  }
  f.line = e.line;
  f.values = {{"action", std::string(ActionName(e.action))}, {"name", nameText(e.name, e.utf8)}};
  if (e.Written()) f.values.push_back({"new_offset", e.newOffset});
  if (e.unverified != Unverified::None) {
    f.values.push_back({"why", std::string(UnverifiedCode(e.unverified))});
    f.values.push_back({"method", std::uint64_t{e.inputMethod}});
  }
  if (e.recordedLocal && e.local) {
    f.values.push_back({"recorded_offset", *e.recordedLocal});
    f.values.push_back({"found_offset", e.local->first});
  }
  line.changes = e.changes;
  return line;
}

std::vector<RepairAccountLine> ArchiveAccountLines(const RepairPlan& plan) {
  std::vector<RepairAccountLine> out;
  if (!plan.endChanges.empty() && !plan.commentLeftOut) {
    RepairAccountLine line;
    line.finding.code = kEndRecordRewritten;
    line.finding.severity = Severity::Note;
    line.changes = plan.endChanges;
    out.push_back(std::move(line));
  }
  if (plan.commentLeftOut) {
    RepairAccountLine line;
    line.finding.code = kCommentLeftOut;
    line.finding.severity = Severity::Warning;
    line.finding.start = plan.commentLeftOut->first;
    line.finding.end = plan.commentLeftOut->last;
    line.finding.values = {{"length", plan.commentLeftOut->last - plan.commentLeftOut->first + 1}};
    line.changes = plan.endChanges;
    out.push_back(std::move(line));
  }
  if (!plan.missingParts.empty()) {
    RepairAccountLine line;
    line.finding.code = kPackageWillNotOpen;
    line.finding.severity = Severity::Error;
    line.parts = plan.missingParts;
    out.push_back(std::move(line));
  }
  return out;
}

std::vector<RepairAccountLine> RepairAccount(const RepairPlan& plan, const NameText& nameText) {
  std::vector<RepairAccountLine> out = ArchiveAccountLines(plan);
  out.reserve(out.size() + plan.entries.size());
  for (const RepairEntry& e : plan.entries) out.push_back(EntryAccountLine(e, nameText));
  return out;
}

}  // namespace zindrel
