// The structural check over archives built byte by byte: each case is a
// sound archive with one thing done to it (mostly a one-byte edit at a
// stated offset), run through the scan as the command line runs it, and
// the exact findings it must give: codes, severities, byte ranges, lines
// and the values that matter. Every expected number follows from where the
// writer put the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/ScanResults.h"
#include "analysis/ScanRun.h"
#include "analysis/DataVerify.h"
#include "analysis/StructureCheck.h"
#include "analysis/ArchiveLayout.h"
#include "analysis/RecordFields.h"
#include "analysis/ZipRecords.h"
#include "package/PackageCheck.h"
#include "support/ZipWriter.h"

namespace zindrel {
namespace {

using namespace std::string_literals;
using test::Bytes;
using test::Cat;
using test::HexBytes;
using test::Le;
using test::BytesOf;
using test::CentralHeader;
using test::EndRecord;
using test::LocalHeader;
using test::ZipWriter;

constexpr auto E = Severity::Error;
constexpr auto W = Severity::Warning;
constexpr auto N = Severity::Note;
constexpr std::optional<std::uint64_t> kNone = std::nullopt;

Bytes Zip64End(std::uint64_t entries, std::uint64_t size, std::uint64_t offset) {
  return Cat({{0x50, 0x4B, 0x06, 0x06},
              Le(44, 8),
              Le(45, 2),
              Le(45, 2),
              Le(0, 4),
              Le(0, 4),
              Le(entries, 8),
              Le(entries, 8),
              Le(size, 8),
              Le(offset, 8)});
}
Bytes Zip64Locator(std::uint64_t at) {
  return Cat({{0x50, 0x4B, 0x06, 0x07}, Le(0, 4), Le(at, 8), Le(1, 4)});
}

LocalHeader Stored(std::string name, std::string data) {
  LocalHeader l;
  l.name = std::move(name);
  l.data = BytesOf(data);
  return l;
}

// Local headers in order, a central header for each (edited by `edit`),
// then the end record; `prefix` bytes before all of it, counted in every
// offset as a stub is whose writer adjusted the offsets.
ZipWriter Build(const std::vector<LocalHeader>& locals,
                const std::function<void(std::size_t, CentralHeader&)>& edit = {}, std::size_t prefix = 0) {
  ZipWriter w;
  if (prefix != 0) w.Raw(Bytes(prefix, 'S'));
  std::vector<CentralHeader> centrals;
  for (std::size_t i = 0; i < locals.size(); ++i) {
    const std::uint64_t at = w.Local(locals[i]);
    centrals.push_back(ZipWriter::CentralFor(locals[i], static_cast<std::uint32_t>(at)));
    if (edit) edit(i, centrals.back());
  }
  for (const CentralHeader& c : centrals) w.Central(c);
  w.End();
  return w;
}

ZipWriter Two() { return Build({Stored("a.txt", "alpha"), Stored("b/c.xml", "<c/>")}); }

// Last byte of a record, from the lengths stored in it.
std::uint64_t CentralLast(const ZipWriter& w, std::size_t i) {
  const std::uint64_t at = w.centralAt(i);
  const std::uint8_t* p = w.bytes().data() + at;
  return at + kCentralHeaderLen + Le16(p + 28) + Le16(p + 30) + Le16(p + 32) - 1;
}
std::uint64_t LocalHeaderLast(const ZipWriter& w, std::size_t i) {
  const std::uint64_t at = w.localAt(i);
  const std::uint8_t* p = w.bytes().data() + at;
  return at + kLocalHeaderLen + Le16(p + 26) + Le16(p + 28) - 1;
}
std::uint32_t CentralSize(const ZipWriter& w) { return Le32(w.bytes().data() + w.endAt() + 12); }

// ---- Running and comparing ------------------------------------------------

struct Val {
  Val(std::string k, std::uint64_t v) : key(std::move(k)), value(v) {}
  Val(std::string k, const char* v) : key(std::move(k)), value(std::string(v)) {}
  Val(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
  std::string key;
  std::variant<std::uint64_t, std::string> value;
};

struct Want {
  std::string code;
  Severity severity;
  std::optional<std::uint64_t> start, end, line;
  std::vector<Val> values;  // those that matter; the finding may have more
};

struct Fixture {
  Bytes bytes;
  std::vector<Want> want;
  // Where each listed row starts, in the list's order, when the case is
  // about where the walk goes.
  std::optional<std::vector<std::uint64_t>> starts = std::nullopt;
};

struct Checked {
  std::vector<ResultRow> rows;
  std::vector<Finding> findings;
};

// Scans the bytes as the command line does and checks what was listed.
Checked Check(const Bytes& bytes) {
  Checked c;
  c.rows = test::ScanRows(bytes);
  const MemoryByteSource src(bytes);
  c.findings = CheckStructure(src, c.rows);
  return c;
}

std::string Show(const std::optional<std::uint64_t>& v) { return v ? std::to_string(*v) : "-"; }

std::string Describe(const std::vector<Finding>& findings) {
  std::ostringstream s;
  for (const Finding& f : findings) {
    s << "  " << SeverityName(f.severity) << ' ' << f.code << ' ' << Show(f.start) << '-' << Show(f.end)
      << " line " << Show(f.line);
    for (const FindingValue& v : f.values) {
      s << ' ' << v.key << '=';
      if (const auto* n = std::get_if<std::uint64_t>(&v.value)) {
        s << *n;
      } else {
        s << std::get<std::string>(v.value);
      }
    }
    s << '\n';
  }
  return s.str();
}

// The findings' code and severity must be the ones the code table gives:
// what docs/findings.md and the command line's texts are written from.
void ExpectListedCode(const Finding& f) {
  const auto codes = StructureCheckCodes();
  const auto it =
      std::find_if(codes.begin(), codes.end(), [&](const CheckCode& c) { return c.code == f.code; });
  ASSERT_NE(it, codes.end()) << f.code << " is not in the code table";
  EXPECT_EQ(it->severity, f.severity) << f.code;
}

// Findings compared in file order; those at one place by code.
void ExpectFindings(const std::vector<Finding>& got, std::vector<Want> want, const std::string& what) {
  SCOPED_TRACE(what + "; found:\n" + Describe(got));
  std::vector<const Finding*> g;
  for (const Finding& f : got) g.push_back(&f);
  auto key = [](const std::optional<std::uint64_t>& s, const std::optional<std::uint64_t>& l,
                std::string_view c) {
    return std::make_tuple(s.has_value(), s.value_or(0), l.value_or(0), std::string(c));
  };
  std::stable_sort(g.begin(), g.end(), [&](const Finding* a, const Finding* b) {
    return key(a->start, a->line, a->code) < key(b->start, b->line, b->code);
  });
  std::stable_sort(want.begin(), want.end(), [&](const Want& a, const Want& b) {
    return key(a.start, a.line, a.code) < key(b.start, b.line, b.code);
  });
  ASSERT_EQ(g.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Finding& f = *g[i];
    const Want& w = want[i];
    ExpectListedCode(f);
    EXPECT_EQ(f.code, w.code);
    EXPECT_EQ(f.severity, w.severity) << w.code;
    EXPECT_EQ(f.start, w.start) << w.code;
    EXPECT_EQ(f.end, w.end) << w.code;
    EXPECT_EQ(f.line, w.line) << w.code;
    for (const Val& v : w.values) {
      const FindingValue* have = f.Value(v.key);
      ASSERT_NE(have, nullptr) << w.code << " lacks " << v.key;
      EXPECT_EQ(have->value, v.value) << w.code << " " << v.key;
    }
  }
}

struct Case {
  const char* what;
  std::function<Fixture()> make;
};

void RunTable(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    const Fixture fx = c.make();
    const Checked checked = Check(fx.bytes);
    ExpectFindings(checked.findings, fx.want, c.what);
    if (fx.starts) {
      std::vector<std::uint64_t> starts;
      for (const ResultRow& r : checked.rows) starts.push_back(r.start());
      EXPECT_EQ(starts, *fx.starts) << c.what;
    }
  }
}

// ---- The end record and where the directory is -----------------------------

TEST(StructureCheck, EndRecordAgainstTheDirectory) {
  RunTable({
      {"two sound entries",
       [] {
         return Fixture{Two().bytes(), {}};
       }},
      {"no end record at all",
       [] {
         return Fixture{BytesOf("not an archive at all"),
                        {{"end-record-missing", E, kNone, kNone, kNone, {{"size", 21}}}}};
       }},
      {"entries on this disk, +8, says 1 of 2",
       [] {
         ZipWriter w = Two();
         const auto e = w.endAt();
         w.Poke16(e + 8, 1);
         return Fixture{w.bytes(),
                        {{"entry-counts-disagree", E, e + 8, e + 11, kNone, {{"on_disk", 1}, {"total", 2}}}}};
       }},
      {"total entries, +10, says 3 of 2: the walk runs into the end record",
       [] {
         ZipWriter w = Two();
         const auto e = w.endAt();
         w.Poke16(e + 8, 3);
         w.Poke16(e + 10, 3);
         return Fixture{
             w.bytes(),
             {{"entry-count-mismatch", E, e + 10, e + 11, kNone, {{"recorded", 3}, {"walked", 2}}}}};
       }},
      {"total entries, +10, says 1 of 2: the header after the count is counted, not a gap",
       [] {
         ZipWriter w = Two();
         const auto e = w.endAt();
         w.Poke16(e + 8, 1);
         w.Poke16(e + 10, 1);
         return Fixture{w.bytes(),
                        {{"entry-count-mismatch", E, e + 10, e + 11, kNone, {{"recorded", 1}, {"walked", 2}}}},
                        std::vector<std::uint64_t>{w.centralAt(0), w.localAt(0)}};
       }},
      {"the second central header's signature, byte 3, broken",
       [] {
         ZipWriter w = Two();
         w.Poke(w.centralAt(1) + 3, 0x03);
         const auto e = w.endAt();
         // The walk steps over it by the lengths it gives; its local header
         // is then one no central header points to.
         return Fixture{w.bytes(),
                        {{"central-signature-missing", E, w.centralAt(1), CentralLast(w, 1), kNone,
                          {{"offset", w.centralAt(1)}}},
                         {"entry-count-mismatch", E, e + 10, e + 11, kNone, {{"recorded", 2}, {"walked", 1}}},
                         {"central-size-mismatch", E, e + 12, e + 15, kNone, {}},
                         {"gap", W, w.localAt(1), w.centralAt(0) - 1, kNone, {}},
                         {"orphan-local-header", W, w.localAt(1), LocalHeaderLast(w, 1), kNone, {{"name", "b/c.xml"}}}},
                        std::vector<std::uint64_t>{w.centralAt(0), w.localAt(0)}};
       }},
      {"directory size, +12, one byte too many",
       [] {
         ZipWriter w = Two();
         const auto e = w.endAt();
         const std::uint32_t size = CentralSize(w);
         w.Poke32(e + 12, size + 1);
         return Fixture{w.bytes(),
                        {{"central-size-mismatch",
                          E,
                          e + 12,
                          e + 15,
                          kNone,
                          {{"recorded", size + 1u}, {"walked", size}}}}};
       }},
      {"directory offset, +16, points into the first local header",
       [] {
         ZipWriter w = Two();
         const auto e = w.endAt();
         w.Poke32(e + 16, 5);
         return Fixture{w.bytes(),
                        {{"central-offset-mismatch",
                          E,
                          e + 16,
                          e + 19,
                          kNone,
                          {{"recorded", 5}, {"found", w.centralAt(0)}}}}};
       }},
      {"disk number, +4, says 1",
       [] {
         ZipWriter w = Two();
         const auto e = w.endAt();
         w.Poke16(e + 4, 1);
         return Fixture{w.bytes(),
                        {{"disk-numbers",
                          E,
                          e + 4,
                          e + 7,
                          kNone,
                          {{"this_disk", 1}, {"start_disk", std::uint64_t{0}}}}}};
       }},
      {"comment length, +20, runs 10 bytes past the end",
       [] {
         ZipWriter w = Two();
         const auto e = w.endAt();
         w.Poke16(e + 20, 10);
         return Fixture{w.bytes(),
                        {{"comment-past-end",
                          E,
                          e + 20,
                          e + 21,
                          kNone,
                          {{"length", 10}, {"available", std::uint64_t{0}}}}}};
       }},
      {"bytes after the end record",
       [] {
         ZipWriter w = Two();
         const auto size = w.size();
         w.Raw(BytesOf("junk"));
         return Fixture{w.bytes(), {{"trailing-bytes", W, size, size + 3, kNone, {{"length", 4}}}}};
       }},
      {"a stub in front, the offsets adjusted to it",
       [] {
         ZipWriter w = Build({Stored("a.txt", "alpha")}, {}, 64);
         return Fixture{w.bytes(), {{"prefix-bytes", W, 0, 63, kNone, {{"length", 64}}}}};
       }},
  });
}

// A self-extractor made with `cat stub archive.zip`: every offset is short
// by the stub's length. The check finds the directory where it must be and
// goes on there; what it finds there is on no line of the list.
TEST(StructureCheck, StubPutInFrontShiftsEveryOffset) {
  RunTable({
      {"a 64-byte stub before two entries, one named ../b",
       [] {
         ZipWriter w = Build({Stored("a.txt", "alpha"), Stored("../b", "x")});
         const Bytes bytes = Cat({Bytes(64, 'M'), w.bytes()});
         const auto e = w.endAt() + 64;
         return Fixture{
             bytes,
             {{"prefix-bytes", W, 0, 63, kNone, {{"length", 64}}},
              {"offsets-shifted",
               E,
               e + 16,
               e + 19,
               kNone,
               {{"shift", 64}, {"recorded", w.centralAt(0)}, {"found", w.centralAt(0) + 64}}},
              {"name-dot-dot", E, w.centralAt(1) + 64, CentralLast(w, 1) + 64, kNone, {{"name", "../b"}}}}};
       }},
      {"two archives put together: the second one's end record is the file's",
       [] {
         const ZipWriter first = Build({Stored("a.txt", "first")});
         const ZipWriter second = Build({Stored("a.txt", "second")});
         const Bytes bytes = Cat({first.bytes(), second.bytes()});
         const std::uint64_t shift = first.size();
         const auto e = second.endAt() + shift;
         return Fixture{bytes,
                        {{"prefix-bytes", W, 0, shift - 1, kNone, {{"length", shift}}},
                         {"offsets-shifted", E, e + 16, e + 19, kNone, {{"shift", shift}}}}};
       }},
  });
}

// ---- How the records lie --------------------------------------------------

TEST(StructureCheck, GapsOverlapsAndSharedHeaders) {
  RunTable({
      {"zeros between two entries",
       [] {
         ZipWriter w;
         const LocalHeader a = Stored("a.txt", "alpha"), b = Stored("b.txt", "beta");
         w.Local(a);
         const std::uint64_t gap = w.Zeros(7);
         w.Local(b);
         w.Central(ZipWriter::CentralFor(a, 0));
         w.Central(ZipWriter::CentralFor(b, static_cast<std::uint32_t>(w.localAt(1))));
         w.End();
         return Fixture{w.bytes(), {{"gap", W, gap, gap + 6, kNone, {{"length", 7}}}}};
       }},
      {"an entry removed from the directory but not from the file",
       [] {
         ZipWriter w;
         const LocalHeader a = Stored("a.txt", "alpha"), ghost = Stored("ghost", "boo"),
                           b = Stored("b.txt", "beta");
         w.Local(a);
         const std::uint64_t g = w.Local(ghost);
         w.Local(b);
         w.Central(ZipWriter::CentralFor(a, 0));
         w.Central(ZipWriter::CentralFor(b, static_cast<std::uint32_t>(w.localAt(2))));
         w.End();
         return Fixture{w.bytes(),
                        {{"gap", W, g, w.localAt(2) - 1, kNone, {{"length", w.localAt(2) - g}}},
                         {"orphan-local-header", W, g, g + 30 + 5 - 1, kNone, {{"name", "ghost"}}}}};
       }},
      {"the first entry removed from the directory: its header lies in front",
       [] {
         ZipWriter w;
         const LocalHeader ghost = Stored("ghost", "boo"), a = Stored("a.txt", "alpha");
         w.Local(ghost);
         w.Local(a);
         w.Central(ZipWriter::CentralFor(a, static_cast<std::uint32_t>(w.localAt(1))));
         w.End();
         return Fixture{w.bytes(),
                        {{"prefix-bytes", W, 0, w.localAt(1) - 1, kNone, {{"length", w.localAt(1)}}},
                         {"orphan-local-header", W, 0, 34, kNone, {{"name", "ghost"}}}}};
       }},
      {"the second entry's header offset, +42, points past the end",
       [] {
         ZipWriter w = Two();
         w.Poke32(w.centralAt(1) + 42, 0xFFFFFF00);
         return Fixture{
             w.bytes(),
             // The range would lie wholly past the end of the file; the offset says where.
             {{"local-header-missing", E, kNone, kNone, 2, {{"offset", 0xFFFFFF00}}},
              {"gap", W, w.localAt(1), w.centralAt(0) - 1, kNone, {}},
              {"orphan-local-header", W, w.localAt(1), LocalHeaderLast(w, 1), kNone, {{"name", "b/c.xml"}}}}};
       }},
      {"the first entry's compressed size, local and central, 10 too many",
       [] {
         LocalHeader a = Stored("a.txt", "alpha");
         a.compressedSize = 15;
         ZipWriter w = Build({a, Stored("b.txt", "beta")});
         return Fixture{
             w.bytes(),
             {{"overlapping-records",
               E,
               w.localAt(1),
               w.localAt(1) + 9,
               3,
               {{"record", "local"}, {"other_record", "local"}, {"other_start", std::uint64_t{0}}}}}};
       }},
      {"an entry that claims 2 GiB of data in a small file",
       [] {
         LocalHeader a = Stored("a.txt", "alpha");
         a.compressedSize = 0x7FFFFFFF;
         ZipWriter w = Build({a});
         const auto e = w.endAt();
         return Fixture{
             w.bytes(),
             // The range stops at the file's last byte; the values say where the record would end.
             {{"record-past-end",
               E,
               0,
               w.size() - 1,
               1,
               {{"record", "local"}, {"size", w.size()}, {"end", 30 + 5 + 0x7FFFFFFFull - 1}}},
              {"overlapping-records",
               E,
               w.centralAt(0),
               CentralLast(w, 0),
               0,
               {{"record", "central"}, {"other_record", "local"}}},
              {"overlapping-records", E, e, e + 21, kNone, {{"record", "end"}, {"other_record", "local"}}}}};
       }},
      {"two central headers, one local header",
       [] {
         ZipWriter w;
         const LocalHeader a = Stored("a.txt", "alpha");
         w.Local(a);
         w.Central(ZipWriter::CentralFor(a, 0));
         w.Central(ZipWriter::CentralFor(a, 0));
         w.End();
         return Fixture{w.bytes(),
                        {{"shared-local-header",
                          E,
                          0,
                          34,
                          2,
                          {{"offset", std::uint64_t{0}}, {"other_start", w.centralAt(0)}}},
                         {"duplicate-name",
                          E,
                          w.centralAt(1),
                          CentralLast(w, 1),
                          2,
                          {{"other_start", w.centralAt(0)}}}}};
       }},
      {"the first local header's CRC-32, +14, changed",
       [] {
         ZipWriter w = Two();
         w.Poke(w.localAt(0) + 14, 0x5A);
         return Fixture{w.bytes(), {{"local-mismatch", E, 0, 34, 1, {{"cells", "9"}, {"name", "a.txt"}}}}};
       }},
      {"the second local header's method, +8, and name byte, +30, changed",
       [] {
         ZipWriter w = Two();
         w.Poke(w.localAt(1) + 8, 8);
         w.Poke(w.localAt(1) + 30, 'B');
         return Fixture{w.bytes(),
                        {{"local-mismatch", E, w.localAt(1), LocalHeaderLast(w, 1), 3, {{"cells", "6 19"}}}}};
       }},
  });
}

// A local header found across the seam of two search windows (64 KiB) is
// found once, and one ending right at the gap's end is found too.
TEST(StructureCheck, OrphanAcrossTheSearchWindowSeam) {
  for (const std::size_t before : {std::size_t{65534}, std::size_t{65536 - 4}, std::size_t{70000}}) {
    ZipWriter w;
    const LocalHeader a = Stored("a.txt", "alpha"), ghost = Stored("g", "");
    w.Local(a);
    const std::uint64_t gap = w.Zeros(before);
    const std::uint64_t g = w.Local(ghost);
    w.Central(ZipWriter::CentralFor(a, 0));
    w.End();
    ExpectFindings(Check(w.bytes()).findings,
                   {{"gap", W, gap, g + 30, kNone, {{"length", before + 31}}},
                    {"orphan-local-header", W, g, g + 30, kNone, {{"name", "g"}}}},
                   "gap of " + std::to_string(before) + " bytes before the orphan");
  }
}

// ---- Names ----------------------------------------------------------------

TEST(StructureCheck, Names) {
  struct NameCase {
    std::string name;
    std::uint16_t flags;
    std::vector<std::pair<std::string, std::optional<std::uint64_t>>> codes;  // code and "at"
  };
  const NameCase cases[] = {
      {"word/document.xml", 0, {}},
      {"../../etc/passwd", 0, {{"name-dot-dot", kNone}}},
      {"a/../../b", 0, {{"name-dot-dot", kNone}}},
      {"a/..b/c..", 0, {}},
      {"/etc/passwd", 0, {{"name-absolute", kNone}}},
      {"C:evil.txt", 0, {{"name-absolute", kNone}}},
      {"..\\evil.txt", 0, {{"name-dot-dot", kNone}, {"name-backslash", kNone}}},
      {"\\\\server\\share", 0, {{"name-absolute", kNone}, {"name-backslash", kNone}}},
      {"a.txt\0.exe"s, 0, {{"name-zero-byte", 5}}},
      {"a\x1b[31mb", 0, {{"name-control-character", 1}}},
      {"a\x7f", 0, {{"name-control-character", 1}}},
      {"", 0, {{"name-empty", kNone}}},
      // Under bit 11 the bytes must be UTF-8; without it they are a code
      // page's and anything goes.
      {"caf\xc3\xa9", kFlagUtf8, {}},
      {"caf\xc3(", kFlagUtf8, {{"name-invalid-utf8", 3}}},
      {"caf\xc3(", 0, {}},
      {"\xc0\xaf", kFlagUtf8, {{"name-invalid-utf8", 0}}},          // overlong '/'
      {"\xed\xa0\x80", kFlagUtf8, {{"name-invalid-utf8", 0}}},      // a surrogate
      {"\xf4\x90\x80\x80", kFlagUtf8, {{"name-invalid-utf8", 0}}},  // past U+10FFFF
      {"ok\xe4\xb8", kFlagUtf8, {{"name-invalid-utf8", 2}}},        // cut short
  };
  for (const NameCase& c : cases) {
    LocalHeader l = Stored(c.name, "x");
    l.flags = c.flags;
    const ZipWriter w = Build({l});
    std::vector<Want> want;
    for (const auto& [code, at] : c.codes) {
      Want x{code,
             code == "name-dot-dot" || code == "name-absolute" || code == "name-zero-byte" ||
                     code == "name-invalid-utf8"
                 ? E
                 : W,
             w.centralAt(0),
             CentralLast(w, 0),
             0,
             {}};
      if (at) {
        x.values.emplace_back("at", *at);
        x.values.emplace_back("name_hex", [&] {
          std::string hex;
          for (unsigned char ch : c.name) {
            hex += "0123456789abcdef"[ch >> 4];
            hex += "0123456789abcdef"[ch & 15];
          }
          return hex;
        }());
      }
      want.push_back(std::move(x));
    }
    ExpectFindings(Check(w.bytes()).findings, want, "name '" + c.name + "'");
  }
}

TEST(StructureCheck, DuplicateNames) {
  RunTable({
      {"the same name twice",
       [] {
         ZipWriter w = Build({Stored("a.txt", "1"), Stored("a.txt", "2")});
         return Fixture{w.bytes(),
                        {{"duplicate-name",
                          E,
                          w.centralAt(1),
                          CentralLast(w, 1),
                          2,
                          {{"other_start", w.centralAt(0)}}}}};
       }},
      {"names equal ignoring case",
       [] {
         ZipWriter w = Build({Stored("Doc.xml", "1"), Stored("doc.xml", "2")});
         return Fixture{w.bytes(),
                        {{"duplicate-name-ignoring-case",
                          W,
                          w.centralAt(1),
                          CentralLast(w, 1),
                          2,
                          {{"name", "doc.xml"}, {"other_start", w.centralAt(0)}}}}};
       }},
      {"A, a, a: one differs in case, the third repeats the second exactly",
       [] {
         ZipWriter w = Build({Stored("A", "1"), Stored("a", "2"), Stored("a", "3")});
         return Fixture{w.bytes(),
                        {{"duplicate-name-ignoring-case",
                          W,
                          w.centralAt(1),
                          CentralLast(w, 1),
                          2,
                          {{"other_start", w.centralAt(0)}}},
                         {"duplicate-name",
                          E,
                          w.centralAt(2),
                          CentralLast(w, 2),
                          4,
                          {{"other_start", w.centralAt(1)}}}}};
       }},
  });
}

// Names are grouped eight bytes at a time: a letter's case is folded at
// every place in a word and in the last, partial one, and no byte beside
// the ASCII letters makes two names equal, bytes with the high bit set
// included.
TEST(StructureCheck, CaseFoldingAcrossNameLengths) {
  struct Pair {
    std::string first, second;
    bool equalIgnoringCase;
  };
  const Pair pairs[] = {
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", true},
      {"WORD/DOCUMENT.XML", "word/document.xml", true},
      {"12345678Z", "12345678z", true},    // the letter alone in the last word
      {"1234567Q", "1234567q", true},      // the letter last in a whole word
      {"\xe5\x90\x8d" "A", "\xe5\x90\x8d" "a", true},  // after a UTF-8 character
      {"@", "`", false},                   // 'A' - 1 and 'a' - 1
      {"[", "{", false},                   // 'Z' + 1 and 'z' + 1
      {"x\xc1", "x\xe1", false},           // 'A' and 'a' with the high bit set
      {"x\xda.xml", "x\xfa.xml", false},     // 'Z' and 'z' with the high bit set
      {"abcdefgh", "abcdefgh\x20", false},  // one word, and one word and a space
  };
  for (const Pair& p : pairs) {
    const ZipWriter w = Build({Stored(p.first, "1"), Stored(p.second, "2")});
    std::vector<std::string> codes;
    for (const Finding& f : Check(w.bytes()).findings) {
      if (f.code.starts_with("duplicate-name")) codes.emplace_back(f.code);
    }
    const std::vector<std::string> want =
        p.equalIgnoringCase ? std::vector<std::string>{"duplicate-name-ignoring-case"} : std::vector<std::string>{};
    EXPECT_EQ(codes, want) << "'" << p.first << "' and '" << p.second << "'";
  }
}

// ---- ZIP64, encryption, methods, descriptors --------------------------------

// "a.txt" and "b.txt", stored, their directory, a ZIP64 end record and its
// locator, then the end record, with the classic fields a writer past the
// classic limits saturates.
struct Zip64Shape {
  bool counts = false;        // end record +8 and +10: 0xFFFF
  bool size = false;          // +12: 0xFFFFFFFF
  bool offset = false;        // +16: 0xFFFFFFFF
  bool localOffsets = false;  // every central +42 0xFFFFFFFF, the offset in its ZIP64 block
  std::optional<std::uint64_t> locatorTarget = std::nullopt;  // default: the ZIP64 end record
  bool noZip64End = false;    // the locator and nothing it could lead to
};

struct Zip64Archive {
  ZipWriter w;
  std::uint64_t zip64At = 0;
  std::uint64_t locatorAt = 0;
  // Where the walk lists its rows: each central header, then its local one.
  std::vector<std::uint64_t> Starts() const {
    return {w.centralAt(0), w.localAt(0), w.centralAt(1), w.localAt(1)};
  }
};

Zip64Archive BuildZip64(const Zip64Shape& shape) {
  Zip64Archive a;
  ZipWriter& w = a.w;
  std::vector<CentralHeader> centrals;
  for (const auto& [name, data] : {std::pair{"a.txt", "alpha"}, std::pair{"b.txt", "beta"}}) {
    const LocalHeader l = Stored(name, data);
    const std::uint64_t at = w.Local(l);
    CentralHeader c = ZipWriter::CentralFor(l, static_cast<std::uint32_t>(at));
    if (shape.localOffsets) {
      c.localHeaderOffset = 0xFFFFFFFF;
      c.extra = Cat({Le(1, 2), Le(8, 2), Le(at, 8)});
    }
    centrals.push_back(c);
  }
  for (const CentralHeader& c : centrals) w.Central(c);
  const std::uint64_t dirAt = w.centralAt(0);
  const std::uint64_t dirSize = w.size() - dirAt;
  a.zip64At = shape.noZip64End ? w.size() : w.Raw(Zip64End(2, dirSize, dirAt));
  a.locatorAt = w.Raw(Zip64Locator(shape.locatorTarget.value_or(a.zip64At)));
  EndRecord end;
  end.entriesOnThisDisk = end.totalEntries = shape.counts ? 0xFFFF : 2;
  end.centralSize = shape.size ? 0xFFFFFFFF : static_cast<std::uint32_t>(dirSize);
  end.centralOffset = shape.offset ? 0xFFFFFFFF : static_cast<std::uint32_t>(dirAt);
  w.End(end);
  return a;
}

// The walk follows ZIP64 wherever a classic field is saturated, and the
// check finds nothing wrong with an archive that does so soundly.
TEST(StructureCheck, Zip64ValuesAreFollowedByTheWalk) {
  auto sound = [](Zip64Shape shape, std::vector<Want> more = {}) {
    const Zip64Archive a = BuildZip64(shape);
    std::vector<Want> want = {{"zip64-end-record", N, a.zip64At, a.zip64At + 55, kNone,
                               {{"entries", 2}, {"offset", shape.locatorTarget.value_or(a.zip64At)}}}};
    for (Want& w : more) want.push_back(std::move(w));
    return Fixture{a.w.bytes(), want, a.Starts()};
  };
  RunTable({
      {"the end record's counts saturated", [&] { return sound({.counts = true}); }},
      {"the directory's size saturated", [&] { return sound({.size = true}); }},
      {"the directory's offset saturated", [&] { return sound({.offset = true}); }},
      {"counts, size and offset saturated", [&] { return sound({.counts = true, .size = true, .offset = true}); }},
      {"each entry's local-header offset in its ZIP64 block",
       [&] {
         const Zip64Archive a = BuildZip64({.localOffsets = true});
         return sound({.localOffsets = true},
                      {{"zip64-entries", N, a.w.centralAt(0), CentralLast(a.w, 0), 0, {{"count", 2}}}});
       }},
      {"the locator pointing at garbage, the ZIP64 end record right before it",
       [&] {
         const Zip64Archive a = BuildZip64({.offset = true, .locatorTarget = 3});
         return sound({.offset = true, .locatorTarget = 3},
                      {{"zip64-locator-dangling", E, a.locatorAt, a.locatorAt + 19, kNone,
                        {{"offset", 3}, {"found", a.zip64At}}}});
       }},
      // The walk has only the mark to go by and lists nothing; the check
      // finds the directory where it must be, ending at the locator.
      {"the offset saturated and no ZIP64 end record",
       [] {
         const Zip64Archive a = BuildZip64({.offset = true, .locatorTarget = 3, .noZip64End = true});
         const std::uint64_t e = a.w.endAt();
         return Fixture{a.w.bytes(),
                        {{"zip64-locator-dangling", E, a.locatorAt, a.locatorAt + 19, kNone, {{"offset", 3}}},
                         {"zip64-field-unexplained", E, e + 16, e + 19, kNone,
                          {{"field", "central-offset"}, {"value", 0xFFFFFFFF}}}},
                        std::vector<std::uint64_t>{}};
       }},
  });
}

// A file that lost its last n bytes, for every n through the end record
// (22), the ZIP64 locator (20) and the ZIP64 end record (56): the cut is
// named while the end record's signature is there, a field past the end is
// never read as 0, and no finding's bytes reach past the file's last byte.
TEST(StructureCheck, CutOffEndsAtEveryByteOfTheEndRecords) {
  const Zip64Archive whole = BuildZip64({.counts = true, .size = true, .offset = true});
  const Bytes& full = whole.w.bytes();
  for (std::size_t n = 1; n <= 22 + 20 + 56; ++n) {
    SCOPED_TRACE("last " + std::to_string(n) + " bytes lost");
    const Bytes cut(full.begin(), full.end() - static_cast<std::ptrdiff_t>(n));
    const MemoryByteSource src(cut);
    test::FakeOpener opener;
    opener.Add("f.zip", cut);
    test::CollectingSink sink;
    RunScan({"f.zip"}, opener, sink);
    const ArchiveLayout layout = LayOutArchive(src, sink.rows);
    const std::vector<Finding> findings = CheckStructure(src, layout);
    const VerifyResult verified = VerifyData(src, layout);

    std::vector<Finding> all = findings;
    all.insert(all.end(), verified.findings.begin(), verified.findings.end());
    for (const Finding& f : all) {
      ASSERT_EQ(f.start.has_value(), f.end.has_value()) << f.code;
      if (f.start) {
        EXPECT_LE(*f.start, *f.end) << f.code;
        EXPECT_LT(*f.end, cut.size()) << f.code;
      }
    }

    std::vector<std::string> codes;
    for (const Finding& f : findings) codes.emplace_back(f.code);
    if (n > 18) {
      // The signature itself is cut: there is no end record to name.
      EXPECT_EQ(codes, std::vector<std::string>{"end-record-missing"});
      EXPECT_EQ(sink.outcomes, std::vector<FileOutcome>{FileOutcome::NoEndRecord});
      continue;
    }
    // The directory's offset is the last field but the comment length.
    const bool walkable = n <= 2;
    ASSERT_EQ(sink.memo.size(), 2u + 9u + 5u);
    EXPECT_EQ(sink.memo[9], walkable ? "目录区对第一张磁盘的偏移量:4294967295" : "目录区对第一张磁盘的偏移量:（超出文件末尾）");
    EXPECT_EQ(sink.memo[10], "ZIP 文件注释长度:（超出文件末尾）");
    EXPECT_EQ(sink.outcomes, std::vector<FileOutcome>{walkable ? FileOutcome::Ok : FileOutcome::EndRecordTruncated});
    EXPECT_EQ(sink.rows.size(), walkable ? 4u : 0u);
    EXPECT_EQ(verified.entriesChecked, walkable ? 2u : 0u);
    EXPECT_EQ(codes, (std::vector<std::string>{"zip64-end-record", "end-record-truncated"}));
    const Finding& truncated = findings.back();
    EXPECT_EQ(truncated.start, whole.w.endAt());
    EXPECT_EQ(std::get<std::uint64_t>(truncated.Value("missing")->value), n);
    EXPECT_EQ(std::get<std::uint64_t>(truncated.Value("available")->value), 22 - n);
  }
}

// Found by fuzzing: entries on this disk from the end record, the total
// from a ZIP64 end record earlier in the file, made a range that ended
// before it began.
TEST(StructureCheck, RegressionCountsFromTwoRecordsKeepTheirRangeInOrder) {
  RunTable({{"only the total saturated, the ZIP64 end record counting 2",
             [] {
               Zip64Archive a = BuildZip64({.counts = true});
               const std::uint64_t e = a.w.endAt();
               a.w.Poke16(e + 8, 5);
               return Fixture{a.w.bytes(),
                              {{"zip64-end-record", N, a.zip64At, a.zip64At + 55, kNone, {}},
                               {"zip64-disagrees", E, e + 8, e + 9, kNone, {{"field", "entries-on-disk"}}},
                               {"entry-counts-disagree", E, e + 8, e + 11, kNone, {{"on_disk", 5}, {"total", 2}}}},
                              a.Starts()};
             }}});
}

TEST(StructureCheck, Zip64) {
  RunTable({
      {"ZIP64 end record and locator, every classic field saturated",
       [] {
         ZipWriter w;
         const LocalHeader a = Stored("a.txt", "alpha");
         w.Local(a);
         w.Central(ZipWriter::CentralFor(a, 0));
         const std::uint64_t z = w.Raw(Zip64End(1, w.size() - w.centralAt(0), w.centralAt(0)));
         w.Raw(Zip64Locator(z));
         EndRecord end;
         end.entriesOnThisDisk = end.totalEntries = 0xFFFF;
         end.centralSize = end.centralOffset = 0xFFFFFFFF;
         w.End(end);
         return Fixture{w.bytes(),
                        {{"zip64-end-record", N, z, z + 55, kNone, {{"entries", 1}, {"offset", z}}}}};
       }},
      {"ZIP64 record counts 3 where the classic fields, not saturated, say 2",
       [] {
         ZipWriter w = Two();
         const Bytes b = w.bytes();
         ZipWriter x;
         const std::uint64_t e = w.endAt();
         x.Raw(Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(e)));
         const std::uint64_t z = x.Raw(Zip64End(3, CentralSize(w), w.centralAt(0)));
         x.Raw(Zip64Locator(z));
         x.Raw(Bytes(b.begin() + static_cast<std::ptrdiff_t>(e), b.end()));
         const std::uint64_t e2 = e + 76;
         return Fixture{x.bytes(),
                        {{"zip64-end-record", N, z, z + 55, kNone, {}},
                         {"zip64-disagrees",
                          E,
                          e2 + 8,
                          e2 + 9,
                          kNone,
                          {{"field", "entries-on-disk"}, {"classic", 2}, {"zip64", 3}}},
                         {"zip64-disagrees",
                          E,
                          e2 + 10,
                          e2 + 11,
                          kNone,
                          {{"field", "total-entries"}, {"classic", 2}, {"zip64", 3}}}}};
       }},
      {"a locator that points to no ZIP64 end record",
       [] {
         ZipWriter w;
         const LocalHeader a = Stored("a.txt", "alpha");
         w.Local(a);
         w.Central(ZipWriter::CentralFor(a, 0));
         const std::uint64_t size = w.size() - w.centralAt(0);
         const std::uint64_t l = w.Raw(Zip64Locator(12345));
         EndRecord end;
         end.centralSize = static_cast<std::uint32_t>(size);
         w.End(end);
         return Fixture{w.bytes(), {{"zip64-locator-dangling", E, l, l + 19, kNone, {{"offset", 12345}}}}};
       }},
      {"entry counts saturated with no ZIP64 record",
       [] {
         ZipWriter w = Two();
         const auto e = w.endAt();
         w.Poke16(e + 8, 0xFFFF);
         w.Poke16(e + 10, 0xFFFF);
         return Fixture{w.bytes(),
                        {{"zip64-field-unexplained",
                          E,
                          e + 10,
                          e + 11,
                          kNone,
                          {{"field", "total-entries"}, {"value", 0xFFFF}}}}};
       }},
      {"an uncompressed size saturated in both headers, no ZIP64 block",
       [] {
         LocalHeader a = Stored("a.txt", "alpha");
         a.uncompressedSize = 0xFFFFFFFF;
         ZipWriter w = Build({a});
         const auto c = w.centralAt(0);
         return Fixture{w.bytes(),
                        {{"zip64-field-unexplained",
                          E,
                          c + 24,
                          c + 27,
                          0,
                          {{"field", "uncompressed-size"}, {"name", "a.txt"}}}}};
       }},
      {"central sizes in a ZIP64 block, local header plain",
       [] {
         ZipWriter w = Build({Stored("a.txt", "alpha")}, [](std::size_t, CentralHeader& c) {
           c.compressedSize = c.uncompressedSize = 0xFFFFFFFF;
           c.extra = Cat({Le(1, 2), Le(16, 2), Le(5, 8), Le(5, 8)});
         });
         return Fixture{w.bytes(),
                        {{"zip64-entries", N, w.centralAt(0), CentralLast(w, 0), 0, {{"count", 1}}}}};
       }},
  });
}

// Info-ZIP reading a pipe into a file it can seek in writes 0xFFFFFFFF
// sizes and a ZIP64 block in the local header, plain sizes in the central
// one. The list marks the sizes; no reader minds, and neither does the check.
TEST(StructureCheck, RegressionLocalZip64SizesFromInfoZipPipeAreNoMismatch) {
  LocalHeader a = Stored("-", "hello");
  a.compressedSize = a.uncompressedSize = 0xFFFFFFFF;
  a.extra = Cat({Le(1, 2), Le(16, 2), Le(5, 8), Le(5, 8)});
  const ZipWriter w =
      Build({a}, [](std::size_t, CentralHeader& c) { c.compressedSize = c.uncompressedSize = 5; });
  const Checked c = Check(w.bytes());
  ASSERT_EQ(c.rows.size(), 2u);
  EXPECT_EQ(c.rows[1].mismatches(), 0u);  // the mark of ZIP64, which the list does not read
  // The cells keep the marks; the end offset takes the block's size.
  EXPECT_EQ(c.rows[1].Cell(10), "4294967295");
  EXPECT_EQ(c.rows[1].end(), 30 + 1 + 20 + 5 - 1u);
  ExpectFindings(c.findings, {}, "pipe input");

  // A ZIP64 block that holds another size is a difference all the same.
  ZipWriter bad = w;
  bad.Poke(bad.localAt(0) + 30 + 1 + 4 + 8, 6);  // the block's compressed size
  ExpectFindings(Check(bad.bytes()).findings,
                 {{"local-mismatch", E, 0, 30 + 1 + 20 - 1, 1, {{"cells", "10"}}}}, "block disagrees");
}

TEST(StructureCheck, EncryptionMethodsAndDescriptors) {
  RunTable({
      {"two entries encrypted, flag bit 0",
       [] {
         LocalHeader a = Stored("a.txt", "alpha"), b = Stored("b.txt", "beta");
         a.flags = b.flags = 1;
         ZipWriter w = Build({a, b});
         return Fixture{w.bytes(),
                        {{"encrypted-entries", N, w.centralAt(0), CentralLast(w, 0), 0, {{"count", 2}}}}};
       }},
      {"strong encryption, flag bits 0 and 6",
       [] {
         LocalHeader a = Stored("a.txt", "alpha");
         a.flags = 0x41;
         ZipWriter w = Build({a});
         return Fixture{w.bytes(),
                        {{"encrypted-entries", N, w.centralAt(0), CentralLast(w, 0), 0, {{"count", 1}}},
                         {"strong-encryption", W, w.centralAt(0), CentralLast(w, 0), 0, {}}}};
       }},
      {"bzip2, method 12",
       [] {
         LocalHeader a = Stored("a.txt", "alpha");
         a.method = 12;
         ZipWriter w = Build({a});
         return Fixture{w.bytes(),
                        {{"unusual-method", W, w.centralAt(0), CentralLast(w, 0), 0, {{"method", 12}}}}};
       }},
      {"data descriptors with and without their signature",
       [] {
         ZipWriter w;
         std::vector<CentralHeader> cs;
         for (const bool signed_ : {true, false}) {
           LocalHeader l = Stored(signed_ ? "a.txt" : "b.txt", "alpha");
           l.flags = 8;
           l.crc = 0x11223344;
           CentralHeader c = ZipWriter::CentralFor(l, static_cast<std::uint32_t>(w.size()));
           l.crc = 0;
           l.compressedSize = l.uncompressedSize = 0;
           w.Local(l);
           w.Raw(Cat(
               {signed_ ? Bytes{0x50, 0x4B, 0x07, 0x08} : Bytes{}, Le(0x11223344, 4), Le(5, 4), Le(5, 4)}));
           cs.push_back(c);
         }
         for (const CentralHeader& c : cs) w.Central(c);
         w.End();
         return Fixture{w.bytes(),
                        {{"data-descriptors", N, w.centralAt(0), CentralLast(w, 0), 0, {{"count", 2}}}}};
       }},
  });
}

// ---- What each record's own decode finds ----------------------------------

// A Unicode path or comment block: version, CRC-32 of what it stands for, text.
Bytes UnicodeBlock(std::uint16_t id, std::uint8_t version, std::string_view coveredText, std::string_view text) {
  const Bytes covered = BytesOf(std::string(coveredText));
  return Cat({Le(id, 2), Le(5 + text.size(), 2), Bytes{version}, Le(Crc32Of(covered), 4), BytesOf(std::string(text))});
}

// Where the extra field of the first central header starts (its name is
// "a.txt" in every case below).
std::uint64_t CentralExtraAt(const ZipWriter& w) { return w.centralAt(0) + kCentralHeaderLen + 5; }
std::uint64_t LocalExtraAt(const ZipWriter& w, std::size_t i) {
  const std::uint8_t* p = w.bytes().data() + w.localAt(i);
  return w.localAt(i) + kLocalHeaderLen + Le16(p + 26);
}

ZipWriter WithCentralExtra(Bytes extra) {
  return Build({Stored("a.txt", "alpha")}, [&](std::size_t, CentralHeader& c) { c.extra = extra; });
}

TEST(StructureCheck, EveryRecordsOwnFindingsReachTheCheck) {
  RunTable({
      {"a central block declaring 255 bytes with 3 left",
       [] {
         const ZipWriter w = WithCentralExtra(HexBytes("55 54 FF 00 01 02 03"));
         const auto x = CentralExtraAt(w);
         return Fixture{w.bytes(),
                        {{"extra-block-overruns", E, x, x + 6, 0,
                          {{"id", 0x5455}, {"declared", 255}, {"available", 3}}}}};
       }},
      {"one stray byte after the local header's last block",
       [] {
         LocalHeader a = Stored("a.txt", "alpha");
         a.extra = HexBytes("AB");
         const ZipWriter w = Build({a});
         const auto x = LocalExtraAt(w, 0);
         return Fixture{w.bytes(), {{"extra-field-tail", W, x, x, 1, {{"available", 1}}}}};
       }},
      {"zero bytes after the last block in two records: padding, one note",
       [] {
         LocalHeader a = Stored("a.txt", "alpha"), b = Stored("b.txt", "beta");
         a.extra = HexBytes("00 00 00");
         b.extra = HexBytes("55 54 05 00 01 00 00 00 60  00 00 00 00 00");
         const ZipWriter w = Build({a, b});
         const auto x = LocalExtraAt(w, 0);
         return Fixture{w.bytes(), {{"extra-field-padding", N, x, x + 2, 1, {{"length", 3}, {"count", 2}}}}};
       }},
      {"a timestamp block twice in one central header",
       [] {
         const ZipWriter w = WithCentralExtra(HexBytes("55 54 05 00 01 00 00 00 60  55 54 05 00 01 00 00 00 61"));
         const auto x = CentralExtraAt(w);
         return Fixture{w.bytes(),
                        {{"extra-block-repeated", W, x + 9, x + 17, 0, {{"id", 0x5455}, {"first", x}}}}};
       }},
      {"a Unicode path made for another name",
       [] {
         const ZipWriter w = WithCentralExtra(UnicodeBlock(0x7075, 1, "b.txt", "a.txt"));
         const auto x = CentralExtraAt(w);
         return Fixture{w.bytes(), {{"unicode-crc-mismatch", W, x, x + 13, 0, {{"id", 0x7075}}}}};
       }},
      {"a sound Unicode path naming another file than the ASCII name",
       [] {
         const ZipWriter w = WithCentralExtra(UnicodeBlock(0x7075, 1, "a.txt", "b.txt"));
         const auto x = CentralExtraAt(w);
         return Fixture{w.bytes(),
                        {{"unicode-path-differs", W, x, x + 13, 0,
                          {{"unicode_path", "b.txt"}, {"header_name", "a.txt"}}}}};
       }},
      {"a Unicode path that only spells the ASCII name again is sound",
       [] { return Fixture{WithCentralExtra(UnicodeBlock(0x7075, 1, "a.txt", "a.txt")).bytes(), {}}; }},
      {"a Unicode path of version 2",
       [] {
         const ZipWriter w = WithCentralExtra(UnicodeBlock(0x7075, 2, "a.txt", "b.txt"));
         const auto x = CentralExtraAt(w);
         return Fixture{w.bytes(), {{"unicode-version", W, x, x + 13, 0, {{"version", 2}}}}};
       }},
      {"a Unicode path that is not UTF-8",
       [] {
         const ZipWriter w = WithCentralExtra(UnicodeBlock(0x7075, 1, "a.txt", "\xFF.txt"));
         const auto x = CentralExtraAt(w);
         return Fixture{w.bytes(), {{"unicode-not-utf8", W, x, x + 13, 0, {{"undecodable", 1}}}}};
       }},
      {"a central ZIP64 block with a value no saturated field asks for",
       [] {
         const ZipWriter w = Build({Stored("a.txt", "alpha")}, [](std::size_t, CentralHeader& c) {
           c.uncompressedSize = 0xFFFFFFFF;
           c.extra = Cat({Le(1, 2), Le(16, 2), Le(5, 8), Le(5, 8)});
         });
         const auto x = CentralExtraAt(w);
         return Fixture{w.bytes(),
                        {{"zip64-block-long", W, x + 12, x + 19, 0, {{"decoded", 8}, {"declared", 16}}},
                         {"zip64-entries", N, w.centralAt(0), CentralLast(w, 0), 0, {}}}};
       }},
      {"a central ZIP64 block too short for its saturated field is said once",
       [] {
         LocalHeader a = Stored("a.txt", "alpha");
         a.uncompressedSize = 0xFFFFFFFF;
         const ZipWriter w = Build({a}, [](std::size_t, CentralHeader& c) {
           c.extra = Cat({Le(1, 2), Le(4, 2), Le(5, 4)});
         });
         const auto c = w.centralAt(0);
         return Fixture{w.bytes(),
                        {{"zip64-field-unexplained", E, c + 24, c + 27, 0, {{"field", "uncompressed-size"}}}}};
       }},
      {"a time of 25:00 in the local header; a date of zeros is no finding",
       [] {
         LocalHeader a = Stored("a.txt", "alpha");
         a.time = 25 << 11;
         const ZipWriter w = Build({a}, [](std::size_t, CentralHeader& c) { c.time = 0; });
         const auto l = w.localAt(0);
         return Fixture{w.bytes(),
                        {{"invalid-dos-time", W, l + 10, l + 11, 1, {{"value", 25u << 11}}},
                         {"local-mismatch", E, l, LocalHeaderLast(w, 0), 1, {{"cells", "7"}}}}};
       }},
      {"a data descriptor whose CRC-32 is not the central header's",
       [] {
         LocalHeader l = Stored("a.txt", "alpha");
         l.flags = 8;
         l.crc = 0x11223344;
         const CentralHeader c = ZipWriter::CentralFor(l, 0);
         l.crc = 0;
         l.compressedSize = l.uncompressedSize = 0;
         ZipWriter w;
         w.Local(l);
         const std::uint64_t d = w.Raw(Cat({Le(0x55667788, 4), Le(5, 4), Le(5, 4)}));
         w.Central(c);
         w.End();
         return Fixture{w.bytes(),
                        {{"descriptor-disagrees", W, d, d + 3, 1,
                          {{"field", "descriptor-crc-32"}, {"descriptor", 0x55667788}, {"central", 0x11223344}}},
                         {"data-descriptors", N, w.centralAt(0), CentralLast(w, 0), 0, {}}}};
       }},
  });
}

// The bytes after the end record's fixed part, and around the ZIP64 end
// record and its locator.
TEST(StructureCheck, TheEndRecordsNeighbourhood) {
  // One entry, then a ZIP64 end record (as long as its size says, plus
  // `extra` declared bytes, or less than its fixed fields when `extra` is
  // negative), `between` bytes, the locator and the end record.
  struct Zip64Tail {
    ZipWriter w;
    std::uint64_t z = 0, l = 0;
  };
  auto zip64 = [](std::size_t between, std::int64_t extra, std::uint32_t disk, std::uint32_t disks) {
    Zip64Tail t;
    const LocalHeader a = Stored("a.txt", "alpha");
    t.w.Local(a);
    t.w.Central(ZipWriter::CentralFor(a, 0));
    Bytes record = Zip64End(1, t.w.size() - t.w.centralAt(0), t.w.centralAt(0));
    const Bytes size = Le(static_cast<std::uint64_t>(44 + extra), 8);
    std::copy(size.begin(), size.end(), record.begin() + 4);
    t.z = t.w.Raw(record);
    if (between != 0) t.w.Raw(Bytes(between, 0xEE));
    t.l = t.w.Raw(Cat({{0x50, 0x4B, 0x06, 0x07}, Le(disk, 4), Le(t.z, 8), Le(disks, 4)}));
    EndRecord end;
    end.entriesOnThisDisk = end.totalEntries = 0xFFFF;
    end.centralSize = end.centralOffset = 0xFFFFFFFF;
    t.w.End(end);
    return t;
  };
  RunTable({
      {"3 bytes between the ZIP64 end record and its locator",
       [&] {
         const Zip64Tail t = zip64(3, 0, 0, 1);
         return Fixture{t.w.bytes(),
                        {{"zip64-end-record", N, t.z, t.z + 55, kNone, {}},
                         {"zip64-end-not-adjacent", E, t.z + 56, t.z + 58, kNone, {{"length", 3}}}}};
       }},
      {"a ZIP64 end record whose size runs 10 bytes into its locator",
       [&] {
         const Zip64Tail t = zip64(0, 10, 0, 1);
         return Fixture{t.w.bytes(),
                        {{"zip64-end-record", N, t.z, t.z + 65, kNone, {}},
                         {"zip64-end-overlaps-locator", E, t.l, t.l + 9, kNone, {{"record_size", 54}}}}};
       }},
      // By its own size the record ends before its locator; its fixed
      // fields are read all the same, and 44 (above) is no finding.
      {"a ZIP64 end record whose size is one short of its fixed fields",
       [&] {
         const Zip64Tail t = zip64(0, -1, 0, 1);
         return Fixture{t.w.bytes(),
                        {{"zip64-end-record", N, t.z, t.z + 55, kNone, {}},
                         {"zip64-end-size-short", E, t.z, t.z + 55, kNone,
                          {{"record_size", 43}, {"record_offset", t.z}}}}};
       }},
      {"a ZIP64 end record whose size is 0, 3 bytes before its locator",
       [&] {
         const Zip64Tail t = zip64(3, -44, 0, 1);
         return Fixture{t.w.bytes(),
                        {{"zip64-end-record", N, t.z, t.z + 55, kNone, {}},
                         {"zip64-end-size-short", E, t.z, t.z + 55, kNone,
                          {{"record_size", std::uint64_t{0}}, {"record_offset", t.z}}},
                         {"zip64-end-not-adjacent", E, t.z + 56, t.z + 58, kNone, {{"length", 3}}}}};
       }},
      {"a locator putting the records on disk 1 of 2",
       [&] {
         const Zip64Tail t = zip64(0, 0, 1, 2);
         return Fixture{t.w.bytes(),
                        {{"zip64-end-record", N, t.z, t.z + 55, kNone, {}},
                         {"zip64-locator-disks", E, t.l + 4, t.l + 19, kNone,
                          {{"zip64_end_disk", 1}, {"total_disks", 2}}}}};
       }},
      {"a locator counting 0 disks, as some writers do, is no finding",
       [&] {
         const Zip64Tail t = zip64(0, 0, 0, 0);
         return Fixture{t.w.bytes(), {{"zip64-end-record", N, t.z, t.z + 55, kNone, {}}}};
       }},
      {"an archive comment holding an end record's signature",
       [] {
         ZipWriter w;
         const LocalHeader a = Stored("a.txt", "alpha");
         w.Local(a);
         w.Central(ZipWriter::CentralFor(a, 0));
         EndRecord end;
         end.comment = BytesOf("see PK\x05\x06 here"s);
         const std::uint64_t e = w.End(end);
         return Fixture{w.bytes(),
                        {{"comment-holds-signature", W, e + 22 + 4, e + 22 + 7, kNone,
                          {{"record", "end"}, {"offset", e + 26}}}}};
       }},
      {"an archive comment holding a ZIP64 locator's signature",
       [] {
         ZipWriter w;
         const LocalHeader a = Stored("a.txt", "alpha");
         w.Local(a);
         w.Central(ZipWriter::CentralFor(a, 0));
         EndRecord end;
         end.comment = BytesOf("PK\x06\x07"s);
         const std::uint64_t e = w.End(end);
         return Fixture{w.bytes(),
                        {{"comment-holds-signature", W, e + 22, e + 25, kNone, {{"record", "zip64-locator"}}}}};
       }},
  });
}

// With the data read, verification says which of descriptor and central
// header is wrong; the check's comparison of the two is not said again.
TEST(StructureCheck, VerificationSupersedesTheDescriptorComparison) {
  for (const bool descriptorWrong : {true, false}) {
    SCOPED_TRACE(descriptorWrong ? "the descriptor is wrong" : "the central header is wrong");
    const std::uint32_t crc = Crc32Of(BytesOf("alpha"s));
    LocalHeader l = Stored("a.txt", "alpha");
    l.flags = 8;
    l.crc = descriptorWrong ? crc : crc ^ 1;
    const CentralHeader c = ZipWriter::CentralFor(l, 0);
    l.crc = 0;
    l.compressedSize = l.uncompressedSize = 0;
    ZipWriter w;
    w.Local(l);
    w.Raw(Cat({Le(descriptorWrong ? crc ^ 1 : crc, 4), Le(5, 4), Le(5, 4)}));
    w.Central(c);
    w.End();
    const Checked checked = Check(w.bytes());
    const auto has = [](const std::vector<Finding>& fs, std::string_view code) {
      return std::any_of(fs.begin(), fs.end(), [&](const Finding& f) { return f.code == code; });
    };
    ASSERT_TRUE(has(checked.findings, "descriptor-disagrees"));
    std::vector<Finding> all = checked.findings;
    const MemoryByteSource src(w.bytes());
    AddVerified(all, VerifyData(src, checked.rows).findings);
    EXPECT_FALSE(has(all, "descriptor-disagrees"));
    EXPECT_TRUE(has(all, descriptorWrong ? "data-descriptor-mismatch" : "data-crc-mismatch"));
  }
}

// ---- Packages -------------------------------------------------------------

TEST(StructureCheck, OfficeOpenXmlPackages) {
  auto package = [](std::vector<std::string> names) {
    std::vector<LocalHeader> locals;
    for (std::string& n : names) locals.push_back(Stored(std::move(n), "<x/>"));
    return Build(locals);
  };
  RunTable({
      {"a sound package",
       [&] {
         return Fixture{package({"[Content_Types].xml", "_rels/.rels", "word/document.xml"}).bytes(), {}};
       }},
      {"no _rels/.rels",
       [&] {
         return Fixture{package({"[Content_Types].xml", "word/document.xml"}).bytes(),
                        {{"ooxml-rels-missing", E, kNone, kNone, kNone, {}}}};
       }},
      {"no [Content_Types].xml",
       [&] {
         return Fixture{package({"_rels/.rels", "word/document.xml"}).bytes(),
                        {{"ooxml-content-types-missing", E, kNone, kNone, kNone, {}}}};
       }},
      {"part names against the naming rules",
       [&] {
         ZipWriter w = package({"[Content_Types].xml", "_rels/.rels", "word//a.xml", "word/b.", "word/",
                                "Word/C.xml", "word/c.xml"});
         auto at = [&](std::size_t i) { return std::make_pair(w.centralAt(i), CentralLast(w, i)); };
         return Fixture{
             w.bytes(),
             {{"ooxml-part-name", E, at(2).first, at(2).second, 4, {{"rule", "empty-segment"}}},
              {"ooxml-part-name", E, at(3).first, at(3).second, 6, {{"rule", "segment-ends-with-dot"}}},
              {"ooxml-folder-entry", W, at(4).first, at(4).second, 8, {{"name", "word/"}}},
              {"ooxml-names-equal-ignoring-case",
               E,
               at(6).first,
               at(6).second,
               12,
               {{"other_start", w.centralAt(5)}}}}};
       }},
  });
}

TEST(StructureCheck, OpenDocumentPackages) {
  const std::string mime = "application/vnd.oasis.opendocument.text";
  RunTable({
      {"a sound package",
       [&] {
         return Fixture{Build({Stored("mimetype", mime), Stored("META-INF/manifest.xml", "<m/>")}).bytes(),
                        {}};
       }},
      {"mimetype second",
       [&] {
         ZipWriter w = Build({Stored("META-INF/manifest.xml", "<m/>"), Stored("mimetype", mime)});
         return Fixture{w.bytes(),
                        {{"odf-mimetype-not-first",
                          E,
                          w.localAt(1),
                          LocalHeaderLast(w, 1),
                          3,
                          {{"offset", w.localAt(1)}, {"first_offset", std::uint64_t{0}}}}}};
       }},
      {"mimetype deflated, method 8",
       [&] {
         LocalHeader m = Stored("mimetype", mime);
         m.method = 8;
         ZipWriter w = Build({m, Stored("META-INF/manifest.xml", "<m/>")});
         return Fixture{
             w.bytes(),
             {{"odf-mimetype-compressed", E, w.centralAt(0), CentralLast(w, 0), 0, {{"method", 8}}}}};
       }},
      {"mimetype with an extra field in its local header",
       [&] {
         LocalHeader m = Stored("mimetype", mime);
         m.extra = Cat({Le(0xCAFE, 2), Le(0, 2)});
         ZipWriter w = Build({m, Stored("META-INF/manifest.xml", "<m/>")},
                             [](std::size_t, CentralHeader& c) { c.extra.clear(); });
         return Fixture{w.bytes(), {{"odf-mimetype-extra", E, 0, LocalHeaderLast(w, 0), 1, {{"length", 4}}}}};
       }},
      {"no manifest",
       [&] {
         return Fixture{Build({Stored("mimetype", mime), Stored("content.xml", "<c/>")}).bytes(),
                        {{"odf-manifest-missing", E, kNone, kNone, kNone, {}}}};
       }},
  });
}

// ---- The code table -------------------------------------------------------

// docs/findings.md is what users read a code in: each code is there once,
// with the severity the check gives it, and nothing else is.
TEST(StructureCheck, EveryCodeIsDocumentedWithItsSeverity) {
  std::ifstream docs(std::string(ZINDREL_DOCS_DIR) + "/findings.md");
  ASSERT_TRUE(docs) << "cannot read docs/findings.md";
  std::map<std::string, std::string> documented;
  const std::regex row(R"(^\| `([a-z0-9-]+)` \| (error|warning|note) \|)");
  for (std::string line; std::getline(docs, line);) {
    std::smatch m;
    if (std::regex_search(line, m, row)) {
      EXPECT_TRUE(documented.emplace(m[1], m[2]).second) << m[1] << " twice";
    }
  }
  std::vector<CheckCode> codes(StructureCheckCodes().begin(), StructureCheckCodes().end());
  codes.insert(codes.end(), VerifyCodes().begin(), VerifyCodes().end());
  codes.insert(codes.end(), package::PackageCheckCodes().begin(), package::PackageCheckCodes().end());
  for (const CheckCode& c : codes) {
    const auto it = documented.find(std::string(c.code));
    if (it == documented.end()) {
      ADD_FAILURE() << c.code << " is not documented";
      continue;
    }
    EXPECT_EQ(it->second, SeverityName(c.severity)) << c.code;
    documented.erase(it);
  }
  for (const auto& [code, severity] : documented) ADD_FAILURE() << code << " is documented but never given";
}

TEST(StructureCheck, CodesAreUniqueLowerCaseWithHyphens) {
  std::set<std::string_view> seen;
  std::vector<CheckCode> codes(StructureCheckCodes().begin(), StructureCheckCodes().end());
  codes.insert(codes.end(), package::PackageCheckCodes().begin(), package::PackageCheckCodes().end());
  for (const CheckCode& c : codes) {
    EXPECT_TRUE(seen.insert(c.code).second) << c.code;
    EXPECT_TRUE(std::all_of(c.code.begin(), c.code.end(), [](char ch) {
      return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-';
    })) << c.code;
  }
}

}  // namespace
}  // namespace zindrel
