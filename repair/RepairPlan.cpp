#include "repair/RepairPlan.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_set>

#include "analysis/DataVerify.h"
#include "analysis/EndRecord.h"
#include "analysis/RowBuilders.h"
#include "analysis/ZipRecords.h"
#include "analysis/Zip64Values.h"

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
    case RepairReason::FromLocalHeader: return "from-local-header";
    case RepairReason::CentralWrong: return "central-header-wrong";
    case RepairReason::LocalWrong: return "local-header-wrong";
    case RepairReason::SizesWrong: return "sizes-wrong";
    case RepairReason::MimetypeStored: return "mimetype-stored";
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
    case RepairReason::Sound: return RepairAction::Kept;
    case RepairReason::FromLocalHeader:
    case RepairReason::CentralWrong:
    case RepairReason::LocalWrong:
    case RepairReason::SizesWrong:
    case RepairReason::MimetypeStored: return RepairAction::Rebuilt;
    default: return RepairAction::Dropped;
  }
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
  return merged;
}

namespace {

constexpr std::size_t kWalkWindow = 64 * 1024;
constexpr std::uint16_t kExtraLimit = 0xFFFF - 28;  // room for the ZIP64 block a record may need

// Data the reader cannot decode to verify, whatever its headers say.
std::optional<RepairReason> Unverifiable(std::uint16_t flags, std::uint16_t method) {
  if ((flags & kFlagEncrypted) != 0) return RepairReason::Encrypted;
  if (!MethodReadable(method)) return RepairReason::UnsupportedMethod;
  return std::nullopt;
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
    Arrange();
    CheckPackage();
    return std::move(plan_);
  }

 private:
  RepairPlan Stopped() {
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
        Descriptor r{Le32(p), wide ? Le64(p + 4) : Le32(p + 4), wide ? Le64(p + 12) : Le32(p + 8)};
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
      RepairEntry r;
      const ResultRow& c = *e.central;
      r.name = c.name();
      r.utf8 = (c.flags() & kFlagUtf8) != 0;
      r.central = SourceRange{c.start(), c.end()};
      r.line = e.line;
      if (e.local == nullptr) {
        r.reason = RepairReason::LocalHeaderMissing;
        Add(std::move(r));
        continue;
      }
      examined_.insert(e.localOffset);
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

  // Which header the data agrees with, and so what is written.
  void VerifyListed(const LayoutEntry& e, RepairEntry& r) {
    const ResultRow& central = *e.central;
    const ResultRow& local = *e.local;
    const std::uint8_t* c = central.fixed().data();
    const std::uint8_t* l = local.fixed().data();
    r.local = HeaderRange(local);
    const std::uint64_t dataStart = DataStart(local);
    const std::uint16_t flags = Le16(c + 8) | Le16(l + 6);
    const std::uint16_t method = Le16(c + 10);
    const bool deferred = (Le16(l + 6) & kFlagDataDescriptor) != 0;
    const std::uint64_t centralCompressed = e.values.compressed;
    r.data = DataRange(dataStart, centralCompressed);
    if (const std::optional<RepairReason> why = Unverifiable(flags, method)) {
      r.reason = *why;
      return;
    }

    // What each header records; a local value left to the descriptor, or to
    // a ZIP64 block that is not there, records nothing.
    struct Claims {
      std::optional<std::uint32_t> crc;
      std::optional<std::uint64_t> compressed, uncompressed;
    };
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

    // Stored data is as long as a header says; the central header is tried
    // first, then the local one. Deflated data says itself where it ends.
    std::vector<std::uint64_t> lengths;
    if (centralClaims.compressed) lengths.push_back(*centralClaims.compressed);
    if (localClaims.compressed && (lengths.empty() || *localClaims.compressed != lengths.front())) {
      lengths.push_back(*localClaims.compressed);
    }
    if (lengths.empty()) {
      if (method == kMethodStored) {
        r.reason = RepairReason::NoRecordedCrc;
        return;
      }
      lengths.push_back(UINT64_MAX);
    }
    if (method != kMethodStored) lengths.resize(1);

    std::optional<DataReading> verified;
    DataReading last;
    std::optional<Descriptor> descriptor;
    for (const std::uint64_t length : lengths) {
      last = reader_.Read(dataStart,
                          {.method = method,
                           .recorded = length,
                           .flags = flags,
                           .uncompressed = centralClaims.uncompressed.value_or(DataShape::kUnknown)},
                          [&](std::uint64_t) { return !stopped_; });
      if (last.end != DataEnd::Complete) continue;
      if (deferred) descriptor = DescriptorAt(SaturatingAdd(dataStart, last.consumed), last);
      const bool crcHolds = last.crc == centralClaims.crc || (localClaims.crc && last.crc == *localClaims.crc) ||
                            (descriptor && descriptor->crc == last.crc);
      if (crcHolds) {
        verified = last;
        break;
      }
    }
    if (!verified) {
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
    r.crc = d.crc;
    r.compressed = r.sourceDataLength = d.consumed;
    r.uncompressed = d.produced;
    r.sourceDataStart = dataStart;
    r.data = DataRange(dataStart, d.consumed);

    // A header agrees when every value it records is the data's.
    auto agrees = [&](const Claims& k) {
      return (!k.crc || *k.crc == d.crc) && (!k.compressed || *k.compressed == d.consumed) &&
             (!k.uncompressed || *k.uncompressed == d.produced);
    };
    const bool centralAgrees = agrees(centralClaims) && centralClaims.compressed.has_value();
    const bool localAgrees = agrees(localClaims);
    if (centralAgrees && localAgrees) {
      r.reason = RepairReason::Sound;
    } else if (centralAgrees) {
      r.reason = RepairReason::LocalWrong;
    } else if (localAgrees && centralClaims.crc == d.crc) {
      r.reason = RepairReason::SizesWrong;
    } else if (localAgrees) {
      r.reason = RepairReason::CentralWrong;
    } else {
      r.reason = RepairReason::SizesWrong;
    }
    auto change = [&](std::string_view field, std::string_view header, const std::optional<std::uint64_t>& before,
                      std::uint64_t after) {
      if (before && *before != after) r.changes.push_back({field, header, *before, after});
    };
    change("crc-32", "central", centralClaims.crc, d.crc);
    change("compressed-size", "central", unknownSizes ? std::optional<std::uint64_t>(Le32(c + 20)) : centralClaims.compressed,
           d.consumed);
    change("uncompressed-size", "central",
           unknownSizes ? std::optional<std::uint64_t>(Le32(c + 24)) : centralClaims.uncompressed, d.produced);
    change("crc-32", "local", localClaims.crc, d.crc);
    change("compressed-size", "local", localClaims.compressed, d.consumed);
    change("uncompressed-size", "local", localClaims.uncompressed, d.produced);
    if (deferred) r.changes.push_back({"flags", "local", Le16(l + 6), r.flags});
    change("local-header-offset", "central", e.values.localOffset, 0);  // filled in once laid out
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
      if (!examined_.insert(*found).second) continue;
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
      if ((plan_.entries.size() & 0xFF) == 0 && !Tick(read_ / 2 + pos / 2)) return;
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
    if (const std::optional<RepairReason> why = Unverifiable(flags, method)) {
      r.reason = *why;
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
    if (deferred) r.changes.push_back({"flags", "local", flags, r.flags});
    if (!deferred && values.compressed != d.consumed) r.changes.push_back({"compressed-size", "local", values.compressed, d.consumed});
    if (!deferred && values.uncompressed != d.produced) {
      r.changes.push_back({"uncompressed-size", "local", values.uncompressed, d.produced});
    }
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
          const Descriptor r{Le32(q), wide ? Le64(q + 4) : Le32(q + 4), wide ? Le64(q + 12) : Le32(q + 8)};
          if (r.crc == crc && r.compressed == length && r.uncompressed == length) return std::pair{length, r};
        }
      }
      crc = crcTable.Add(crc, *p);
    }
    return std::nullopt;
  }

