// Verifying entries' data. Each archive is built here byte by byte (its
// deflated data made by zlib in the test), damaged where the case says by
// an edit at a stated offset, listed by the same scan run the window uses,
// and then verified.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/Deflate.h"
#include "support/ScanResults.h"
#include "analysis/DataVerify.h"
#include "analysis/ScanRun.h"
#include "analysis/ZipRecords.h"
#include "support/ZipWriter.h"

namespace zindrel {
namespace {

using test::Bytes;
using test::Le;
using test::ZipWriter;

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kBzip2 = 12;
constexpr std::uint16_t kLzma = 14;
constexpr std::uint16_t kEncrypted = 1u << 0;
constexpr std::uint16_t kDescriptorFlag = 1u << 3;

// Central header fields, as offsets into the header.
constexpr std::uint64_t kCentralCompressed = 20;
constexpr std::uint64_t kCentralUncompressed = 24;
// Local header fields.
constexpr std::uint64_t kLocalCompressed = 18;
constexpr std::uint64_t kLocalUncompressed = 22;

using test::Crc;
using test::Deflate;

// A worksheet-like part: it deflates well, but its numbers keep it from
// deflating to nothing.
Bytes Sheet(std::size_t rows) {
  std::string s;
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < rows; ++i) {
    x = x * 1103515245u + 12345u;
    s += "<row r=\"" + std::to_string(i + 1) + "\"><c t=\"n\"><v>" + std::to_string(x >> 8) +
         "</v></c></row>\n";
  }
  return Bytes(s.begin(), s.end());
}

const Bytes& SmallSheet() {
  static const Bytes b = Sheet(300);
  return b;
}
// Its deflated data spans several of the verifier's read pieces.
const Bytes& LargeSheet() {
  static const Bytes b = Sheet(150000);
  return b;
}

enum class Descriptor { None, Signed, Unsigned };

struct EntryShape {
  std::uint16_t method = kDeflated;
  Bytes content = SmallSheet();
  int level = Z_DEFAULT_COMPRESSION;
  Descriptor descriptor = Descriptor::None;
  // Local sizes left to a ZIP64 extra field, and 8-byte descriptor sizes,
  // as zip writes when it compresses a pipe.
  bool zip64Local = false;
  std::optional<bool> wideDescriptor = std::nullopt;  // default: zip64Local
  std::uint16_t flags = 0;
  std::optional<Bytes> data = std::nullopt;  // written instead of the content's stored or deflated bytes
};

// Where an archive's parts went, for stating offsets and expected values.
struct Archive {
  ZipWriter w;
  std::uint64_t local = 0;
  std::uint64_t central = 0;
  std::uint64_t data = 0;
  std::uint64_t dataLength = 0;
  std::uint64_t descriptor = 0;  // where it starts, signature included
  std::uint32_t crc = 0;
  std::uint64_t size = 0;        // uncompressed
};

// One entry of the given shape: local header, data, descriptor if any;
// central header; end record. With a descriptor the local header leaves CRC
// and sizes zero, as streaming writers do.
Archive Build(const EntryShape& s) {
  Archive a;
  const Bytes data = s.data ? *s.data : s.method == kDeflated ? Deflate(s.content, s.level) : s.content;
  test::LocalHeader l;
  l.name = "xl/worksheets/sheet1.xml";
  l.method = s.method;
  l.flags = static_cast<std::uint16_t>(s.flags | (s.descriptor != Descriptor::None ? kDescriptorFlag : 0));
  l.crc = Crc(s.content);
  l.compressedSize = static_cast<std::uint32_t>(data.size());
  l.uncompressedSize = static_cast<std::uint32_t>(s.content.size());
  l.data = data;
  test::CentralHeader c = ZipWriter::CentralFor(l, 0);
  if (s.descriptor != Descriptor::None) {
    l.crc = 0;
    l.compressedSize = 0;
    l.uncompressedSize = 0;
  }
  if (s.zip64Local) {
    const Bytes sizes = test::HexBytes("01 00 10 00");
    l.extra = sizes;
    for (std::uint32_t v : {*l.uncompressedSize, *l.compressedSize}) {
      const Bytes b = Le(v, 8);
      l.extra.insert(l.extra.end(), b.begin(), b.end());
    }
    l.compressedSize = 0xFFFFFFFF;
    l.uncompressedSize = 0xFFFFFFFF;
  }
  a.local = a.w.Local(l);
  a.data = a.local + kLocalHeaderLen + l.name.size() + l.extra.size();
  a.dataLength = data.size();
  a.crc = c.crc;
  a.size = s.content.size();
  a.descriptor = a.w.size();
  if (s.descriptor == Descriptor::Signed) a.w.Raw({0x50, 0x4B, 0x07, 0x08});
  if (s.descriptor != Descriptor::None) {
    const int width = s.wideDescriptor.value_or(s.zip64Local) ? 8 : 4;
    a.w.Raw(Le(c.crc, 4));
    a.w.Raw(Le(c.compressedSize, width));
    a.w.Raw(Le(c.uncompressedSize, width));
  }
  c.localHeaderOffset = static_cast<std::uint32_t>(a.local);
  a.central = a.w.Central(c);
  a.w.End();
  return a;
}

// "code severity key=value ...", values in the order the finding has them.
// Code, severity and values but the entry's name, which the tables check
// on their own.
std::string Render(const Finding& f) {
  std::string s(f.code);
  s += ' ';
  s += SeverityName(f.severity);
  for (const FindingValue& v : f.values) {
    if (v.key == "name") continue;
    s += ' ';
    s += v.key;
    s += '=';
    if (const auto* n = std::get_if<std::uint64_t>(&v.value)) {
      s += std::to_string(*n);
    } else {
      s += std::get<std::string>(v.value);
    }
  }
  return s;
}

std::string N(std::uint64_t v) { return std::to_string(v); }

struct Case {
  const char* name;
  std::function<Archive()> make;
  // Rendered findings, in order; '*' stands for any text.
  std::function<std::vector<std::string>(const Archive&)> expected;
};

Archive Edited(const EntryShape& s, const std::function<void(Archive&)>& edit) {
  Archive a = Build(s);
  edit(a);
  return a;
}

std::vector<std::string> None(const Archive&) { return {}; }

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Entries that verify clean.
      {"stored", [] { return Build({.method = kStored}); }, None},
      {"deflated", [] { return Build({}); }, None},
      {"deflated, descriptor with its signature",
       [] { return Build({.descriptor = Descriptor::Signed}); }, None},
      {"deflated, descriptor without its signature",
       [] { return Build({.descriptor = Descriptor::Unsigned}); }, None},
      {"stored, descriptor without its signature",
       [] { return Build({.method = kStored, .descriptor = Descriptor::Unsigned}); }, None},
      {"local sizes in a ZIP64 extra field",
       [] { return Build({.zip64Local = true}); }, None},
      {"local sizes in a ZIP64 extra field, descriptor of 8-byte sizes",
       [] { return Build({.descriptor = Descriptor::Signed, .zip64Local = true}); }, None},
      // The descriptor's width does not follow the local header; it still
      // agrees with the data, so readers that try both accept it.
      {"plain local header, descriptor of 8-byte sizes",
       [] { return Build({.descriptor = Descriptor::Unsigned, .wideDescriptor = true}); }, None},
      {"deflated over several read pieces", [] { return Build({.content = LargeSheet(), .level = 1}); },
       None},
      {"empty, stored", [] { return Build({.method = kStored, .content = {}}); }, None},
      {"empty, deflated", [] { return Build({.content = {}}); }, None},
      {"empty, deflated to no bytes at all", [] { return Build({.content = {}, .data = Bytes{}}); },
       None},

