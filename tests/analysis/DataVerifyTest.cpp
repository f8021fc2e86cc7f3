// Verifying entries' data. Each archive is built here byte by byte (its
// deflated data made by zlib in the test), damaged where the case says by
// an edit at a stated offset, listed by the same scan run the window uses,
// and then verified.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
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

// Under the address sanitizer no one allocation may pass 1 GiB: a decoder
// that granted a hostile stream its dictionary or window stops the run.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=1024:allocator_may_return_null=0"; }
#endif
#elif defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=1024:allocator_may_return_null=0"; }
#endif

namespace zindrel {
namespace {

using test::Bytes;
using test::Cat;
using test::Le;
using test::ZipWriter;

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kDeflate64 = 9;
constexpr std::uint16_t kBzip2 = 12;
constexpr std::uint16_t kLzma = 14;
constexpr std::uint16_t kZstdOld = 20;
constexpr std::uint16_t kZstd = 93;
constexpr std::uint16_t kXz = 95;
constexpr std::uint16_t kPpmd = 98;
constexpr std::uint16_t kLzmaEndMarker = 1u << 1;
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
       [](const Archive&) { return std::vector<std::string>{"data-inflate-failed error reason=invalid block type library=zlib consumed=*"}; }},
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
      {"Deflate64", [] { return Build({.method = kDeflate64, .data = Bytes(40, 0x5D)}); },
       [](const Archive&) { return std::vector<std::string>{"data-not-verifiable note reason=method method=9"}; }},
      {"PPMd", [] { return Build({.method = kPpmd, .data = test::HexBytes("07 00 10 00 AA BB")}); },
       [](const Archive&) { return std::vector<std::string>{"data-not-verifiable note reason=method method=98"}; }},
      {"encrypted", [] { return Build({.flags = kEncrypted, .data = Bytes(60, 0xA7)}); },
       [](const Archive&) { return std::vector<std::string>{"data-not-verifiable note reason=encrypted"}; }},
      // Bit 6 without bit 0 still marks cipher text: decoding it would call
      // a sound entry corrupt.
      {"strong encryption bit alone", [] { return Build({.flags = 1u << 6, .data = Bytes(60, 0xA7)}); },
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

// Two stored entries, each with a byte flipped, and a PPMd one between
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
    l.method = centrals.size() == 1 ? kPpmd : kStored;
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


// ---- Every method the reader decodes, as real producers write it ----

// What a producer made of some content: the entry's data and the flags it
// gave the entry.
struct Made {
  Bytes data;
  std::uint16_t flags = 0;
};

Bytes ReadWhole(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// What `command` writes to its standard output given `input` on its standard
// input. The tools are Debian's, installed by scripts/deps.sh.
Bytes Run(const std::string& command, const Bytes& input) {
  const test::TempDir dir;
  const std::string in = dir.Write("in", input);
  const std::string out = (dir.path() / "out").string();
  const std::string line = command + " < '" + in + "' > '" + out + "'";
  if (std::system(line.c_str()) != 0) throw std::runtime_error("failed: " + line);
  return ReadWhole(out);
}

Made Tool(const std::string& command, const Bytes& content) { return {Run(command, content)}; }

// Python's zipfile writes an entry of the method; what comes back is its
// flags (2 bytes) and the data as zipfile put it in the archive.
Made PythonZipfile(int method, const Bytes& content) {
  static constexpr std::string_view kScript = R"(
import io, struct, sys, zipfile
method = int(sys.argv[1])
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w", compression=method) as z:
    z.writestr("e", sys.stdin.buffer.read())
raw = buf.getvalue()
info = zipfile.ZipFile(io.BytesIO(raw)).infolist()[0]
n, m = struct.unpack_from("<HH", raw, info.header_offset + 26)
start = info.header_offset + 30 + n + m
sys.stdout.buffer.write(struct.pack("<H", info.flag_bits) + raw[start:start + info.compress_size])
)";
  const test::TempDir dir;
  const std::string script = dir.Write("zip.py", test::BytesOf(kScript));
  const Bytes out = Run("python3 '" + script + "' " + std::to_string(method), content);
  if (out.size() < 2) throw std::runtime_error("zipfile wrote nothing");
  return {Bytes(out.begin() + 2, out.end()), static_cast<std::uint16_t>(out[0] | out[1] << 8)};
}

// ZIP's LZMA header: the compressor's version, the properties' size (5),
// lc/lp/pb in one byte and the dictionary size.
Bytes LzmaHeader(std::uint32_t dictionary, std::uint8_t lc = 3, std::uint8_t lp = 0, std::uint8_t pb = 2) {
  Bytes h = {9, 20, 5, 0, static_cast<std::uint8_t>((pb * 5 + lp) * 9 + lc)};
  const Bytes d = Le(dictionary, 4);
  h.insert(h.end(), d.begin(), d.end());
  return h;
}

// LZMA that ends at its size with no end marker, as 7-Zip's writers leave
// it: liblzma's LZMA1EXT encoder, which Python's zipfile cannot be asked for.
Made LzmaWithoutMarker(const Bytes& content) {
  lzma_options_lzma o{};
  if (lzma_lzma_preset(&o, 6)) throw std::runtime_error("no LZMA preset");
  o.dict_size = 1u << 20;
  o.ext_flags = 0;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&s, filters) != LZMA_OK) throw std::runtime_error("no LZMA1EXT encoder");
  Bytes out = LzmaHeader(o.dict_size, static_cast<std::uint8_t>(o.lc), static_cast<std::uint8_t>(o.lp),
                         static_cast<std::uint8_t>(o.pb));
  const std::size_t header = out.size();
  out.resize(header + content.size() + content.size() / 2 + 4096);
  s.next_in = content.data();
  s.avail_in = content.size();
  s.next_out = out.data() + header;
  s.avail_out = out.size() - header;
  const lzma_ret rc = lzma_code(&s, LZMA_FINISH);
  out.resize(out.size() - s.avail_out);
  lzma_end(&s);
  if (rc != LZMA_STREAM_END) throw std::runtime_error("LZMA encoding failed");
  return {out};
}

