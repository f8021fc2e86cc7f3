// Locating the end-of-central-directory record and the memo lines about it.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "analysis/ByteSource.h"
#include "analysis/EndRecord.h"
#include "support/ZipWriter.h"
#include "text/ScanText.h"

namespace zindrel {
namespace {

// The summary as the window's memo shows it.
std::vector<std::string> Shown(const Summary& s) {
  std::vector<std::string> lines;
  for (const SummaryLine& line : s.lines) lines.push_back(text::SummaryLineText(text::Language::Zh, line));
  return lines;
}

using test::Bytes;
using test::Cat;

const Bytes kSig = {0x50, 0x4B, 0x05, 0x06};

// A 22-byte record whose comment-length field is commentLength.
Bytes Record(std::uint16_t commentLength) {
  Bytes r = Cat({kSig, Bytes(16, 0)});
  r.push_back(static_cast<std::uint8_t>(commentLength));
  r.push_back(static_cast<std::uint8_t>(commentLength >> 8));
  return r;
}

std::optional<std::uint64_t> Find(const Bytes& b) { return FindEndRecord(MemoryByteSource(b)); }

// An archive stored, uncompressed, as the data of another archive's entry:
// the shape of an embedded workbook or a JAR inside a WAR.
test::ZipWriter NestedArchive() {
  const Bytes inner = test::SimpleArchive({{"inner.txt", "hello"}}).bytes();
  return test::SimpleArchive({{"embedded.zip", std::string(inner.begin(), inner.end())}, {"other.txt", "x"}});
}

TEST(FindEndRecord, SearchCases) {
  const test::ZipWriter nested = NestedArchive();
  const Bytes innerBytes = test::SimpleArchive({{"inner.txt", "hello"}}).bytes();
  ASSERT_EQ(Find(innerBytes), innerBytes.size() - 22);  // the inner record is really there

  const struct {
    const char* what;
    Bytes bytes;
    std::optional<std::uint64_t> expected;
  } kCases[] = {
      {"empty", {}, std::nullopt},
      {"one byte", {0x50}, std::nullopt},
      {"three bytes", {0x50, 0x4B, 0x05}, std::nullopt},
      {"exactly the signature", kSig, 0},
      {"first four bytes", Cat({kSig, Bytes(60, 0)}), 0},
      {"last four bytes", Cat({Bytes(100, 0x33), kSig}), 100},
      {"50 4B 06 05", Cat({Bytes(10, 0), {0x50, 0x4B, 0x06, 0x05}, Bytes(30, 0)}), std::nullopt},
      {"4B 50 05 06", Cat({Bytes(10, 0), {0x4B, 0x50, 0x05, 0x06}, Bytes(30, 0)}), std::nullopt},
      {"50 4B 05 07", Cat({Bytes(10, 0), {0x50, 0x4B, 0x05, 0x07}, Bytes(30, 0)}), std::nullopt},
      {"51 4B 05 06", Cat({Bytes(10, 0), {0x51, 0x4B, 0x05, 0x06}, Bytes(30, 0)}), std::nullopt},
      {"no signature at all", Bytes(5000, 0x50), std::nullopt},
      {"one at 100 and the real record at the end",
       Cat({Bytes(100, 0), Record(0), Bytes(300, 0), Record(0)}), 100 + 22 + 300},
      {"archive stored inside an archive", nested.bytes(), nested.endAt()},
      {"signature near the end of the real record's comment",
       Cat({Bytes(40, 0), Record(8), {1, 2}, kSig, {3, 4}}), 40},
      {"signature in the comment claiming a comment too long to fit",
       Cat({Bytes(40, 0), Record(60), Bytes(4, 0), Record(0xFFFF), Bytes(34, 0)}), 40},
      {"a fitting record before one that runs past the end",
       Cat({Bytes(10, 0), Record(0), Bytes(5, 0), Record(100)}), 10},
      {"nothing fits: the match nearest the end",
       Cat({Bytes(10, 0), Record(0xFFFF), Bytes(50, 0), Record(0x1000), Bytes(10, 0)}), 10 + 22 + 50},
      {"nothing fits: a lone signature near the end", Cat({Bytes(50, 0), kSig, Bytes(10, 0)}), 50},
      {"a comment longer than the first window", Cat({Bytes(10, 0), Record(5000), Bytes(5000, 0)}), 10},
      {"the longest comment", Cat({Bytes(10, 0), Record(0xFFFF), Bytes(0xFFFF, 0)}), 10},
      {"nothing fits: the match nearest the end lies before the first window",
       Cat({Bytes(10, 0), Record(0xFFFF), Bytes(3000, 0), Record(0x2000), Bytes(2000, 0)}), 10 + 22 + 3000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Find(c.bytes), c.expected);
  }
}

// The search reads backwards, 1 KiB first and then 64 KiB windows, each
// overlapping the one after it by three bytes; a signature lying across a
// seam must still be found, wherever exactly it is cut.
TEST(FindEndRecord, SignatureAcrossSearchWindowSeams) {
  constexpr std::uint64_t kFirst = 1024;
  constexpr std::uint64_t kWindow = 64 * 1024;
  constexpr std::uint64_t kSize = 3 * kWindow + 1000;
  const std::uint64_t first = kSize - kFirst;
  const std::uint64_t second = first + 3 - kWindow;
  const std::uint64_t third = second + 3 - kWindow;
  for (std::uint64_t seam : {first, second, third}) {
    for (std::uint64_t p = seam - 6; p <= seam + 2; ++p) {
      SCOPED_TRACE(testing::Message() << "seam " << seam << ", signature at " << p);
      Bytes b(kSize, 0);
      std::copy(kSig.begin(), kSig.end(), b.begin() + static_cast<std::ptrdiff_t>(p));
      EXPECT_EQ(Find(b), p);
    }
  }
}

// A signature fewer than 22 bytes before the end: what is there is read,
// the rest reads as zero, and nothing outside the bytes is touched.
// The bytes the file lacks are zero in the record as read (nothing is read
// past the end), but the memo says the fields they held are past the end.
TEST(ReadEndRecord, MissingBytesAreShownPastTheEndNeverAsZero) {
  const Bytes b = Cat({Bytes(30, 0x77), kSig, {0x01, 0x02, 0x03, 0x04, 0x05}});
  const MemoryByteSource src(b);
  ASSERT_EQ(FindEndRecord(src), 30u);
  const EndOfCentralDirectory r = ReadEndRecord(src, 30);
  EXPECT_EQ(r.thisDisk, 0x0201);
  EXPECT_EQ(r.centralStartDisk, 0x0403);
  EXPECT_EQ(r.entriesOnThisDisk, 0x0005);
  EXPECT_EQ(r.totalEntries, 0);
  EXPECT_EQ(r.centralSize, 0u);
  EXPECT_EQ(r.centralOffset, 0u);
  EXPECT_EQ(r.commentLength, 0);

  const Summary s = BuildSummaryLines("p", src);
  ASSERT_EQ(Shown(s).size(), 11u);
  EXPECT_EQ(Shown(s)[2], "PK结束标示位于偏移:30Byte");
  EXPECT_EQ(Shown(s)[4], "当前磁盘编号:513");
  EXPECT_EQ(Shown(s)[5], "目录区开始磁盘编号:1027");
  // Entries on this disk (+8) has one of its two bytes.
  EXPECT_EQ(Shown(s)[6], "本磁盘上记录总数:（超出文件末尾）");
  EXPECT_EQ(Shown(s)[7], "目录区中记录总数:（超出文件末尾）");
  EXPECT_EQ(Shown(s)[10], "ZIP 文件注释长度:（超出文件末尾）");
  EXPECT_EQ(s.directory.endAvailable, 9u);
  EXPECT_FALSE(s.directory.Walkable());

  // The signature as the last four bytes: all 18 other bytes are missing.
  const Bytes last = Cat({Bytes(30, 0x77), kSig});
  const MemoryByteSource lastSrc(last);
  ASSERT_EQ(FindEndRecord(lastSrc), 30u);
  const EndOfCentralDirectory z = ReadEndRecord(lastSrc, 30);
  EXPECT_EQ(z.signature, (std::array<std::uint8_t, 4>{0x50, 0x4B, 0x05, 0x06}));
  EXPECT_EQ(z.thisDisk + z.centralStartDisk + z.entriesOnThisDisk + z.totalEntries +
                z.centralSize + z.centralOffset + z.commentLength,
            0u);
}

const std::string kSeparator(84, '=');

TEST(BuildSummaryLines, WorkedExample) {
  test::ZipWriter w;
  w.Zeros(25296);
  test::EndRecord r;
  r.entriesOnThisDisk = 12;
  r.totalEntries = 12;
  r.centralSize = 935;
  r.centralOffset = 24361;
  w.End(r);
  ASSERT_EQ(w.size(), 25318u);

  const Summary s = BuildSummaryLines(R"(C:\docs\report.docx)", MemoryByteSource(w.bytes()));
  const std::vector<std::string> expected = {
      kSeparator,
      R"(开始分析:C:\docs\report.docx)",
      "PK结束标示位于偏移:25296Byte",
      "PK结束标示记录头:504B0506",
      "当前磁盘编号:0",
      "目录区开始磁盘编号:0",
      "本磁盘上记录总数:12",
      "目录区中记录总数:12",
      "目录区尺寸大小:935",
      "目录区对第一张磁盘的偏移量:24361",
      "ZIP 文件注释长度:0",
  };
  EXPECT_EQ(Shown(s), expected);
  ASSERT_TRUE(s.endOffset.has_value());
  EXPECT_EQ(*s.endOffset, 25296u);
  // The walk parameters.
  EXPECT_EQ(s.record.totalEntries, 12);
  EXPECT_EQ(s.record.centralOffset, 24361u);
}

// Every field distinct, so a line showing the wrong field shows.
TEST(BuildSummaryLines, EachLineShowsItsOwnField) {
  test::ZipWriter w;
  w.Zeros(7);
  test::EndRecord r;
  r.thisDisk = 1;
  r.centralStartDisk = 2;
  r.entriesOnThisDisk = 3;
  r.totalEntries = 65535;
  r.centralSize = 0xFFFFFFFF;
  r.centralOffset = 0x80000000;
  r.comment = test::BytesOf("hello");
  w.End(r);

  const Summary s = BuildSummaryLines("/tmp/a b.zip", MemoryByteSource(w.bytes()));
  const std::vector<std::string> expected = {
      kSeparator,
      "开始分析:/tmp/a b.zip",
      "PK结束标示位于偏移:7Byte",
      "PK结束标示记录头:504B0506",
      "当前磁盘编号:1",
      "目录区开始磁盘编号:2",
      "本磁盘上记录总数:3",
      "目录区中记录总数:65535",
      "目录区尺寸大小:4294967295",
      "目录区对第一张磁盘的偏移量:2147483648",
      "ZIP 文件注释长度:5",
  };
  EXPECT_EQ(Shown(s), expected);
}

TEST(BuildSummaryLines, NotFoundGivesThreeLines) {
  for (const Bytes& b : {Bytes{}, Bytes{0x50, 0x4B, 0x05}, Bytes(1000, 0)}) {
    SCOPED_TRACE(b.size());
    const Summary s = BuildSummaryLines("x.docx", MemoryByteSource(b));
    const std::vector<std::string> expected = {kSeparator, "开始分析:x.docx",
                                               "末发现PK结束标示，此PK文件有故障！"};
    EXPECT_EQ(Shown(s), expected);
    EXPECT_FALSE(s.endOffset.has_value());
  }
}

TEST(BuildSummaryLines, NestedArchiveIsSummarisedFromTheOuterRecord) {
  const test::ZipWriter w = NestedArchive();
  const Summary s = BuildSummaryLines("outer.zip", MemoryByteSource(w.bytes()));
  ASSERT_EQ(Shown(s).size(), 11u);
  EXPECT_EQ(Shown(s)[2], "PK结束标示位于偏移:" + std::to_string(w.endAt()) + "Byte");
  EXPECT_EQ(Shown(s)[7], "目录区中记录总数:2");
  EXPECT_EQ(s.record.centralOffset, w.centralAt(0));
}

}  // namespace
}  // namespace zindrel