      // The data disagrees with the headers.
      {"stored, data byte 100 flipped",
       [] { return Edited({.method = kStored}, [](Archive& a) { a.w.Poke(a.data + 100, SmallSheet()[100] ^ 0x20); }); },
       [](const Archive& a) {
         Bytes flipped = SmallSheet();
         flipped[100] ^= 0x20;
         return std::vector<std::string>{
             "data-crc-mismatch error expected=" + N(a.crc) + " found=" + N(Crc(flipped)) + " header=central",
             "data-crc-mismatch error expected=" + N(a.crc) + " found=" + N(Crc(flipped)) + " header=local"};
       }},
      // Level 0 writes stored blocks: 5 bytes of block header, then the bytes.
      {"deflated in stored blocks, data byte 100 flipped",
       [] { return Edited({.level = 0}, [](Archive& a) { a.w.Poke(a.data + 5 + 100, SmallSheet()[100] ^ 0x20); }); },
       [](const Archive& a) {
         Bytes flipped = SmallSheet();
         flipped[100] ^= 0x20;
         return std::vector<std::string>{
             "data-crc-mismatch error expected=" + N(a.crc) + " found=" + N(Crc(flipped)) + " header=central",
             "data-crc-mismatch error expected=" + N(a.crc) + " found=" + N(Crc(flipped)) + " header=local"};
       }},
      {"central uncompressed size one too large",
       [] { return Edited({}, [](Archive& a) { a.w.Poke32(a.central + kCentralUncompressed, static_cast<std::uint32_t>(a.size + 1)); }); },
       [](const Archive& a) {
         return std::vector<std::string>{"data-size-mismatch error expected=" + N(a.size + 1) + " found=" + N(a.size) + " header=central"};
       }},
      {"stored, local uncompressed size zero",
       [] { return Edited({.method = kStored}, [](Archive& a) { a.w.Poke32(a.local + kLocalUncompressed, 0); }); },
       [](const Archive& a) {
         return std::vector<std::string>{"data-size-mismatch error expected=0 found=" + N(a.size) + " header=local"};
       }},
      {"central compressed size one too large",
       [] { return Edited({}, [](Archive& a) { a.w.Poke32(a.central + kCentralCompressed, static_cast<std::uint32_t>(a.dataLength + 1)); }); },
       [](const Archive& a) {
         return std::vector<std::string>{"data-compressed-size-mismatch error expected=" + N(a.dataLength + 1) + " found=" + N(a.dataLength) + " header=central"};
       }},
      // The stream goes on past the recorded end, across read pieces, and
      // still ends cleanly: the record is what is wrong.
      {"central compressed size 300,000 too small",
       [] { return Edited({.content = LargeSheet(), .level = 1}, [](Archive& a) { a.w.Poke32(a.central + kCentralCompressed, static_cast<std::uint32_t>(a.dataLength - 300000)); }); },
       [](const Archive& a) {
         return std::vector<std::string>{"data-compressed-size-mismatch error expected=" + N(a.dataLength - 300000) + " found=" + N(a.dataLength) + " header=central"};
       }},
      {"local compressed size one too small",
       [] { return Edited({}, [](Archive& a) { a.w.Poke32(a.local + kLocalCompressed, static_cast<std::uint32_t>(a.dataLength - 1)); }); },
       [](const Archive& a) {
         return std::vector<std::string>{"data-compressed-size-mismatch error expected=" + N(a.dataLength - 1) + " found=" + N(a.dataLength) + " header=local"};
       }},
      // A streaming writer that filled in the local header after all, wrongly.
      {"descriptor entry whose local header has a wrong CRC-32",
       [] { return Edited({.descriptor = Descriptor::Signed}, [](Archive& a) { a.w.Poke32(a.local + 14, 7); }); },
       [](const Archive& a) {
         return std::vector<std::string>{"data-crc-mismatch error expected=7 found=" + N(a.crc) + " header=local"};
       }},

