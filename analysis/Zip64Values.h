// The numbers a reader finds things with, once ZIP64 is followed.
//
// A classic field that holds its ZIP64 mark (0xFFFF for a count or a disk
// number, 0xFFFFFFFF for a size or an offset) says "the value is in a ZIP64
// record". Where that record is there and holds it, the value is taken from
// it. A classic field that is not saturated is used as it is, even beside a
// ZIP64 record: readers differ there, and the check says so.
//
// Cells keep the bytes as stored. These values are what the walk, the
// check, verification, the field decoder and extraction use to find
// records, computed here and nowhere else.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "analysis/ByteSource.h"
#include "analysis/ResultRow.h"
#include "analysis/ZipRecords.h"

namespace zindrel {

// One number of the end records as a reader takes it.
struct TakenValue {
  std::uint64_t value = 0;
  // The bytes it was read from, inclusive: in the end record, or in the
  // ZIP64 end record when that gave it. Inside the file when present.
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  // False when the field's bytes lie past the end of the file: the value
  // is then unknown, not 0.
  bool present = false;
  bool saturated = false;  // the classic field holds the ZIP64 mark
  bool fromZip64 = false;  // and the ZIP64 end record gave the value
};

enum class Zip64Lookup : std::uint8_t {
  None,      // no locator right before the end record
  Followed,  // the locator, and a ZIP64 end record where it points
  Dangling,  // a locator, but no ZIP64 end record where it points
};

struct DirectoryValues {
  std::uint64_t endAt = 0;
  // How many of the end record's 22 bytes the file holds; fewer when the
  // file was cut off inside it.
  std::size_t endAvailable = 0;
  EndOfCentralDirectory record;  // as stored; a field past the end reads 0

  Zip64Lookup zip64Lookup = Zip64Lookup::None;
  std::uint64_t locatorAt = 0;      // unless None
  std::uint64_t locatorTarget = 0;  // unless None: the offset the locator records
  Zip64Locator locator;             // unless None: as stored
  std::uint64_t zip64At = 0;        // Followed: where the ZIP64 end record is
  std::uint64_t zip64Length = 0;    // Followed: its fixed part and extensible data
  Zip64EndOfCentralDirectory zip64; // Followed: as stored

  TakenValue thisDisk, startDisk, entriesOnDisk, totalEntries, centralSize, centralOffset, commentLength;

  bool EndTruncated() const { return endAvailable < kEndRecordLen; }
  // A walk needs both where the directory starts and how many entries it has.
  bool Walkable() const { return totalEntries.present && centralOffset.present; }
  // Where the directory must end: at the ZIP64 end record when followed,
  // else at the locator when there is one, else at the end record.
  std::uint64_t DirectoryBound() const;
};

// The end record at endAt (as FindEndRecord gives it) and the ZIP64 records
// its locator leads to. A locator is looked for right before the end
// record; the ZIP64 end record where the locator says, or, when bytes were
// put in front of the archive and moved it, right before the locator.
DirectoryValues ReadDirectoryValues(const ByteSource& bytes, std::uint64_t endAt);

// A central entry's sizes, local-header offset and start disk as taken.
struct EntryValues {
  enum Field : std::uint8_t { kUncompressed = 1, kCompressed = 2, kLocalOffset = 4, kDisk = 8 };
  std::uint64_t uncompressed = 0;
  std::uint64_t compressed = 0;
  std::uint64_t localOffset = 0;
  std::uint32_t disk = 0;
  std::uint8_t saturated = 0;  // Field bits whose classic value is the ZIP64 mark
  std::uint8_t fromZip64 = 0;  // those of them the entry's ZIP64 block gave
  // Saturated with no value to take: the classic mark is all there is.
  std::uint8_t Unexplained() const { return static_cast<std::uint8_t>(saturated & ~fromZip64); }
};

// fixed: the central header's 46 bytes; extra: its extra field, or as much
// of it as the file holds. The ZIP64 block carries only the saturated
// fields, in the order uncompressed, compressed, offset, disk.
EntryValues CentralEntryValues(const std::uint8_t* fixed, std::span<const std::uint8_t> extra);
// The same, reading the extra field only when a field is saturated.
EntryValues CentralEntryValues(const ByteSource& bytes, const ResultRow& central);

// A local header's sizes as taken. Its ZIP64 block, when it has one, holds
// both sizes, uncompressed first, whichever of its own fields is saturated.
struct LocalValues {
  std::uint64_t compressed = 0;    // the data's length, as the walk and the list take it
  std::uint64_t uncompressed = 0;
  bool zip64Block = false;         // the header has a ZIP64 block
  bool compressedFromZip64 = false;
  bool uncompressedFromZip64 = false;
};

// fixed: the local header's 30 bytes; extra: its extra field, or as much of
// it as the file holds.
LocalValues LocalEntryValues(const std::uint8_t* fixed, std::span<const std::uint8_t> extra);
LocalValues LocalEntryValues(const ByteSource& bytes, const ResultRow& local);

// The data of the extra block with this id, if the extra field holds one
// whose declared size fits in it.
std::optional<std::span<const std::uint8_t>> FindExtraBlock(std::span<const std::uint8_t> extra,
                                                            std::uint16_t id);

// a + b, or the largest offset there is when that would wrap: offsets from
// a hostile file may sit anywhere in 64 bits.
constexpr std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace zindrel