struct Producer {
  const char* name;
  std::uint16_t method;
  std::function<Made(const Bytes&)> make;
};

const std::vector<Producer>& Producers() {
  static const std::vector<Producer> producers = {
      {"deflated by zlib", kDeflated, [](const Bytes& c) { return Made{Deflate(c, Z_DEFAULT_COMPRESSION)}; }},
      {"bzip2 by Python's zipfile", kBzip2, [](const Bytes& c) { return PythonZipfile(12, c); }},
      {"bzip2 by the bzip2 tool", kBzip2, [](const Bytes& c) { return Tool("bzip2 -c -9", c); }},
      {"LZMA with its end marker by Python's zipfile", kLzma, [](const Bytes& c) { return PythonZipfile(14, c); }},
      {"LZMA without an end marker by liblzma", kLzma, LzmaWithoutMarker},
      {"zstd by the zstd tool", kZstd, [](const Bytes& c) { return Tool("zstd -q -c -9", c); }},
      {"zstd under its old id 20", kZstdOld, [](const Bytes& c) { return Tool("zstd -q -c -3", c); }},
      {"XZ by the xz tool", kXz, [](const Bytes& c) { return Tool("xz -c -T1 -2", c); }},
  };
  return producers;
}

// More than one of the reader's output pieces long, so that each decoder
// is asked for more than one buffer's worth.
const Bytes& MediumSheet() {
  static const Bytes b = Sheet(8000);
  return b;
}

// What a producer makes of one of the contents above, made once: the tools
// take a while, and several tests want the same bytes.
const Made& MadeBy(const Producer& p, const Bytes& content) {
  static std::map<std::pair<const Producer*, const Bytes*>, Made> made;
  auto it = made.find({&p, &content});
  if (it == made.end()) it = made.emplace(std::make_pair(&p, &content), p.make(content)).first;
  return it->second;
}

std::vector<Finding> Verified(const Bytes& bytes) {
  const std::vector<ResultRow> rows = test::ScanRows(bytes);
  const MemoryByteSource source(bytes);
  return VerifyData(source, rows).findings;
}

std::vector<std::string> Rendered(const std::vector<Finding>& findings) {
  std::vector<std::string> out;
  for (const Finding& f : findings) out.push_back(Render(f));
  return out;
}