      // Descriptors that disagree.
      {"signed descriptor, CRC-32 byte 0 flipped",
       [] { return Edited({.descriptor = Descriptor::Signed}, [](Archive& a) { a.w.Poke(a.descriptor + 4, static_cast<std::uint8_t>(a.crc ^ 1)); }); },
       [](const Archive& a) {
         return std::vector<std::string>{"data-descriptor-mismatch error field=crc-32 expected=" + N(a.crc ^ 1) + " found=" + N(a.crc) + " header=descriptor at=" + N(a.descriptor)};
       }},
      {"unsigned descriptor, uncompressed size one too large",
       [] { return Edited({.descriptor = Descriptor::Unsigned}, [](Archive& a) { a.w.Poke32(a.descriptor + 8, static_cast<std::uint32_t>(a.size + 1)); }); },
       [](const Archive& a) {
         return std::vector<std::string>{"data-descriptor-mismatch error field=uncompressed-size expected=" + N(a.size + 1) + " found=" + N(a.size) + " header=descriptor at=" + N(a.descriptor)};
       }},
      {"descriptor of 8-byte sizes, uncompressed size 2^32 too large",
       [] { return Edited({.descriptor = Descriptor::Unsigned, .zip64Local = true}, [](Archive& a) { a.w.Poke(a.descriptor + 4 + 8 + 4, 1); }); },
       [](const Archive& a) {
         return std::vector<std::string>{"data-descriptor-mismatch error field=uncompressed-size expected=" + N(a.size + (std::uint64_t{1} << 32)) + " found=" + N(a.size) + " header=descriptor at=" + N(a.descriptor)};
       }},
      {"signed descriptor, compressed size zero",
       [] { return Edited({.descriptor = Descriptor::Signed}, [](Archive& a) { a.w.Poke32(a.descriptor + 8, 0); }); },
       [](const Archive& a) {
         return std::vector<std::string>{"data-descriptor-mismatch error field=compressed-size expected=0 found=" + N(a.dataLength) + " header=descriptor at=" + N(a.descriptor)};
       }},
      // The central directory and end record first, the entry last, its
      // descriptor cut to 8 bytes by the end of the file.
      {"descriptor cut short by the end of the file",
       [] {
         const Archive whole = Build({.descriptor = Descriptor::Signed});
         const Bytes& b = whole.w.bytes();
         const Bytes entry(b.begin() + static_cast<std::ptrdiff_t>(whole.local),
                           b.begin() + static_cast<std::ptrdiff_t>(whole.descriptor + 8));
         Bytes directory(b.begin() + static_cast<std::ptrdiff_t>(whole.central), b.end());
         Archive a = whole;
         a.w = ZipWriter();
         a.central = a.w.Raw(directory);
         a.local = a.w.Raw(entry);
         a.w.Poke32(a.central + 42, static_cast<std::uint32_t>(a.local));
         a.w.Poke32(directory.size() - 6, 0);  // the directory's offset in the end record
         a.data = a.local + (whole.data - whole.local);
         a.descriptor = a.data + a.dataLength;
         return a;
       },
       [](const Archive& a) { return std::vector<std::string>{"data-descriptor-unreadable error at=" + N(a.descriptor)}; }},

