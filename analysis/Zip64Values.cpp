/*
 * Works out the numbers to use from end records, central entries and local headers: the classic
 * field is read first and replaced only when it holds its ZIP64 mark and a ZIP64 record or block
 * supplies the value. ReadDirectoryValues steps back from the end record to the locator and from
 * there to the ZIP64 end record, while the entry functions look for their block with
 * FindExtraBlock. A marked field with no ZIP64 value keeps the mark, and the flags beside the
 * numbers tell the two cases apart.
 */
#include "analysis/Zip64Values.h"

#include <algorithm>
#include <array>

namespace zindrel {

namespace {

// A comment length has no ZIP64 counterpart; no value equals this mark.
constexpr std::uint64_t kNoMark = UINT64_MAX;

bool HasSignature(std::span<const std::uint8_t> b, const std::array<std::uint8_t, 4>& sig) {
  return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin());
}

}  // namespace

std::optional<std::span<const std::uint8_t>> FindExtraBlock(std::span<const std::uint8_t> extra,
                                                            std::uint16_t id) {
  std::size_t at = 0;
  // at never passes extra.size(), since each length is checked before the step, so the
  // subtractions cannot wrap. One to three bytes left at the end are too few for an id and a
  // length and are ignored.
  while (extra.size() - at >= 4) {
    const std::uint16_t blockId = Le16(extra.data() + at);
    const std::size_t len = Le16(extra.data() + at + 2);
    const std::size_t body = at + 4;
    // A block that claims more than the field holds ends the walk: what
    // follows it is not where it says.
    if (len > extra.size() - body) return std::nullopt;
    // The first block with the id wins. One of length 0 gives an empty span, which is not the same
    // as nullopt.
    if (blockId == id) return extra.subspan(body, len);
    at = body + len;
  }
  return std::nullopt;
}

std::uint64_t DirectoryValues::DirectoryBound() const {
  std::uint64_t bound = endAt;
  // The lookup state guards both offsets: they are 0 until found, and a minimum taken with them
  // would pull the bound down to 0.
  if (zip64Lookup != Zip64Lookup::None) bound = std::min(bound, locatorAt);
  if (zip64Lookup == Zip64Lookup::Followed) bound = std::min(bound, zip64At);
  return bound;
}

DirectoryValues ReadDirectoryValues(const ByteSource& bytes, std::uint64_t endAt) {
  DirectoryValues d;
  d.endAt = endAt;
  // Zero-filled so that a cut-off record can still be decoded whole; endAvailable then tells
  // stored zeros from missing bytes.
  std::array<std::uint8_t, kEndRecordLen> raw{};
  const std::uint64_t size = bytes.Size();
  if (endAt < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kEndRecordLen, size - endAt));
    d.endAvailable = bytes.ReadAt(endAt, std::span(raw.data(), want));
  }
  d.record = EndOfCentralDirectory::Decode(raw.data());
  const EndOfCentralDirectory& r = d.record;

  // Judges each field by itself. With 14 bytes available, totalEntries ends at 12 and is present,
  // while centralSize would end at 16 and is not. An absent field is never saturated, so take
  // below leaves it alone.
  auto classic = [&](TakenValue& t, std::size_t at, std::size_t width, std::uint64_t value, std::uint64_t mark) {
    t.first = endAt + at;
    t.last = endAt + at + width - 1;
    t.present = at + width <= d.endAvailable;
    t.value = t.present ? value : 0;
    t.saturated = t.present && value == mark;
  };
  classic(d.thisDisk, 4, 2, r.thisDisk, kZip64Marker16);
  classic(d.startDisk, 6, 2, r.centralStartDisk, kZip64Marker16);
  classic(d.entriesOnDisk, 8, 2, r.entriesOnThisDisk, kZip64Marker16);
  classic(d.totalEntries, 10, 2, r.totalEntries, kZip64Marker16);
  classic(d.centralSize, 12, 4, r.centralSize, kZip64Marker32);
  classic(d.centralOffset, 16, 4, r.centralOffset, kZip64Marker32);
  classic(d.commentLength, 20, 2, r.commentLength, kNoMark);

  // Keeps the subtraction below from wrapping when the end record lies too near the start of the
  // file to have a locator before it.
  if (endAt < kZip64LocatorLen) return d;
  std::array<std::uint8_t, kZip64LocatorLen> loc;
  if (!ReadExact(bytes, endAt - kZip64LocatorLen, loc) || !HasSignature(loc, kZip64LocatorSignature)) return d;
  d.locatorAt = endAt - kZip64LocatorLen;
  d.locator = Zip64Locator::Decode(loc.data());
  d.locatorTarget = d.locator.zip64EndOffset;
  d.zip64Lookup = Zip64Lookup::Dangling;

  // Bytes put in front of the archive move the record with everything
  // else, and then it sits right before the locator, not where it says.
  std::array<std::uint8_t, kZip64EndLen> rec;
  // A locator at 1000 gives 944 as the second place to look. With under 56 bytes before the
  // locator, the recorded target simply stands in twice.
  const std::uint64_t before = d.locatorAt >= kZip64EndLen ? d.locatorAt - kZip64EndLen : d.locatorTarget;
  // The recorded target is tried first, so it wins when both places hold a ZIP64 end record.
  for (const std::uint64_t at : {d.locatorTarget, before}) {
    if (ReadExact(bytes, at, rec) && HasSignature(rec, kZip64EndSignature)) {
      d.zip64Lookup = Zip64Lookup::Followed;
      d.zip64At = at;
      break;
    }
  }
  if (d.zip64Lookup != Zip64Lookup::Followed) return d;
  d.zip64 = Zip64EndOfCentralDirectory::Decode(rec.data());
  // The stored size leaves out the first 12 bytes, so 44 means 56 in all. A smaller one is raised
  // to the part already read, and a huge one saturates rather than wrapping to a short length.
  d.zip64Length = std::max<std::uint64_t>(kZip64EndLen, SaturatingAdd(12, d.zip64.recordSize));

  // Moves the value and its byte range together, so first and last point at the bytes really used.
  // saturated stays set, which leaves the classic mark visible beside fromZip64.
  auto take = [&](TakenValue& t, std::size_t at, std::size_t width, std::uint64_t value) {
    if (!t.saturated) return;
    t.value = value;
    t.first = d.zip64At + at;
    t.last = d.zip64At + at + width - 1;
    t.fromZip64 = true;
  };
  take(d.thisDisk, 16, 4, d.zip64.thisDisk);
  take(d.startDisk, 20, 4, d.zip64.centralStartDisk);
  take(d.entriesOnDisk, 24, 8, d.zip64.entriesOnThisDisk);
  take(d.totalEntries, 32, 8, d.zip64.totalEntries);
  take(d.centralSize, 40, 8, d.zip64.centralSize);
  take(d.centralOffset, 48, 8, d.zip64.centralOffset);
  return d;
}

