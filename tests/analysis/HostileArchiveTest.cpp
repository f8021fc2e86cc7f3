// Broken and hostile archives, run end to end the way the window and the
// command line run them: for each file, its memo lines, the rows it lists
// and how it ends. People open Zindrel on exactly these files, so every one
// of them has to give an honest picture and leave the next file alone.
//
// Every archive is built here byte by byte, and every expected number
// follows from where the writer put the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ScanRecording.h"
#include "analysis/ResultRow.h"
#include "analysis/ScanRun.h"
#include "analysis/ZipRecords.h"
#include "platform/TextCodec.h"
#include "support/ZipWriter.h"

namespace zindrel {
namespace {

using namespace std::string_literals;
using test::Bytes;
using test::Cat;
using test::Le;
using test::BytesOf;
using test::HexBytes;
using test::ZipWriter;

constexpr int kHeadOffsetCell = 18;
constexpr int kCompressedSizeCell = 10;

const Bytes kEndSig = {0x50, 0x4B, 0x05, 0x06};

// A ZIP64 end record (56 bytes) at `at`, then its locator (20 bytes).
Bytes Zip64Records(std::uint64_t at, std::uint64_t entries, std::uint64_t size,
                   std::uint64_t offset) {
  return Cat({{0x50, 0x4B, 0x06, 0x06}, Le(44, 8), Le(45, 2), Le(45, 2), Le(0, 4), Le(0, 4),
              Le(entries, 8), Le(entries, 8), Le(size, 8), Le(offset, 8),
              {0x50, 0x4B, 0x06, 0x07}, Le(0, 4), Le(at, 8), Le(1, 4)});
}

// One stored entry: its local header at 0, its central header right after
// it. The end record is left to the case.
ZipWriter OneEntry(const std::string& name, Bytes data, std::uint16_t flags = 0,
                   std::optional<std::uint32_t> compressedSize = std::nullopt) {
  test::LocalHeader l;
  l.flags = flags;
  l.name = name;
  l.data = std::move(data);
  l.compressedSize = compressedSize;
  ZipWriter w;
  w.Local(l);
  w.Central(ZipWriter::CentralFor(l, 0));
  return w;
}

// The end record's fields as the memo shows them.
struct EndFields {
  std::uint64_t at = 0;
  std::uint16_t thisDisk = 0;
  std::uint16_t startDisk = 0;
  std::uint16_t onDisk = 0;
  std::uint16_t total = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
  std::uint16_t comment = 0;
  // How many of the record's 22 bytes the file holds: a field cut off by
  // the end of the file shows as past the end, not as a number.
  std::size_t available = 22;
  // A ZIP64 end record the locator leads to: where it is, then its entries
  // on this disk and in all, the directory's size and offset.
  std::optional<std::array<std::uint64_t, 5>> zip64;
};

// The end record as its first `available` bytes leave it.
EndFields Cut(EndFields e, std::size_t available) {
  e.available = available;
  return e;
}

// An end record at `at` with both disk numbers 0: entries on this disk and
// in total, the directory's size and offset, the comment's length.
EndFields Found(std::uint64_t at, std::uint16_t onDisk, std::uint16_t total, std::uint32_t size,
                std::uint32_t offset, std::uint16_t comment = 0) {
  EndFields e;
  e.at = at;
  e.onDisk = onDisk;
  e.total = total;
  e.size = size;
  e.offset = offset;
  e.comment = comment;
  return e;
}

struct Row {
  ResultRow::Kind kind;
  std::string sn;
  std::uint64_t start;
  std::uint64_t end;
  std::string name;  // raw bytes
  std::string head;  // the local header offset cell; empty on local rows
  std::vector<std::pair<int, std::string>> cells;  // any further cell the case is about
};

Row CentralRow(std::uint32_t sn, std::uint64_t start, std::uint64_t end, std::string name,
               std::uint32_t head, std::vector<std::pair<int, std::string>> cells = {}) {
  return {ResultRow::Kind::Central, std::to_string(sn), start, end, std::move(name),
          std::to_string(head), std::move(cells)};
}

Row LocalRow(std::uint64_t start, std::uint64_t end, std::string name,
             std::vector<std::pair<int, std::string>> cells = {}) {
  return {ResultRow::Kind::Local, "", start, end, std::move(name), "", std::move(cells)};
}

struct Case {
  std::string what;  // also the file's path
  Bytes bytes;
  std::optional<EndFields> end;  // unset: the not-found line
  FileOutcome outcome;
  std::vector<Row> rows;
  // How every row's name shows, when the case is about the name.
  std::optional<std::string> display;
  std::optional<std::string> terminal;
};

std::vector<std::string> MemoFor(const std::string& path, const std::optional<EndFields>& e) {
  std::vector<std::string> lines = {std::string(84, '='), "开始分析:" + path};
  if (!e) {
    lines.emplace_back("末发现PK结束标示，此PK文件有故障！");
    return lines;
  }
  // A field at +at, width bytes wide.
  auto n = [&](std::uint64_t v, std::size_t at, std::size_t width) {
    return at + width <= e->available ? std::to_string(v) : std::string("（超出文件末尾）");
  };
  lines.insert(lines.end(), {
                                "PK结束标示位于偏移:" + std::to_string(e->at) + "Byte",
                                "PK结束标示记录头:504B0506",
                                "当前磁盘编号:" + n(e->thisDisk, 4, 2),
                                "目录区开始磁盘编号:" + n(e->startDisk, 6, 2),
                                "本磁盘上记录总数:" + n(e->onDisk, 8, 2),
                                "目录区中记录总数:" + n(e->total, 10, 2),
                                "目录区尺寸大小:" + n(e->size, 12, 4),
                                "目录区对第一张磁盘的偏移量:" + n(e->offset, 16, 4),
                                "ZIP 文件注释长度:" + n(e->comment, 20, 2),
                            });
  if (e->zip64) {
    const auto& z = *e->zip64;
    lines.insert(lines.end(), {"ZIP64结束标示位于偏移:" + std::to_string(z[0]) + "Byte",
                               "ZIP64本磁盘上记录总数:" + std::to_string(z[1]),
                               "ZIP64目录区中记录总数:" + std::to_string(z[2]),
                               "ZIP64目录区尺寸大小:" + std::to_string(z[3]),
                               "ZIP64目录区对第一张磁盘的偏移量:" + std::to_string(z[4])});
  }
  return lines;
}

// Files shorter than an end record, one of every length from 0 to 21 bytes.
void AddTinyFiles(std::vector<Case>& cases) {
  // An end record that promises one entry in a 46-byte directory at offset
  // 0, cut after n bytes. A field counts only when all its bytes are in the
  // file; without the count (+10) and the directory's offset (+16) there is
  // nothing to walk.
  const Bytes record =
      HexBytes("50 4B 05 06, 00 00, 00 00, 01 00, 01 00, 2E 00 00 00, 00 00 00 00, 00");
  ASSERT_EQ(record.size(), 21u);
  for (std::size_t n = 0; n <= 21; ++n) {
    Case c{"first " + std::to_string(n) + " bytes of an end record",
           Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n)),
           std::nullopt,
           n == 0 ? FileOutcome::Empty : FileOutcome::NoEndRecord,
           {},
           std::nullopt,
           std::nullopt};
    if (n >= 4) {
      c.end = Cut(Found(0, 1, 1, 46, 0), n);
      // With an entry to walk, its 46 bytes cannot fit in a file this short.
      c.outcome = n >= 20 ? FileOutcome::CentralUnreadable : FileOutcome::EndRecordTruncated;
    }
    cases.push_back(std::move(c));
  }
  // 50 4B 05 05 over and over: every 4-byte window misses the signature.
  for (std::size_t n = 1; n <= 21; ++n) {
    Bytes b;
    for (std::size_t i = 0; i < n; ++i) b.push_back("PK\x05\x05"[i % 4]);
    cases.push_back({std::to_string(n) + " bytes of near misses", std::move(b), std::nullopt,
                     FileOutcome::NoEndRecord, {}, std::nullopt, std::nullopt});
  }
}