      // Data that does not inflate, or is not all there.
      {"deflated data cut to half, sizes recorded as cut",
       [] { Bytes d = Deflate(SmallSheet(), Z_DEFAULT_COMPRESSION); d.resize(d.size() / 2); return Build({.data = d}); },
       [](const Archive& a) { return std::vector<std::string>{"data-truncated error expected=" + N(a.dataLength) + " produced=*"}; }},
      // 0xFF starts a final block of the reserved type 3.
      {"garbage that does not inflate", [] { return Build({.data = Bytes(64, 0xFF)}); },
       [](const Archive&) { return std::vector<std::string>{"data-inflate-failed error reason=invalid block type consumed=*"}; }},
      {"stored, central compressed size past the end of the file",
       [] { return Edited({.method = kStored}, [](Archive& a) { a.w.Poke32(a.central + kCentralCompressed, 1000000); }); },
       [](const Archive& a) {
         return std::vector<std::string>{"data-past-end-of-file error end=" + N(a.data + 1000000 - 1) + " available=" + N(a.w.size())};
       }},
      // The stream ends inside the file, which tells the real size.
      {"deflated, central compressed size past the end of the file",
       [] { return Edited({}, [](Archive& a) { a.w.Poke32(a.central + kCentralCompressed, 1000000); }); },
       [](const Archive& a) {
         return std::vector<std::string>{
             "data-past-end-of-file error end=" + N(a.data + 1000000 - 1) + " available=" + N(a.w.size()),
             "data-compressed-size-mismatch error expected=1000000 found=" + N(a.dataLength) + " header=central"};
       }},

      // Entries that cannot be verified.
      {"bzip2", [] { return Build({.method = kBzip2, .data = test::BytesOf("BZh91AY&SY")}); },
       [](const Archive&) { return std::vector<std::string>{"data-not-verifiable note reason=method method=12"}; }},
      {"LZMA", [] { return Build({.method = kLzma, .data = Bytes(40, 0x5D)}); },
       [](const Archive&) { return std::vector<std::string>{"data-not-verifiable note reason=method method=14"}; }},
      {"encrypted", [] { return Build({.flags = kEncrypted, .data = Bytes(60, 0xA7)}); },
       [](const Archive&) { return std::vector<std::string>{"data-not-verifiable note reason=encrypted"}; }},
      {"local signature byte 0 changed, so no local row",
       [] { return Edited({}, [](Archive& a) { a.w.Poke(a.local, 'X'); }); },
       [](const Archive&) { return std::vector<std::string>{"data-not-verifiable note reason=no-local-header"}; }},
      {"sizes left to a ZIP64 extra field",
       [] { return Edited({}, [](Archive& a) { a.w.Poke32(a.central + kCentralCompressed, 0xFFFFFFFF); }); },
       [](const Archive&) { return std::vector<std::string>{"data-not-verifiable note reason=zip64"}; }},
  };
  return cases;
}