// Sound, an entry of each method verifies clean; with one byte in the
// middle of its data flipped, it is an error, never silence or a crash.
TEST(VerifyData, EveryMethodAsItsProducerWritesIt) {
  for (const Producer& p : Producers()) {
    SCOPED_TRACE(p.name);
    const Made& made = MadeBy(p, MediumSheet());
    ASSERT_GT(MediumSheet().size(), 256u * 1024);
    ASSERT_GT(made.data.size(), 20u);
    Archive a = Build({.method = p.method, .content = MediumSheet(), .flags = made.flags, .data = made.data});
    if (p.method == kLzma) {
      // zipfile says an end marker is there; the LZMA1EXT writer leaves none.
      EXPECT_EQ((made.flags & kLzmaEndMarker) != 0, std::string_view(p.name).find("without") == std::string_view::npos);
    }
    EXPECT_EQ(Rendered(Verified(a.w.bytes())), std::vector<std::string>{});

    const std::uint64_t middle = a.data + made.data.size() / 2;
    a.w.Poke(middle, made.data[made.data.size() / 2] ^ 0x55);
    const std::vector<Finding> found = Verified(a.w.bytes());
    ASSERT_FALSE(found.empty());
    for (const Finding& f : found) {
      EXPECT_EQ(f.severity, Severity::Error) << Render(f);
      EXPECT_NE(f.code, verify::kNotVerifiable);
    }
  }
}

// ZIP's LZMA header, then `n` bytes of a stream that never gets far.
Bytes LzmaAsking(std::uint32_t dictionary) { return Cat({LzmaHeader(dictionary), Bytes(64, 0)}); }

// An xz stream whose one block's LZMA2 filter asks for the largest
// dictionary there is (property 40: 4 GiB - 1), its header's CRC-32 fixed.
Bytes XzAskingTheLargestDictionary() {
  Bytes xz = Run("xz -c -T1 -6", SmallSheet());
  const std::size_t block = 12;  // after the stream header
  const std::size_t headerSize = (std::size_t{xz.at(block)} + 1) * 4;
  // One filter, no sizes in the header: flags 0, then LZMA2 (0x21), one byte of properties.
  if (xz.at(block + 1) != 0 || xz.at(block + 2) != 0x21 || xz.at(block + 3) != 1) {
    throw std::runtime_error("xz wrote another block header than expected");
  }
  xz[block + 4] = 40;
  const std::uint32_t crc = Crc(Bytes(xz.begin() + block, xz.begin() + static_cast<std::ptrdiff_t>(block + headerSize - 4)));
  const Bytes c = Le(crc, 4);
  std::copy(c.begin(), c.end(), xz.begin() + static_cast<std::ptrdiff_t>(block + headerSize - 4));
  return xz;
}

// A zstd frame whose header asks for a window of 2^windowLog bytes (no
// content size, no single segment), then one raw last block of `content`.
Bytes ZstdAskingWindow(unsigned windowLog, const Bytes& content) {
  Bytes f = {0x28, 0xB5, 0x2F, 0xFD, 0x00, static_cast<std::uint8_t>((windowLog - 10) << 3)};
  const std::uint32_t block = static_cast<std::uint32_t>(content.size()) << 3 | 1;  // raw, last
  const Bytes b = Le(block, 3);
  return Cat({f, b, content});
}