std::vector<Case> HostileCases() {
  // One entry "a.txt" holding "hello": local header 0..39, central header
  // 40..90, end record at 91, 113 bytes in all.
  auto hello = [] { return OneEntry("a.txt", BytesOf("hello")); };
  const EndFields helloEnd = Found(91, 1, 1, 51, 40);
  const std::vector<Row> helloRows = {CentralRow(1, 40, 90, "a.txt", 0), LocalRow(0, 39, "a.txt")};

  // Local headers 0..39 ("a.txt") and 40..79 ("b.txt"), central headers
  // 80..130 and 131..181, end record at 182, 204 bytes in all.
  auto two = [] { return test::SimpleArchive({{"a.txt", "hello"}, {"b.txt", "world"}}); };
  const EndFields twoEnd = Found(182, 2, 2, 102, 80);
  const Row twoC1 = CentralRow(1, 80, 130, "a.txt", 0);
  const Row twoL1 = LocalRow(0, 39, "a.txt");

  // With an empty entry named by n bytes: local header 0..29+n, central
  // header 30+n..75+2n, end record at 76+2n.
  auto named = [](const std::string& name, std::uint16_t flags) {
    ZipWriter w = OneEntry(name, {}, flags);
    w.End();
    return w.bytes();
  };
  auto namedEnd = [](std::uint64_t n) {
    return Found(76 + 2 * n, 1, 1, std::uint32_t(46 + n), std::uint32_t(30 + n));
  };
  auto namedRows = [](const std::string& name) {
    const std::uint64_t n = name.size();
    return std::vector<Row>{CentralRow(1, 30 + n, 75 + 2 * n, name, 0), LocalRow(0, 29 + n, name)};
  };

  std::vector<Case> cases = {
      // Where the end-record signature turns up.
      {"end signature inside stored data",
       [] {
         // A whole 22-byte record as the entry's data: local header 0..56,
         // central header 57..107, the real end record at 108.
         ZipWriter w = OneEntry("a.bin", Cat({kEndSig, Bytes(18, 0)}));
         w.End();
         return w.bytes();
       }(),
       Found(108, 1, 1, 51, 57),
       FileOutcome::Ok,
       {CentralRow(1, 57, 107, "a.bin", 0), LocalRow(0, 56, "a.bin")},
       std::nullopt,
       std::nullopt},
      {"end signature in the comment, too near the end to fit",
       [] {
         // Local header 0..36, central header 37..87, end record at 88 with
         // an 8-byte comment; the signature in it at 112 has 6 bytes left.
         ZipWriter w = OneEntry("c.txt", BytesOf("hi"));
         test::EndRecord r;
         r.comment = Cat({BytesOf("xx"), kEndSig, BytesOf("yy")});
         w.End(r);
         return w.bytes();
       }(),
       Found(88, 1, 1, 51, 37, 8),
       FileOutcome::Ok,
       {CentralRow(1, 37, 87, "c.txt", 0), LocalRow(0, 36, "c.txt")},
       std::nullopt,
       std::nullopt},
      {"a whole end record as the comment is the nearest that fits",
       [] {
         // The comment's record at 110 claims no entries and ends exactly
         // at the end of the file, so it hides the real one at 88.
         ZipWriter w = OneEntry("c.txt", BytesOf("hi"));
         test::EndRecord r;
         r.comment = Cat({kEndSig, Bytes(18, 0)});
         w.End(r);
         return w.bytes();
       }(),
       Found(110, 0, 0, 0, 0),
       FileOutcome::Ok,
       {},
       std::nullopt,
       std::nullopt},
      {"end signature as the last 4 bytes, after a whole archive",
       [&] {
         // The trailing signature has no room for its record; the real one does.
         ZipWriter w = hello();
         w.End();
         w.Raw(kEndSig);
         return w.bytes();
       }(),
       helloEnd,
       FileOutcome::Ok,
       helloRows,
       std::nullopt,
       std::nullopt},
      // Nothing fits, so the only match is taken; its other 18 bytes are
      // past the end, so nothing says where a directory is.
      {"nothing but an end signature, as the last 4 bytes",
       Cat({Bytes(100, 'z'), kEndSig}),
       Cut(Found(100, 0, 0, 0, 0), 4),
       FileOutcome::EndRecordTruncated,
       {},
       std::nullopt,
       std::nullopt},
      {"comment length 65535 and no comment",
       [&] {
         // The only match, so it is taken although its comment cannot fit.
         ZipWriter w = hello();
         test::EndRecord r;
         r.commentLength = 0xFFFF;
         w.End(r);
         return w.bytes();
       }(),
       Found(91, 1, 1, 51, 40, 65535),
       FileOutcome::Ok,
       helloRows,
       std::nullopt,
       std::nullopt},
      {"comment one byte shorter than its length",
       [&] {
         ZipWriter w = hello();
         test::EndRecord r;
         r.comment = Bytes(9, 'c');
         r.commentLength = 10;
         w.End(r);
         return w.bytes();
       }(),
       Found(91, 1, 1, 51, 40, 10),
       FileOutcome::Ok,
       helloRows,
       std::nullopt,
       std::nullopt},

      // The end record's count and offset.
      {"entry count 0 over a real entry",
       [&] {
         ZipWriter w = hello();
         w.End();
         w.Poke16(91 + 10, 0);
         return w.bytes();
       }(),
       Found(91, 1, 0, 51, 40),
       FileOutcome::Ok,
       {},
       std::nullopt,
       std::nullopt},
      {"entry count 65535 with one real entry: the second step meets the end record",
       [&] {
         ZipWriter w = hello();
         w.End();
         w.Poke16(91 + 10, 0xFFFF);
         return w.bytes();
       }(),
       Found(91, 1, 65535, 51, 40),
       FileOutcome::CentralUnreadable,
       helloRows,
       std::nullopt,
       std::nullopt},
      {"entry count 65535 with one real entry, then zeros for every other step",
       [&] {
         // Step 2 reads the end record and the zeros after it as a 46-byte
         // record with nothing after it; step 65535 starts at
         // 91 + 65533 * 46 and still fits.
         ZipWriter w = hello();
         w.End();
         w.Poke16(91 + 10, 0xFFFF);
         w.Zeros(65534 * 46);
         return w.bytes();
       }(),
       Found(91, 1, 65535, 51, 40),
       FileOutcome::Ok,
       helloRows,
       std::nullopt,
       std::nullopt},
      {"directory offset beyond the file",
       [&] {
         ZipWriter w = hello();
         w.End();
         w.Poke32(91 + 16, 1000);
         return w.bytes();
       }(),
       Found(91, 1, 1, 51, 1000),
       FileOutcome::CentralUnreadable,
       {},
       std::nullopt,
       std::nullopt},
      {"directory offset 0xFFFFFFF0",
       [&] {
         ZipWriter w = hello();
         w.End();
         w.Poke32(91 + 16, 0xFFFFFFF0);
         return w.bytes();
       }(),
       Found(91, 1, 1, 51, 0xFFFFFFF0),
       FileOutcome::CentralUnreadable,
       {},
       std::nullopt,
       std::nullopt},

      // Damage inside the directory.
      {"last central name runs one byte past the end of the file",
       [&] {
         // 28 name bytes from 177 would need a byte at 204.
         ZipWriter w = two();
         w.Poke16(131 + 28, 28);
         return w.bytes();
       }(),
       twoEnd,
       FileOutcome::CentralUnreadable,
       {twoC1, twoL1},
       std::nullopt,
       std::nullopt},
      {"last central name ends on the file's last byte",
       [&] {
         ZipWriter w = two();
         w.Poke16(131 + 28, 27);
         return w.bytes();
       }(),
       twoEnd,
       FileOutcome::Ok,
       {twoC1, twoL1,
        // The name swallows the end record it was counted by.
        CentralRow(2, 131, 203,
                   "b.txt" + [] {
                     const Bytes r = HexBytes(
                         "50 4B 05 06, 00 00, 00 00, 02 00, 02 00, 66 00 00 00, 50 00 00 00, 00 00");
                     return std::string(r.begin(), r.end());
                   }(),
                   40),
        LocalRow(40, 79, "b.txt")},
       std::nullopt,
       std::nullopt},
      {"central signature 50 4B 01 03 in the middle of the directory",
       [] {
         // Locals 0..35, 36..71, 72..107; centrals 108..158, 159..209,
         // 210..260; end record at 261.
         ZipWriter w = test::SimpleArchive({{"a.txt", "1"}, {"b.txt", "2"}, {"c.txt", "3"}});
         w.Poke(159 + 3, 0x03);
         return w.bytes();
       }(),
       Found(261, 3, 3, 153, 108),
       FileOutcome::Ok,
       {CentralRow(1, 108, 158, "a.txt", 0), LocalRow(0, 35, "a.txt"),
        CentralRow(2, 210, 260, "c.txt", 72), LocalRow(72, 107, "c.txt")},
       std::nullopt,
       std::nullopt},

      // Where a central header sends the walk.
      {"local header offset beyond the file",
       [&] {
         ZipWriter w = two();
         w.Poke32(131 + 42, 5000);
         return w.bytes();
       }(),
       twoEnd,
       FileOutcome::LocalUnreadable,
       {twoC1, twoL1, CentralRow(2, 131, 181, "b.txt", 5000)},
       std::nullopt,
       std::nullopt},
      {"local header offset 10 bytes before the end of the file",
       [&] {
         ZipWriter w = two();
         w.Poke32(131 + 42, 204 - 10);
         return w.bytes();
       }(),
       twoEnd,
       FileOutcome::LocalUnreadable,
       {twoC1, twoL1, CentralRow(2, 131, 181, "b.txt", 194)},
       std::nullopt,
       std::nullopt},
      {"local header offset pointing into the central directory",
       [&] {
         ZipWriter w = two();
         w.Poke32(131 + 42, 80);
         return w.bytes();
       }(),
       twoEnd,
       FileOutcome::Ok,
       {twoC1, twoL1, CentralRow(2, 131, 181, "b.txt", 80)},
       std::nullopt,
       std::nullopt},
      {"compressed size 0xFFFFFFFF in a 100-byte file",
       [] {
         // 31 + 47 + 22 bytes; the local row ends at 30 + 1 + 0xFFFFFFFF - 1.
         ZipWriter w = OneEntry("x", {}, 0, 0xFFFFFFFF);
         w.End();
         return w.bytes();
       }(),
       Found(78, 1, 1, 47, 31),
       FileOutcome::Ok,
       {CentralRow(1, 31, 77, "x", 0, {{kCompressedSizeCell, "4294967295"}}),
        LocalRow(0, 4294967325, "x", {{kCompressedSizeCell, "4294967295"}})},
       std::nullopt,
       std::nullopt},
      {"two central headers sharing one local header",
       [] {
         // Local header 0..43, centrals 44..99 and 100..154, end at 155.
         test::LocalHeader l;
         l.name = "shared.xml";
         l.data = BytesOf("<x/>");
         ZipWriter w;
         w.Local(l);
         test::CentralHeader c = ZipWriter::CentralFor(l, 0);
         w.Central(c);
         c.name = "alias.xml";
         w.Central(c);
         w.End();
         return w.bytes();
       }(),
       Found(155, 2, 2, 111, 44),
       FileOutcome::Ok,
       {CentralRow(1, 44, 99, "shared.xml", 0), LocalRow(0, 43, "shared.xml"),
        CentralRow(2, 100, 154, "alias.xml", 0), LocalRow(0, 43, "shared.xml")},
       std::nullopt,
       std::nullopt},
      {"4096 bytes in front of an archive whose offsets do not count them",
       // The end record is found where it really is, but the directory
       // offset 80 lands in the front bytes: step 1 there reads all 01s, a
       // non-header of 46 + 3 * 257 bytes, and step 2 at 897 is another.
       // No row at all, and nothing failed.
       Cat({Bytes(4096, 0x01), test::SimpleArchive({{"a.txt", "hello"}, {"b.txt", "world"}}).bytes()}),
       Found(4096 + 182, 2, 2, 102, 80),
       FileOutcome::Ok,
       {},
       std::nullopt,
       std::nullopt},

      // The nine lines show the classic record as it is; a ZIP64 end record
      // the locator leads to follows in lines of its own, and gives the walk
      // every value the classic record saturates, and no other.
      {"ZIP64 end record and locator, classic fields all ones",
       [&] {
         // ZIP64 end record at 91, locator at 147, classic record at 167.
         ZipWriter w = hello();
         w.Raw(Zip64Records(91, 1, 51, 40));
         test::EndRecord r;
         r.thisDisk = r.centralStartDisk = 0xFFFF;
         r.entriesOnThisDisk = r.totalEntries = 0xFFFF;
         r.centralSize = r.centralOffset = 0xFFFFFFFF;
         w.End(r);
         return w.bytes();
       }(),
       [] {
         EndFields e = Found(167, 65535, 65535, 4294967295, 4294967295);
         e.thisDisk = e.startDisk = 65535;
         e.zip64 = {{91, 1, 1, 51, 40}};
         return e;
       }(),
       FileOutcome::Ok,
       helloRows,
       std::nullopt,
       std::nullopt},
      {"ZIP64 end record and locator disagreeing with a real classic record",
       [&] {
         // The ZIP64 record claims 7 entries at offset 0.
         ZipWriter w = hello();
         w.Raw(Zip64Records(91, 7, 7 * 46, 0));
         test::EndRecord r;
         r.centralSize = 51;
         w.End(r);
         return w.bytes();
       }(),
       [] {
         EndFields e = Found(167, 1, 1, 51, 40);
         e.zip64 = {{91, 7, 7, 7 * 46, 0}};
         return e;
       }(),
       FileOutcome::Ok,
       helloRows,
       std::nullopt,
       std::nullopt},

      // Names: the row keeps every byte; display decodes, cuts and escapes.
      {"name with zero bytes", named("ab\0cd"s, 0), namedEnd(5), FileOutcome::Ok,
       namedRows("ab\0cd"s), "ab", "ab"},
      {"name with control characters", named("tab\there\r\nesc\x1b[2J", 0), namedEnd(17),
       FileOutcome::Ok, namedRows("tab\there\r\nesc\x1b[2J"), "tab\there\r\nesc\x1b[2J",
       R"(tab\there\r\nesc\x1b[2J)"},
      {"invalid UTF-8 under flag bit 11", named("\xE4\xB8\xAD/\xC3(\xFF\xE4\xB8", kFlagUtf8),
       namedEnd(9), FileOutcome::Ok, namedRows("\xE4\xB8\xAD/\xC3(\xFF\xE4\xB8"),
       R"(中/\xc3(\xff\xe4\xb8)", R"(中/\xc3(\xff\xe4\xb8)"},
      // 81 5C is one character whose second byte is a backslash's.
      {"GBK name without flag bit 11", named("\xD6\xD0\xCE\xC4/\xB1\xED\x81\x5C.xlsx", 0),
       namedEnd(14), FileOutcome::Ok, namedRows("\xD6\xD0\xCE\xC4/\xB1\xED\x81\x5C.xlsx"),
       "中文/表乗.xlsx", "中文/表乗.xlsx"},
  };

  const std::string pieces = std::string(300, 'p') + "/" + std::string(300, 'q') + "/" +
                             std::string(300, 'r');
  cases.push_back({"name of three 300-byte pieces", named(pieces, 0), namedEnd(902),
                   FileOutcome::Ok, namedRows(pieces), pieces, pieces});
  std::string deep;
  for (int i = 0; i < 30000; ++i) deep += "a/";
  cases.push_back({"name of \"a/\" 30,000 times", named(deep, kFlagUtf8), namedEnd(60000),
                   FileOutcome::Ok, namedRows(deep), deep, deep});

  AddTinyFiles(cases);
  return cases;
}