TEST(VerifyData, TableOfEntries) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Archive a = c.make();
    const Bytes& bytes = a.w.bytes();
    const std::vector<ResultRow> rows = test::ScanRows(bytes);
    ASSERT_FALSE(rows.empty());
    const MemoryByteSource source(bytes);
    const VerifyResult r = VerifyData(source, rows);

    std::vector<std::string> got;
    for (const Finding& f : r.findings) got.push_back(Render(f));
    const std::vector<std::string> want = c.expected(a);
    EXPECT_EQ(got.size(), want.size()) << ::testing::PrintToString(got);
    for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
      EXPECT_EQ(fnmatch(want[i].c_str(), got[i].c_str(), 0), 0) << got[i] << "\n  wanted " << want[i];
    }

    // Every finding points at the entry: it names it, gives its local line
    // when it has one, and the data's bytes as the central header records them.
    const bool hasLocal = rows.size() == 2;
    const std::uint32_t recorded = Le32(bytes.data() + a.central + kCentralCompressed);
    for (const Finding& f : r.findings) {
      ASSERT_NE(f.Value("name"), nullptr) << f.code;
      EXPECT_EQ(std::get<std::string>(f.Value("name")->value), rows[0].name()) << f.code;
      EXPECT_EQ(f.line, std::optional<std::uint64_t>(hasLocal ? 1 : 0)) << f.code;
      if (hasLocal && recorded > 0) {
        // Never past the file's last byte.
        const std::uint64_t last = std::min<std::uint64_t>(a.data + recorded - 1, bytes.size() - 1);
        EXPECT_EQ(f.start, std::optional<std::uint64_t>(a.data)) << f.code;
        EXPECT_EQ(f.end, std::optional<std::uint64_t>(last)) << f.code;
      } else {
        EXPECT_FALSE(f.start.has_value()) << f.code;
        EXPECT_FALSE(f.end.has_value()) << f.code;
      }
    }
    const bool verifiable = r.findings.empty() || r.findings.front().code != verify::kNotVerifiable;
    EXPECT_EQ(r.entriesChecked, verifiable ? 1u : 0u);
    EXPECT_FALSE(r.stopped);
  }
}

// Two stored entries, each with a byte flipped, and a bzip2 one between
// them that counts for nothing in the total.
struct TwoEntries {
  Bytes bytes;
  std::uint64_t firstLength = 0;
  std::uint64_t total = 0;
};

TwoEntries TwoDamagedEntries(const Bytes& first, const Bytes& second) {
  ZipWriter w;
  std::vector<test::CentralHeader> centrals;
  for (const Bytes* content : {&first, &SmallSheet(), &second}) {
    test::LocalHeader l;
    l.name = "part" + std::to_string(centrals.size());
    l.method = centrals.size() == 1 ? kBzip2 : kStored;
    l.crc = Crc(*content);
    l.data = *content;
    l.data[10] ^= 0x01;
    centrals.push_back(ZipWriter::CentralFor(l, static_cast<std::uint32_t>(w.Local(l))));
  }
  for (const test::CentralHeader& c : centrals) w.Central(c);
  w.End();
  return {w.bytes(), first.size(), first.size() + second.size()};
}

TEST(VerifyData, ProgressCountsCompressedBytesAndStopsWhenAsked) {
  const Bytes second = Sheet(200);
  const TwoEntries t = TwoDamagedEntries(SmallSheet(), second);
  const std::vector<ResultRow> rows = test::ScanRows(t.bytes);
  ASSERT_EQ(rows.size(), 6u);
  const MemoryByteSource source(t.bytes);

  // Run to the end: the bar starts at 0, never goes back, ends full.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  const VerifyResult all = VerifyData(source, rows, [&](std::uint64_t done, std::uint64_t total) {
    calls.emplace_back(done, total);
    return true;
  });
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), std::make_pair(std::uint64_t{0}, t.total));
  EXPECT_EQ(calls.back(), std::make_pair(t.total, t.total));
  for (std::size_t i = 1; i < calls.size(); ++i) {
    EXPECT_LE(calls[i - 1].first, calls[i].first);
    EXPECT_EQ(calls[i].second, t.total);
  }
  EXPECT_FALSE(all.stopped);
  EXPECT_EQ(all.entriesChecked, 2u);
  std::vector<std::pair<std::string_view, std::uint64_t>> codeLines;
  for (const Finding& f : all.findings) codeLines.emplace_back(f.code, f.line.value_or(99));
  const std::vector<std::pair<std::string_view, std::uint64_t>> allExpected = {
      {verify::kCrcMismatch, 1},   {verify::kCrcMismatch, 1}, {verify::kNotVerifiable, 3},
      {verify::kCrcMismatch, 5},   {verify::kCrcMismatch, 5}};
  EXPECT_EQ(codeLines, allExpected);

  // Stop once the first entry is done: its findings come back, the rest is
  // not read.
  const VerifyResult first = VerifyData(source, rows, [&](std::uint64_t done, std::uint64_t) {
    return done < t.firstLength;
  });
  EXPECT_TRUE(first.stopped);
  EXPECT_EQ(first.entriesChecked, 1u);
  ASSERT_EQ(first.findings.size(), 2u);
  EXPECT_EQ(first.findings[0].line, std::optional<std::uint64_t>(1));
  EXPECT_EQ(first.findings[1].line, std::optional<std::uint64_t>(1));

  // Stop before anything is read.
  const VerifyResult none = VerifyData(source, rows, [](std::uint64_t, std::uint64_t) { return false; });
  EXPECT_TRUE(none.stopped);
  EXPECT_EQ(none.entriesChecked, 0u);
  EXPECT_TRUE(none.findings.empty());
}