// Streams that ask for more memory than the decoder grants: a finding, and
// nothing allocated (the sanitizer build caps any one allocation, below).
// A dictionary larger than all the data an entry can hold is shrunk to it.
TEST(VerifyData, HostileStreamsAskingForMemoryAreFindingsNotAllocations) {
  constexpr std::uint32_t kHuge = 0xFFFFFFF0;  // a recorded size near 4 GiB, no ZIP64 mark
  auto sized = [](Archive a, std::uint32_t uncompressed) {
    a.w.Poke32(a.central + kCentralUncompressed, uncompressed);
    a.w.Poke32(a.local + kLocalUncompressed, uncompressed);
    return a;
  };
  const std::string limit = " limit=" + N(kDecoderMemoryCap);
  struct Case {
    const char* what;
    std::function<Archive()> make;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"LZMA asking for a 4 GiB dictionary for almost 4 GiB of data",
       [&] { return sized(Build({.method = kLzma, .flags = kLzmaEndMarker, .data = LzmaAsking(0xFFFFFFFF)}), kHuge); },
       {"data-needs-too-much-memory warning needed=4294967281" + limit}},
      {"LZMA without end marker, a 1 GiB dictionary, 1 GiB recorded",
       [&] { return sized(Build({.method = kLzma, .data = LzmaAsking(1u << 30)}), 1u << 30); },
       {"data-needs-too-much-memory warning needed=1073741824" + limit}},
      {"LZMA declaring a 4 GiB dictionary for a small entry: decoded in what it holds",
       [] {
         Made m = MadeBy(Producers()[3], SmallSheet());  // Python's zipfile, with the end marker
         const Bytes d = Le(0xFFFFFFFFu, 4);
         std::copy(d.begin(), d.end(), m.data.begin() + 5);
         return Build({.method = kLzma, .flags = m.flags, .data = m.data});
       },
       {}},
      {"XZ whose block asks for a 4 GiB dictionary",
       [] { return Build({.method = kXz, .data = XzAskingTheLargestDictionary()}); },
       {"data-needs-too-much-memory warning needed=4295*" + limit}},
      {"zstd asking for a 2 GiB window",
       [] { return Build({.method = kZstd, .data = ZstdAskingWindow(31, SmallSheet())}); },
       {"data-needs-too-much-memory warning needed=2147483648" + limit}},
      {"zstd asking for a window of 512 MiB, under its old id",
       [] { return Build({.method = kZstdOld, .data = ZstdAskingWindow(29, SmallSheet())}); },
       {"data-needs-too-much-memory warning needed=536870912" + limit}},
      {"zstd asking for a window of exactly the cap: granted",
       [] { return Build({.method = kZstd, .data = ZstdAskingWindow(28, SmallSheet())}); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> got = Rendered(Verified(c.make().w.bytes()));
    ASSERT_EQ(got.size(), c.expected.size()) << ::testing::PrintToString(got);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(fnmatch(c.expected[i].c_str(), got[i].c_str(), 0), 0) << got[i] << "\n  wanted " << c.expected[i];
    }
  }
}

// 4 MiB of zeros recorded as 1,000 bytes: each decoder stops one byte past
// the record, whatever the data would expand to.
TEST(VerifyData, DataThatExpandsPastItsRecordStopsOneBytePastIt) {
  static const Bytes zeros(4u << 20, 0);
  for (const Producer& p : Producers()) {
    if (std::string_view(p.name).find("without") != std::string_view::npos) continue;  // ends at the record
    SCOPED_TRACE(p.name);
    const Made& made = MadeBy(p, zeros);
    EXPECT_LT(made.data.size(), 8u * 1024);
    Archive a = Build({.method = p.method, .content = zeros, .flags = made.flags, .data = made.data});
    a.w.Poke32(a.central + kCentralUncompressed, 1000);
    a.w.Poke32(a.local + kLocalUncompressed, 1000);
    EXPECT_EQ(Rendered(Verified(a.w.bytes())),
              (std::vector<std::string>{"data-longer-than-recorded error expected=1000 header=central produced=1001",
                                        "data-longer-than-recorded error expected=1000 header=local produced=1001"}));

    // What the reader hands on stops there too.
    const MemoryByteSource source(a.w.bytes());
    DataReader reader(source);
    std::uint64_t handed = 0;
    const DataReading r = reader.Read(a.data,
                                      {.method = p.method, .recorded = a.dataLength, .flags = made.flags,
                                       .uncompressed = 1000, .outputLimit = 1001},
                                      {}, [&](std::span<const std::uint8_t> b) {
                                        handed += b.size();
                                        return true;
                                      });
    EXPECT_EQ(r.end, DataEnd::TooLong);
    EXPECT_EQ(handed, 1001u);
  }
}