  void Add(RepairEntry&& r) {
    r.action = ActionOf(r.reason);
    plan_.entries.push_back(std::move(r));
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
    std::vector<RepairEntry> sorted;
    sorted.reserve(all.size());
    for (const std::uint32_t i : order) sorted.push_back(std::move(all[i]));
    all = std::move(sorted);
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
      if (m.method != kMethodStored || !m.localExtra.empty()) {
        if (m.method != kMethodStored) {
          m.changes.push_back({"method", "central", m.method, kMethodStored});
          m.changes.push_back({"compressed-size", "central", m.compressed, m.uncompressed});
          m.inflate = true;
          m.sourceMethod = m.method;
          m.method = kMethodStored;
          m.compressed = m.uncompressed;
        }
        if (!m.localExtra.empty()) m.changes.push_back({"extra-length", "local", m.localExtra.size(), 0});
        m.localExtra.clear();
        m.reason = RepairReason::MimetypeStored;
        m.action = RepairAction::Rebuilt;
      }
    }

    std::uint64_t offset = 0;
    for (RepairEntry& e : all) {
      if (!e.Written()) break;
      e.newOffset = offset;
      for (ValueChange& c : e.changes) {
        if (c.field == "local-header-offset") c.after = offset;
      }
      std::erase_if(e.changes, [](const ValueChange& c) { return c.before == c.after; });
      const bool zip64 = e.compressed >= kZip64Marker32 || e.uncompressed >= kZip64Marker32;
      const std::uint64_t header = kLocalHeaderLen + e.name.size() + e.localExtra.size() + (zip64 ? 20 : 0);
      offset = SaturatingAdd(offset, header + e.compressed);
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
  std::set<std::uint64_t> examined_;  // local headers taken or tried already
  std::uint64_t read_ = 0;
  bool stopped_ = false;
};

}  // namespace

RepairPlan PlanRepair(const ByteSource& bytes, const ArchiveLayout& layout, const RepairProgress& progress) {
  return Planner(bytes, layout, progress).Run();
}

std::vector<Finding> AccountAsFindings(const RepairPlan& plan, const NameText& nameText) {
  std::vector<Finding> out;
  out.reserve(plan.entries.size() + 1);
  if (!plan.missingParts.empty()) {
    Finding f;
    f.code = "package-will-not-open";
    f.severity = Severity::Error;
    std::string parts;
    for (const std::string& p : plan.missingParts) parts += (parts.empty() ? "" : "\n") + p;
    f.values = {{"parts", parts}};
    out.push_back(std::move(f));
  }
  for (const RepairEntry& e : plan.entries) {
    Finding f;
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
    // One change a line: "header field before after", numbers in decimal.
    std::string changes;
    for (const ValueChange& c : e.changes) {
      if (!changes.empty()) changes += '\n';
      changes += c.header;
      changes += ' ';
      changes += c.field;
      changes += ' ' + std::to_string(c.before) + ' ' + std::to_string(c.after);
    }
    if (!changes.empty()) f.values.push_back({"changes", std::move(changes)});
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace zindrel