// Where the entries are read: behind bytes put in front of the archive with
// `cat`, at the shifted place the check finds; and when the walk stopped
// part way through the directory, every entry it listed all the same.
TEST(VerifyData, ReadsEveryEntryWhereTheLayoutPutsIt) {
  const TwoEntries t = TwoDamagedEntries(SmallSheet(), Sheet(200));
  struct Case {
    const char* what;
    Bytes bytes;
    std::optional<FileOutcome> outcome;  // unset: whatever the walk in the wrong place gives
    // Code, entry name, line (99 for none) of each finding.
    std::vector<std::tuple<std::string_view, std::string, std::uint64_t>> expected;
  };
  Bytes stopped = t.bytes;
  const std::size_t end = stopped.size() - 22;
  stopped[end + 8] = stopped[end + 10] = 4;  // four entries counted, three there
  const Case cases[] = {
      {"a 500-byte stub in front, the offsets not adjusted", test::Cat({Bytes(500, 'S'), t.bytes}),
       std::nullopt,
       {{verify::kShifted, "", 99},
        {verify::kCrcMismatch, "part0", 99},
        {verify::kCrcMismatch, "part0", 99},
        {verify::kNotVerifiable, "part1", 99},
        {verify::kCrcMismatch, "part2", 99},
        {verify::kCrcMismatch, "part2", 99}}},
      {"the walk stopped at the end record by a count one too high", stopped, FileOutcome::CentralUnreadable,
       {{verify::kCrcMismatch, "part0", 1},
        {verify::kCrcMismatch, "part0", 1},
        {verify::kNotVerifiable, "part1", 3},
        {verify::kCrcMismatch, "part2", 5},
        {verify::kCrcMismatch, "part2", 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakeOpener opener;
    opener.Add("f.zip", c.bytes);
    test::CollectingSink sink;
    RunScan({"f.zip"}, opener, sink);
    if (c.outcome) {
      EXPECT_EQ(sink.outcomes, std::vector<FileOutcome>{*c.outcome});
    }
    const MemoryByteSource source(c.bytes);
    const VerifyResult r = VerifyData(source, sink.rows);
    EXPECT_EQ(r.entriesChecked, 2u);
    std::vector<std::tuple<std::string_view, std::string, std::uint64_t>> got;
    for (const Finding& f : r.findings) {
      const FindingValue* name = f.Value("name");
      got.emplace_back(f.code, name ? std::get<std::string>(name->value) : "", f.line.value_or(99));
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(VerifyData, StopInsideALargeEntryDropsItsPartialFindings) {
  const TwoEntries t = TwoDamagedEntries(LargeSheet(), SmallSheet());
  const std::vector<ResultRow> rows = test::ScanRows(t.bytes);
  const MemoryByteSource source(t.bytes);
  std::uint64_t stoppedAt = 0;
  const VerifyResult r = VerifyData(source, rows, [&](std::uint64_t done, std::uint64_t) {
    if (done == 0) return true;
    stoppedAt = done;
    return false;
  });
  // The flipped byte lies in the first piece, so a finding would follow if
  // the entry were finished; it was not.
  EXPECT_GT(stoppedAt, 0u);
  EXPECT_LT(stoppedAt, t.firstLength);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.entriesChecked, 0u);
  EXPECT_TRUE(r.findings.empty());
}

}  // namespace
}  // namespace zindrel