EntryValues CentralEntryValues(const std::uint8_t* fixed, std::span<const std::uint8_t> extra) {
  EntryValues v;
  v.uncompressed = Le32(fixed + 24);
  v.compressed = Le32(fixed + 20);
  v.localOffset = Le32(fixed + 42);
  v.disk = Le16(fixed + 34);
  if (v.uncompressed == kZip64Marker32) v.saturated |= EntryValues::kUncompressed;
  if (v.compressed == kZip64Marker32) v.saturated |= EntryValues::kCompressed;
  if (v.localOffset == kZip64Marker32) v.saturated |= EntryValues::kLocalOffset;
  if (v.disk == kZip64Marker16) v.saturated |= EntryValues::kDisk;
  if (v.saturated == 0) return v;

  const auto block = FindExtraBlock(extra, kZip64ExtraId);
  if (!block) return v;
  std::size_t at = 0;
  // at advances only past values taken, because the block is packed. With just compressed and
  // localOffset saturated, they come from bytes 0 to 7 and 8 to 15. A value the block is too short
  // for keeps its mark.
  auto take = [&](EntryValues::Field field, std::size_t width, auto& out) {
    if ((v.saturated & field) == 0 || block->size() - at < width) return;
    out = width == 8 ? Le64(block->data() + at) : Le32(block->data() + at);
    v.fromZip64 |= field;
    at += width;
  };
  take(EntryValues::kUncompressed, 8, v.uncompressed);
  take(EntryValues::kCompressed, 8, v.compressed);
  take(EntryValues::kLocalOffset, 8, v.localOffset);
  take(EntryValues::kDisk, 4, v.disk);
  return v;
}

EntryValues CentralEntryValues(const ByteSource& bytes, const ResultRow& central) {
  const std::uint8_t* f = central.fixed().data();
  const bool any = Le32(f + 20) == kZip64Marker32 || Le32(f + 24) == kZip64Marker32 ||
                   Le32(f + 42) == kZip64Marker32 || Le16(f + 34) == kZip64Marker16;
  if (!any) return CentralEntryValues(f, {});
  const std::uint64_t extraAt = central.start() + kCentralHeaderLen + Le16(f + 28);
  // The result holds numbers only, so nothing in it refers to the extra bytes once they are gone.
  return CentralEntryValues(f, ReadUpTo(bytes, extraAt, Le16(f + 30)));
}

LocalValues LocalEntryValues(const std::uint8_t* fixed, std::span<const std::uint8_t> extra) {
  LocalValues v;
  v.compressed = Le32(fixed + 18);
  v.uncompressed = Le32(fixed + 22);
  const auto block = FindExtraBlock(extra, kZip64ExtraId);
  if (!block) return v;
  v.zip64Block = true;
  if (v.uncompressed == kZip64Marker32 && block->size() >= 8) {
    v.uncompressed = Le64(block->data());
    v.uncompressedFromZip64 = true;
  }
  // Unlike in the central block, the position is fixed: compressed is read at 8 even when
  // uncompressed is not saturated, so an 8-byte block cannot supply it.
  if (v.compressed == kZip64Marker32 && block->size() >= 16) {
    v.compressed = Le64(block->data() + 8);
    v.compressedFromZip64 = true;
  }
  return v;
}

LocalValues LocalEntryValues(const ByteSource& bytes, const ResultRow& local) {
  const std::uint8_t* f = local.fixed().data();
  const std::uint16_t extraLen = Le16(f + 28);
  // Only the length decides whether to read, not the sizes, because zip64Block must be set even
  // when neither size is saturated.
  if (extraLen == 0) return LocalEntryValues(f, {});
  return LocalEntryValues(f, ReadUpTo(bytes, local.start() + kLocalHeaderLen + Le16(f + 26), extraLen));
}

}  // namespace zindrel
