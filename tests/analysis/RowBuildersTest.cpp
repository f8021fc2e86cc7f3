// Decoding one central or local header into a result row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "analysis/ByteSource.h"
#include "analysis/ResultRow.h"
#include "analysis/RowBuilders.h"
#include "support/ZipWriter.h"
#include "text/ScanText.h"

namespace zindrel {
namespace {

using test::Bytes;
using test::HexBytes;

void CopyInto(Bytes& buf, std::size_t at, const Bytes& what) {
  ASSERT_LE(at + what.size(), buf.size());
  std::memcpy(buf.data() + at, what.data(), what.size());
}

// All 23 texts of a row: the caption, then the 22 cells.
std::vector<std::string> Texts(const ResultRow& row) {
  std::vector<std::string> t{row.Caption()};
  for (int k = 0; k < ResultRow::kCellCount; ++k) t.push_back(row.Cell(k));
  return t;
}

// A made-up document: a local header at 612 for word/document.xml with 4
// extra bytes and 287 bytes of data, and its central header at 960.
class WorkedExample : public ::testing::Test {
 protected:
  void SetUp() override {
    buf_.assign(1023, 0);
    const Bytes name = test::BytesOf("word/document.xml");
    CopyInto(buf_, 960,
             HexBytes("50 4B 01 02, 2D 00, 14 00, 06 00, 08 00, 3C 5A, 21 4A, 4D 3C 2B 1A,"
                      "1F 01 00 00, 89 03 00 00, 11 00, 00 00, 00 00, 00 00, 01 00,"
                      "20 00 00 00, 64 02 00 00"));
    CopyInto(buf_, 960 + 46, name);
    CopyInto(buf_, 612,
             HexBytes("50 4B 03 04, 14 00, 06 00, 08 00, 3C 5A, 21 4A, 4D 3C 2B 1A,"
                      "1F 01 00 00, 89 03 00 00, 11 00, 04 00"));
    CopyInto(buf_, 612 + 30, name);
    CopyInto(buf_, 612 + 30 + 17, Bytes(4, 0xEE));
    CopyInto(buf_, 612 + 30 + 17 + 4, Bytes(287, 0xAA));
  }
  Bytes buf_;
};

TEST_F(WorkedExample, BothRowsReadAsTheListShowsThem) {
  struct Column {
    std::string_view header, central, local;
  };
  const Column kColumns[] = {
      {"SN", "3", ""},
      {"类型", "504B0102", "504B0304"},
      {"StartOFF", "960", "612"},
      {"EndOff", "1022", "949"},
      {"压缩PK-Ver", "45", ""},
      {"解压PK-Ver", "20", "20"},
      {"全局位标识", "6", "6"},
      {"压缩方式", "8", "8"},
      {"最后修改时间", "3C5A", "3C5A"},
      {"最后修改日期", "214A", "214A"},
      {"CRC32校验", "4D3C2B1A", "4D3C2B1A"},
      {"压缩后尺寸", "287", "287"},
      {"原始尺寸", "905", "905"},
      {"文件名长度", "17", "17"},
      {"扩展记录长度", "0", "4"},
      {"文件注释长度", "0", ""},
      {"磁盘开始号", "0", ""},
      {"内部文件属性", "1", ""},
      {"外部文件属性", "32", ""},
      {"Head偏移值 ", "612", ""},
      {"文件名", "word/document.xml", "word/document.xml"},
      {"文件注释", "", ""},
      {"扩展字段", "", ""},
  };
  static_assert(std::size(kColumns) == kColumnNames.size());

  const MemoryByteSource src(buf_);
  const CentralStep central = BuildCentralRow(src, 960, 3);
  ASSERT_EQ(central.status, DecodeStatus::Row);
  EXPECT_EQ(central.nextOffset, 1023u);
  EXPECT_EQ(central.localHeaderOffset, 612u);

  const LocalStep local = BuildLocalRow(src, central.localHeaderOffset);
  ASSERT_EQ(local.status, DecodeStatus::Row);

  const std::vector<std::string> c = Texts(central.row);
  const std::vector<std::string> l = Texts(local.row);
  for (std::size_t col = 0; col < std::size(kColumns); ++col) {
    SCOPED_TRACE(kColumns[col].header);
    EXPECT_EQ(text::ColumnCaption(text::Language::Zh, col), kColumns[col].header);
    EXPECT_EQ(c[col], kColumns[col].central);
    EXPECT_EQ(l[col], kColumns[col].local);
  }
  EXPECT_EQ(central.row.kind(), ResultRow::Kind::Central);
  EXPECT_EQ(local.row.kind(), ResultRow::Kind::Local);
  EXPECT_EQ(central.row.serial(), 3u);
  EXPECT_EQ(central.row.end(), 1022u);
  EXPECT_EQ(local.row.end(), 949u);
}

// A central header whose signature is off by one byte is not a header, but
// the walk must still step over it by the lengths its 46 bytes declare.
TEST(BuildCentralRow, WrongSignatureStillGivesNextOffset) {
  const struct {
    int index;
    std::uint8_t value;
  } kCorruptions[] = {{0, 0x51}, {1, 0x4C}, {2, 0x02}, {3, 0x03}, {3, 0x01}, {0, 0x00}};
  for (const auto& cut : kCorruptions) {
    SCOPED_TRACE(testing::Message() << "byte " << cut.index << " = " << int{cut.value});
    test::ZipWriter w;
    w.Zeros(7);
    test::CentralHeader h;
    h.signature[cut.index] = cut.value;
    h.name = "abcde";
    h.extra = Bytes(7, 1);
    h.comment = Bytes(11, 2);
    const std::uint64_t at = w.Central(h);
    const MemoryByteSource src(w.bytes());
    const CentralStep step = BuildCentralRow(src, at, 1);
    EXPECT_EQ(step.status, DecodeStatus::NotAHeader);
    EXPECT_EQ(step.nextOffset, at + 46 + 5 + 7 + 11);
  }
}

// The signature is looked at before the name, so a mismatching record with a
// name length past the end is "not a header", not "unreadable".
TEST(BuildCentralRow, SignatureIsCheckedBeforeTheName) {
  test::ZipWriter w;
  test::CentralHeader h;
  h.signature = {0x50, 0x4B, 0x01, 0x03};
  h.nameLength = 500;
  w.Central(h);
  const MemoryByteSource src(w.bytes());
  const CentralStep step = BuildCentralRow(src, 0, 1);
  EXPECT_EQ(step.status, DecodeStatus::NotAHeader);
  EXPECT_EQ(step.nextOffset, 46u + 500u);
}

TEST(BuildLocalRow, WrongSignatureIsNotAHeader) {
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    test::LocalHeader h;
    h.signature[i] ^= 0x10;
    h.name = "x";
    test::ZipWriter w;
    w.Local(h);
    const MemoryByteSource src(w.bytes());
    EXPECT_EQ(BuildLocalRow(src, 0).status, DecodeStatus::NotAHeader);
  }
  // The central signature at a local header's place is not a local header.
  test::ZipWriter w;
  w.Central({});
  const MemoryByteSource src(w.bytes());
  EXPECT_EQ(BuildLocalRow(src, 0).status, DecodeStatus::NotAHeader);
}

TEST(BuildRows, EmptyNameGivesEmptyCellAndShortestEnd) {
  test::ZipWriter w;
  test::LocalHeader l;
  l.extra = Bytes(3, 9);
  l.data = Bytes(5, 7);
  w.Local(l);  // 30 + 0 + 3 + 5 bytes at 0
  test::CentralHeader c;
  c.extra = Bytes(2, 0);
  c.comment = Bytes(4, 0);
  const std::uint64_t at = w.Central(c);
  const MemoryByteSource src(w.bytes());

  const CentralStep central = BuildCentralRow(src, at, 1);
  ASSERT_EQ(central.status, DecodeStatus::Row);
  EXPECT_EQ(central.row.Cell(ResultRow::kNameCell), "");
  EXPECT_EQ(central.row.Cell(12), "0");
  EXPECT_EQ(central.row.Cell(ResultRow::kEndCell), std::to_string(at + 45 + 2 + 4));
  EXPECT_EQ(central.nextOffset, at + 46 + 2 + 4);

  const LocalStep local = BuildLocalRow(src, 0);
  ASSERT_EQ(local.status, DecodeStatus::Row);
  EXPECT_EQ(local.row.Cell(ResultRow::kNameCell), "");
  EXPECT_EQ(local.row.Cell(ResultRow::kEndCell), std::to_string(29 + 3 + 5));
}

TEST(BuildRows, ZeroByteInNameIsKeptWithEverythingAfterIt) {
  const std::string name("ab\0cd\0", 6);
  test::LocalHeader l;
  l.name = name;
  test::ZipWriter w;
  w.Local(l);
  const std::uint64_t at = w.Central(test::ZipWriter::CentralFor(l, 0));
  const MemoryByteSource src(w.bytes());

  const CentralStep central = BuildCentralRow(src, at, 1);
  ASSERT_EQ(central.status, DecodeStatus::Row);
  EXPECT_EQ(central.row.Cell(ResultRow::kNameCell), name);
  EXPECT_EQ(central.row.name().size(), 6u);
  EXPECT_EQ(central.row.Cell(12), "6");

  const LocalStep local = BuildLocalRow(src, 0);
  ASSERT_EQ(local.status, DecodeStatus::Row);
  EXPECT_EQ(local.row.Cell(ResultRow::kNameCell), name);
}

// Every field at its largest: 16-bit fields read 65535, 32-bit ones
// 4294967295, never negative; hex cells read all F.
TEST(BuildRows, AllOnesFieldsRenderUnsigned) {
  test::ZipWriter w;
  test::CentralHeader c;
  c.versionMadeBy = c.versionNeeded = c.flags = c.method = c.time = c.date = 0xFFFF;
  c.crc = c.compressedSize = c.uncompressedSize = 0xFFFFFFFF;
  c.name = std::string(0xFFFF, 'n');
  c.extraLength = 0xFFFF;  // counted, never read: the bytes need not exist
  c.commentLength = 0xFFFF;
  c.diskNumberStart = c.internalAttributes = 0xFFFF;
  c.externalAttributes = c.localHeaderOffset = 0xFFFFFFFF;
  const std::uint64_t cAt = w.Central(c);
  test::LocalHeader l;
  l.versionNeeded = l.flags = l.method = l.time = l.date = 0xFFFF;
  l.crc = 0xFFFFFFFF;
  l.compressedSize = l.uncompressedSize = 0xFFFFFFFF;
  l.name = "L";
  l.extraLength = 0xFFFF;
  const std::uint64_t lAt = w.Local(l);
  const MemoryByteSource src(w.bytes());

  // The serial counts entries, and an end record counts at most 65,535.
  const CentralStep central = BuildCentralRow(src, cAt, 65535u);
  ASSERT_EQ(central.status, DecodeStatus::Row);
  const std::vector<std::string> cExpected = {
      "65535",      "504B0102",   "0",          std::to_string(46 + 3 * 65535 - 1),
      "65535",      "65535",      "65535",      "65535",
      "FFFF",       "FFFF",       "FFFFFFFF",   "4294967295",
      "4294967295", "65535",      "65535",      "65535",
      "65535",      "65535",      "4294967295", "4294967295",
      c.name,       "",           ""};
  EXPECT_EQ(Texts(central.row), cExpected);
  EXPECT_EQ(central.localHeaderOffset, 4294967295u);

  const LocalStep local = BuildLocalRow(src, lAt);
  ASSERT_EQ(local.status, DecodeStatus::Row);
  const std::vector<std::string> lExpected = {
      "",           "504B0304", std::to_string(lAt), std::to_string(lAt + 30 + 1 + 4294967295ull + 65535 - 1),
      "",           "65535",    "65535",             "65535",
      "FFFF",       "FFFF",     "FFFFFFFF",          "4294967295",
      "4294967295", "1",        "65535",             "",
      "",           "",         "",                  "",
      "L",          "",         ""};
  EXPECT_EQ(Texts(local.row), lExpected);
}

// Hex cells are two upper-case digits per byte in file order, leading
// zeros kept.
TEST(BuildRows, HexCellsKeepLeadingZerosAndFileOrder) {
  const struct {
    std::uint16_t time, date;
    std::uint32_t crc;
    std::string_view timeText, dateText, crcText;
  } kCases[] = {
      {0x0A00, 0x000A, 0x0A000100, "000A", "0A00", "0001000A"},
      {0x5A3C, 0x4A21, 0x1A2B3C4D, "3C5A", "214A", "4D3C2B1A"},
      {0x0000, 0xABCD, 0xFEDCBA09, "0000", "CDAB", "09BADCFE"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.crcText);
    test::LocalHeader l;
    l.time = c.time;
    l.date = c.date;
    l.crc = c.crc;
    test::ZipWriter w;
    w.Local(l);
    test::CentralHeader ch = test::ZipWriter::CentralFor(l, 0);
    const std::uint64_t at = w.Central(ch);
    const MemoryByteSource src(w.bytes());
    const ResultRow cr = BuildCentralRow(src, at, 1).row;
    const ResultRow lr = BuildLocalRow(src, 0).row;
    for (const ResultRow* r : {&cr, &lr}) {
      EXPECT_EQ(r->Cell(7), c.timeText);
      EXPECT_EQ(r->Cell(8), c.dateText);
      EXPECT_EQ(r->Cell(9), c.crcText);
    }
  }
}

// The end offset is a 64-bit sum: 100 + 30 + 0 + 4294967295 + 0 - 1.
TEST(BuildLocalRow, EndOffsetAboveFourGigabytesShownInFull) {
  test::ZipWriter w;
  w.Zeros(100);
  test::LocalHeader l;
  l.compressedSize = 0xFFFFFFFF;
  w.Local(l);
  const MemoryByteSource src(w.bytes());
  const LocalStep step = BuildLocalRow(src, 100);
  ASSERT_EQ(step.status, DecodeStatus::Row);
  EXPECT_EQ(step.row.Cell(ResultRow::kEndCell), "4294967424");
  EXPECT_EQ(step.row.end(), 4294967424ull);
}

// The entry's data is never read, so a local row may end far past the bytes.
TEST(BuildLocalRow, EndBeyondTheBufferIsNotAFailure) {
  test::ZipWriter w;
  test::LocalHeader l;
  l.name = "big.bin";
  l.compressedSize = 1000000;
  w.Local(l);
  ASSERT_EQ(w.size(), 37u);
  const MemoryByteSource src(w.bytes());
  const LocalStep step = BuildLocalRow(src, 0);
  ASSERT_EQ(step.status, DecodeStatus::Row);
  EXPECT_EQ(step.row.Cell(ResultRow::kEndCell), "1000036");
}

// Where a record starts relative to the end of the bytes decides whether it
// can be read at all: the fixed part and then the name must fit.
TEST(BuildRows, FixedPartAndNameMustFitInTheBytes) {
  const struct {
    const char* what;
    bool central;
    std::size_t bytesAfterStart;  // the buffer ends this many bytes after the record's start
    std::uint16_t nameLength;
    DecodeStatus expected;
  } kCases[] = {
      {"central 45 before the end", true, 45, 0, DecodeStatus::Unreadable},
      {"central 46 before the end", true, 46, 0, DecodeStatus::Row},
      {"central name one short", true, 46 + 9, 10, DecodeStatus::Unreadable},
      {"central name just fits", true, 46 + 10, 10, DecodeStatus::Row},
      {"central at the very end", true, 0, 0, DecodeStatus::Unreadable},
      {"local 29 before the end", false, 29, 0, DecodeStatus::Unreadable},
      {"local 30 before the end", false, 30, 0, DecodeStatus::Row},
      {"local name one short", false, 30 + 9, 10, DecodeStatus::Unreadable},
      {"local name just fits", false, 30 + 10, 10, DecodeStatus::Row},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    test::ZipWriter w;
    w.Zeros(50);
    if (c.central) {
      test::CentralHeader h;
      h.name = std::string(c.nameLength, 'x');
      w.Central(h);
    } else {
      test::LocalHeader h;
      h.name = std::string(c.nameLength, 'x');
      w.Local(h);
    }
    Bytes b = w.bytes();
    b.resize(50 + c.bytesAfterStart);
    const MemoryByteSource src(b);
    const DecodeStatus got =
        c.central ? BuildCentralRow(src, 50, 1).status : BuildLocalRow(src, 50).status;
    EXPECT_EQ(got, c.expected);
  }
}

// Offsets from a corrupt directory can be anything up to 2^64 - 1; asking
// there must give "unreadable", never a wrapped-around read.
TEST(BuildRows, OffsetsFarPastTheEndAreUnreadable) {
  const Bytes b = test::SimpleArchive({{"a", "1"}}).bytes();
  const MemoryByteSource src(b);
  for (std::uint64_t off : {std::uint64_t{b.size()}, std::uint64_t{0xFFFFFFFF},
                            UINT64_MAX - 10, UINT64_MAX}) {
    SCOPED_TRACE(off);
    EXPECT_EQ(BuildCentralRow(src, off, 1).status, DecodeStatus::Unreadable);
    EXPECT_EQ(BuildLocalRow(src, off).status, DecodeStatus::Unreadable);
  }
}

}  // namespace
}  // namespace zindrel