// One reader, entries of every method one after another, each method's
// state reused: every one still verifies, and a failed one leaves no trace
// on the next.
TEST(VerifyData, OneReaderDecodesMethodAfterMethod) {
  std::vector<std::pair<Made, std::uint16_t>> made;
  for (const Producer& p : Producers()) made.emplace_back(MadeBy(p, SmallSheet()), p.method);
  Bytes all;
  for (const auto& [m, method] : made) all = Cat({all, m.data});
  // Then bytes no decoder takes.
  const std::uint64_t garbage = all.size();
  all = Cat({all, Bytes(256, 0xA5)});
  const MemoryByteSource source(all);
  DataReader reader(source);
  for (int round = 0; round < 2; ++round) {
    std::uint64_t at = 0;
    for (const auto& [m, method] : made) {
      SCOPED_TRACE(std::to_string(method) + " round " + std::to_string(round));
      const DataReading r = reader.Read(at, {.method = method, .recorded = m.data.size(), .flags = m.flags,
                                             .uncompressed = SmallSheet().size(),
                                             .outputLimit = SmallSheet().size() + 1});
      EXPECT_EQ(r.end, DataEnd::Complete) << r.reason;
      EXPECT_EQ(r.consumed, m.data.size());
      EXPECT_EQ(r.produced, SmallSheet().size());
      EXPECT_EQ(r.crc, Crc(SmallSheet()));
      // Garbage after each: the next entry starts afresh all the same.
      const DataReading bad = reader.Read(garbage, {.method = method, .recorded = 256, .flags = m.flags,
                                                    .uncompressed = SmallSheet().size()});
      EXPECT_NE(bad.end, DataEnd::Complete);
      at += m.data.size();
    }
  }
}

// Pulled in pieces of any size, an entry's data ends as DataReader's does
// when pushed, sound, with a byte flipped, cut short, and recorded shorter
// than its stream; sound, it is the same bytes, to the same length.
TEST(DataPull, PullsWhatTheReaderPushes) {
  struct Shape {
    const char* name;
    std::function<void(Bytes& data, std::uint64_t& recorded)> change;
  };
  const Shape shapes[] = {
      {"sound", [](Bytes&, std::uint64_t&) {}},
      {"a byte flipped", [](Bytes& d, std::uint64_t&) { d[d.size() / 2] ^= 0x55; }},
      {"cut short", [](Bytes& d, std::uint64_t& recorded) { d.resize(d.size() * 2 / 3); recorded = d.size(); }},
      {"recorded shorter", [](Bytes& d, std::uint64_t& recorded) { recorded = d.size() / 2; }},
  };
  struct Entry {
    Made made;
    std::uint16_t method;
    std::uint64_t size;  // what it decodes to
  };
  std::vector<Entry> entries{{Made{SmallSheet()}, kStored, SmallSheet().size()}};
  for (const Bytes* content : {&SmallSheet(), &MediumSheet()}) {
    for (const Producer& p : Producers()) entries.push_back({MadeBy(p, *content), p.method, content->size()});
  }
  for (const auto& [made, method, size] : entries) {
    for (const Shape& shape : shapes) {
      Bytes data = made.data;
      std::uint64_t recorded = data.size();
      shape.change(data, recorded);
      const Bytes file = Cat({Bytes(7, 0xEE), data, Bytes(64, 0xA5)});
      const MemoryByteSource source(file);
      const DataShape dataShape{.method = method, .recorded = recorded, .flags = made.flags,
                                .uncompressed = size, .outputLimit = 3 * MediumSheet().size()};
      Bytes pushed;
      DataReader reader(source);
      const DataReading want = reader.Read(7, dataShape, {}, [&](std::span<const std::uint8_t> b) {
        pushed.insert(pushed.end(), b.begin(), b.end());
        return true;
      });
      const bool small = data.size() < 64 * 1024;
      for (const std::size_t piece : {std::size_t{1}, std::size_t{4093}, std::size_t{300000}}) {
        if (piece == 1 && !small) continue;
        SCOPED_TRACE(std::string(shape.name) + ", method " + std::to_string(method) + ", " +
                     std::to_string(data.size()) + " bytes, pieces of " + std::to_string(piece));
        DataPull pull(source, 7, dataShape);
        Bytes pulled, buffer(piece);
        while (const std::size_t n = pull.Read(buffer)) pulled.insert(pulled.end(), buffer.begin(), buffer.begin() + n);
        ASSERT_TRUE(pull.ended());
        EXPECT_EQ(pull.reading().end, want.end) << pull.reading().reason << " / " << want.reason;
        // What it says it produced is what it handed out.
        EXPECT_EQ(pull.reading().produced, pulled.size());
        EXPECT_EQ(pull.reading().crc, Crc(pulled));
        // Where a stream breaks, how much a decoder gave before it noticed
        // depends on the room it had; a sound one gives all of it alike.
        if (want.end == DataEnd::Complete) {
          EXPECT_EQ(pulled, pushed);
          EXPECT_EQ(pull.reading().consumed, want.consumed);
        }
      }
    }
  }
}

}  // namespace
}  // namespace zindrel