void ExpectRow(const ResultRow& got, const Row& want, const Case& c) {
  EXPECT_EQ(got.kind(), want.kind);
  EXPECT_EQ(got.Caption(), want.sn);
  EXPECT_EQ(got.Cell(ResultRow::kStartCell), std::to_string(want.start));
  EXPECT_EQ(got.Cell(ResultRow::kEndCell), std::to_string(want.end));
  EXPECT_EQ(got.name(), want.name);
  EXPECT_EQ(got.Cell(ResultRow::kNameCell), want.name);
  EXPECT_EQ(got.Cell(kHeadOffsetCell), want.head);
  for (const auto& [k, text] : want.cells) EXPECT_EQ(got.Cell(k), text) << "cell " << k;
  const bool utf8 = (got.flags() & kFlagUtf8) != 0;
  if (c.display) {
    EXPECT_EQ(NameForDisplay(got.name(), utf8, EscapeMode::Display), *c.display);
  }
  if (c.terminal) {
    EXPECT_EQ(NameForDisplay(got.name(), utf8, EscapeMode::Terminal), *c.terminal);
  }
}

// All the files go through one run, as a user's selection would: each file
// must come out as it would alone, whatever the files before it did.
TEST(HostileArchives, EachFileShowsWhatIsThereAndEndsOnlyItself) {
  const std::vector<Case> cases = HostileCases();
  test::FakeOpener opener;
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    ASSERT_EQ(std::count(paths.begin(), paths.end(), c.what), 0) << c.what;
    opener.Add(c.what, c.bytes);
    paths.push_back(c.what);
  }
  test::RecordingSink sink;
  const std::vector<FileOutcome> outcomes = RunScan(paths, opener, sink);
  ASSERT_EQ(outcomes.size(), cases.size());

  std::map<std::size_t, std::vector<std::string>> errors;
  std::size_t file = 0;
  for (const std::string& e : sink.events) {
    if (e.starts_with("start ")) file = std::stoul(e.substr(6));
    if (e.starts_with("error ")) errors[file].push_back(e);
  }
  std::map<std::size_t, std::vector<const ResultRow*>> rows;
  for (const test::ListedRow& r : sink.rows) {
    EXPECT_EQ(r.row.source(), r.file);
    rows[r.file].push_back(&r.row);
  }

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OutcomeName(outcomes[i]), OutcomeName(c.outcome));
    EXPECT_EQ(sink.memo[i], MemoFor(c.what, c.end));

    std::vector<std::string> expectedErrors;
    if (c.outcome == FileOutcome::CentralUnreadable) expectedErrors = {test::kCentralFailedEvent};
    if (c.outcome == FileOutcome::LocalUnreadable) expectedErrors = {test::kLocalFailedEvent};
    EXPECT_EQ(errors[i], expectedErrors);

    ASSERT_EQ(rows[i].size(), c.rows.size());
    for (std::size_t k = 0; k < c.rows.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "row " << k);
      ExpectRow(*rows[i][k], c.rows[k], c);
    }
  }
}

}  // namespace
}  // namespace zindrel
