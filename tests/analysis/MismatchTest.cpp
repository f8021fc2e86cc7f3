// A local header that disagrees with its central header: which cells are
// marked, and what the data-descriptor flag excuses.
#include <gtest/gtest.h>

#include <functional>

#include "analysis/Mismatch.h"
#include "analysis/RowBuilders.h"
#include "support/ScanResults.h"
#include "support/ZipWriter.h"

namespace zindrel {
namespace {

using test::LocalHeader;
using test::ZipWriter;

struct PairCase {
  const char* what;
  std::function<void(LocalHeader&)> local;  // edits the local header only
  std::vector<int> cells;                   // the cells expected marked
  std::uint16_t flags = 0;                  // both headers
};

// One entry, its local header edited after its central header was made
// from it, scanned as the list would scan it.
std::uint32_t MarksOf(const PairCase& c) {
  LocalHeader l;
  l.name = "word/document.xml";
  l.data = test::BytesOf("<w:document/>");
  l.versionNeeded = 20;
  l.flags = c.flags;
  l.method = 8;
  l.time = 0x6B3C;
  l.date = 0x5A8F;
  l.crc = 0x1234ABCD;
  const auto central = ZipWriter::CentralFor(l, 0);
  c.local(l);
  ZipWriter w;
  w.Local(l);
  w.Central(central);
  w.End();
  const MemoryByteSource bytes(w.bytes());
  const CentralStep cs = BuildCentralRow(bytes, w.centralAt(0), 1);
  const LocalStep ls = BuildLocalRow(bytes, 0);
  EXPECT_EQ(cs.status, DecodeStatus::Row);
  EXPECT_EQ(ls.status, DecodeStatus::Row);
  return LocalMismatches(cs.row, ls.row);
}

std::uint32_t Bits(const std::vector<int>& cells) {
  std::uint32_t b = 0;
  for (int c : cells) b |= 1u << c;
  return b;
}

TEST(LocalMismatches, EachFieldOnItsOwnAndTheDescriptorFlag) {
  const PairCase cases[] = {
      {"equal", [](LocalHeader&) {}, {}},
      {"version needed", [](LocalHeader& l) { l.versionNeeded = 45; }, {4}},
      {"flag", [](LocalHeader& l) { l.flags = 1u << 11; }, {5}},
      {"method", [](LocalHeader& l) { l.method = 0; }, {6}},
      {"time", [](LocalHeader& l) { l.time ^= 1; }, {7}},
      {"date", [](LocalHeader& l) { l.date ^= 0x100; }, {8}},
      {"CRC-32", [](LocalHeader& l) { l.crc = 0x1234ABCE; }, {9}},
      {"compressed size", [](LocalHeader& l) { l.compressedSize = 99; }, {10}},
      {"uncompressed size", [](LocalHeader& l) { l.uncompressedSize = 99; }, {11}},
      // The stored length and the name: a longer name changes both.
      {"name length only", [](LocalHeader& l) { l.nameLength = 16; }, {12, 19}},
      {"name bytes, same length", [](LocalHeader& l) { l.name = "word/Document.xml"; }, {19}},
      {"zeros without the flag", [](LocalHeader& l) { l.crc = 0, l.compressedSize = 0, l.uncompressedSize = 0; },
       {9, 10, 11}},
      {"several at once", [](LocalHeader& l) { l.method = 0, l.crc = 1, l.name = "x"; }, {6, 9, 12, 19}},
      // The ZIP64 mark for sizes kept in the extra block; the CRC-32 has none.
      {"sizes kept in ZIP64", [](LocalHeader& l) { l.compressedSize = l.uncompressedSize = 0xFFFFFFFF; }, {}},
      {"a CRC-32 of all ones is a value", [](LocalHeader& l) { l.crc = 0xFFFFFFFF; }, {9}},
  };
  for (const PairCase& c : cases) EXPECT_EQ(MarksOf(c), Bits(c.cells)) << c.what;

  // With flag bit 3 the values follow the data: zeros in the local header are
  // what the format prescribes. Values that are there must still agree.
  const PairCase deferred[] = {
      {"bit 3, zeros", [](LocalHeader& l) { l.crc = 0, l.compressedSize = 0, l.uncompressedSize = 0; }, {}, 8},
      {"bit 3, only the CRC-32 zero", [](LocalHeader& l) { l.crc = 0; }, {}, 8},
      {"bit 3, values that differ", [](LocalHeader& l) { l.crc = 7, l.compressedSize = 3, l.uncompressedSize = 4; },
       {9, 10, 11}, 8},
      {"bit 3 does not excuse the time", [](LocalHeader& l) { l.time = 0; }, {7}, 8},
  };
  for (const PairCase& c : deferred) EXPECT_EQ(MarksOf(c), Bits(c.cells)) << c.what;
}

TEST(LocalMismatches, TheScanMarksTheLocalRowOnly) {
  LocalHeader l;
  l.name = "a.xml";
  l.data = test::BytesOf("1234");
  const auto central = ZipWriter::CentralFor(l, 0);
  l.crc = 42;
  ZipWriter w;
  w.Local(l);
  w.Central(central);
  w.End();
  const std::vector<ResultRow> rows = test::ScanRows(w.bytes());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].mismatches(), 0u);
  EXPECT_EQ(rows[1].mismatches(), 1u << 9);
}

TEST(LocalMismatches, EveryComparedCellSurvivesTheCompactRow) {
  ResultRow row;
  for (int cell : kComparedCells) {
    row.setMismatches(1u << cell);
    EXPECT_EQ(row.mismatches(), 1u << cell) << cell;
  }
  row.setMismatches(Bits({4, 5, 6, 7, 8, 9, 10, 11, 12, 19}));
  EXPECT_EQ(row.mismatches(), Bits({4, 5, 6, 7, 8, 9, 10, 11, 12, 19}));
}

}  // namespace
}  // namespace zindrel
