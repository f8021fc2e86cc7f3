// Repair over archives built byte by byte: each case is a sound archive of
// real data (deflated by zlib here) with one thing done to it, the account
// the plan must give of every entry, and what every mended copy must be: an
// archive the check finds sound, whose entries are the data the plan
// verified, and which a second repair leaves as it is.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <memory_resource>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/ArchiveLayout.h"
#include "analysis/DataVerify.h"
#include "analysis/StructureCheck.h"
#include "repair/RepairOutput.h"
#include "repair/RepairPlan.h"
#include "repair/RepairWriter.h"
#include "support/Deflate.h"
#include "support/ScanResults.h"
#include "support/ZipWriter.h"
#include "tests/extraction/FakeFileSystem.h"

namespace zindrel {
namespace {

using test::Bytes;
using test::BytesOf;
using test::Cat;
using test::Le;
using test::ZipWriter;

enum class Descriptor { None, Signed, Unsigned };

struct Part {
  std::string name;
  std::string content;
  std::uint16_t method = kMethodDeflated;
  Descriptor descriptor = Descriptor::None;  // with flag bit 3, zeros in the local header
  std::uint16_t flags = 0;
  std::string written = {};  // the data as written, when made elsewhere
};

struct Built {
  ZipWriter w;
  std::vector<std::uint64_t> locals, datas;
};

// The parts' local headers (each with its data and descriptor), after
// `prefix` bytes that no offset counts, then their central headers and the
// end record. `edit` may change a central header before it is written.
Built Build(const std::vector<Part>& parts, std::size_t prefix = 0,
            const std::function<void(std::size_t, test::CentralHeader&)>& edit = {}) {
  Built b;
  if (prefix != 0) b.w.Raw(Bytes(prefix, 'S'));
  std::vector<test::CentralHeader> centrals;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& p = parts[i];
    const Bytes raw = BytesOf(p.content);
    const Bytes data = !p.written.empty() ? BytesOf(p.written) : p.method == kMethodDeflated ? test::Deflate(raw) : raw;
    test::LocalHeader l;
    l.name = p.name;
    l.method = p.method;
    l.flags = p.flags;
    l.crc = test::Crc(raw);
    l.data = data;
    l.compressedSize = static_cast<std::uint32_t>(data.size());
    l.uncompressedSize = static_cast<std::uint32_t>(raw.size());
    test::CentralHeader c = ZipWriter::CentralFor(l, static_cast<std::uint32_t>(b.w.size() - prefix));
    if (p.descriptor != Descriptor::None) {
      l.flags |= kFlagDataDescriptor;
      c.flags = l.flags;
      l.crc = 0;
      l.compressedSize = l.uncompressedSize = 0;
    }
    b.locals.push_back(b.w.Local(l));
    b.datas.push_back(b.locals.back() + 30 + p.name.size());
    if (p.descriptor != Descriptor::None) {
      b.w.Raw(Cat({p.descriptor == Descriptor::Signed ? Bytes{0x50, 0x4B, 0x07, 0x08} : Bytes{}, Le(test::Crc(raw), 4),
                   Le(data.size(), 4), Le(raw.size(), 4)}));
    }
    if (edit) edit(i, c);
    centrals.push_back(c);
  }
  for (const test::CentralHeader& c : centrals) b.w.Central(c);
  test::EndRecord end;
  end.centralOffset = static_cast<std::uint32_t>(b.w.centralAt(0) - prefix);
  b.w.End(end);
  return b;
}

const std::vector<Part> kThree = {
    {"[Content_Types].xml", "<Types>" + std::string(300, 't') + "</Types>"},
    {"_rels/.rels", "<Relationships/>", kMethodStored},
    {"word/document.xml", "<w:document>" + std::string(2000, 'w') + "</w:document>"},
};

class VectorSink final : public ByteSink {
 public:
  bool Write(std::span<const std::uint8_t> b) override {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return true;
  }
  Bytes bytes;
};

struct Repaired {
  RepairPlan plan;
  Bytes output;
};

Repaired Repair(const Bytes& input) {
  const std::vector<ResultRow> rows = test::ScanRows(input);
  const MemoryByteSource src(input);
  const ArchiveLayout layout = LayOutArchive(src, rows);
  Repaired r{PlanRepair(src, layout), {}};
  VectorSink sink;
  EXPECT_EQ(WriteRepaired(src, r.plan, sink).end, WriteEnd::Written);
  r.output = std::move(sink.bytes);
  return r;
}

// "action reason name", one per entry, in the plan's order.
std::vector<std::string> Account(const RepairPlan& plan) {
  std::vector<std::string> out;
  for (const RepairEntry& e : plan.entries) {
    out.push_back(std::string(ActionName(e.action)) + " " + std::string(ReasonCode(e.reason)) + " " + e.name);
  }
  return out;
}

// What every mended copy must be, whatever was done to its input.
void ExpectSoundCopy(const Repaired& r) {
  const std::vector<ResultRow> rows = test::ScanRows(r.output);
  const MemoryByteSource src(r.output);
  const ArchiveLayout layout = LayOutArchive(src, rows);
  std::vector<Finding> findings = CheckStructure(src, layout);
  const VerifyResult verified = VerifyData(src, layout);
  findings.insert(findings.end(), verified.findings.begin(), verified.findings.end());
  // A package that lost a part it needs says so, and nothing else is wrong.
  std::size_t lostParts = 0;
  for (const Finding& f : findings) {
    if (f.code == "ooxml-content-types-missing" || f.code == "ooxml-rels-missing") {
      ++lostParts;
      continue;
    }
    EXPECT_NE(f.severity, Severity::Error) << "the copy has " << f.code << " at " << f.start.value_or(0);
  }
  EXPECT_EQ(lostParts, r.plan.missingParts.size());
  EXPECT_EQ(layout.entries.size(), r.plan.Recovered());
  EXPECT_EQ(verified.entriesChecked, r.plan.Recovered());
  // A second repair finds every entry sound and writes the same bytes.
  const Repaired again = Repair(r.output);
  for (const RepairEntry& e : again.plan.entries) EXPECT_EQ(e.reason, RepairReason::Sound) << e.name;
  EXPECT_EQ(again.output, r.output);
}

struct Case {
  const char* what;
  std::function<Bytes()> make;
  std::vector<std::string> account;
};

TEST(Repair, EveryEntryAccountedForAndTheCopySound) {
  const Built sound = Build(kThree);
  const std::uint64_t end = sound.w.endAt();
  const Case cases[] = {
      {"a sound archive", [&] { return sound.w.bytes(); },
       {"kept sound [Content_Types].xml", "kept sound _rels/.rels", "kept sound word/document.xml"}},
      {"a stub in front, the offsets not counting it", [] { return Build(kThree, 300).w.bytes(); },
       {"kept sound [Content_Types].xml", "kept sound _rels/.rels", "kept sound word/document.xml"}},
      {"junk after the end record", [&] { return Cat({sound.w.bytes(), BytesOf("appended junk")}); },
       {"kept sound [Content_Types].xml", "kept sound _rels/.rels", "kept sound word/document.xml"}},
      {"the end record counts 7 entries and puts the directory at 5",
       [&] {
         ZipWriter w = sound.w;
         w.Poke16(end + 8, 7);
         w.Poke16(end + 10, 7);
         w.Poke32(end + 16, 5);
         return w.bytes();
       },
       {"kept sound [Content_Types].xml", "kept sound _rels/.rels", "kept sound word/document.xml"}},
      {"the central directory zeroed",
       [&] {
         Bytes b = sound.w.bytes();
         std::fill(b.begin() + static_cast<std::ptrdiff_t>(sound.w.centralAt(0)),
                   b.begin() + static_cast<std::ptrdiff_t>(end), 0);
         return b;
       },
       {"rebuilt from-local-header [Content_Types].xml", "rebuilt from-local-header _rels/.rels",
        "rebuilt from-local-header word/document.xml"}},
      {"cut off inside the third entry's data",
       [&] {
         const Bytes& b = sound.w.bytes();
         return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(sound.datas[2] + 10));
       },
       {"rebuilt from-local-header [Content_Types].xml", "rebuilt from-local-header _rels/.rels",
        "dropped data-cut-off word/document.xml"}},
      {"the second entry's local header gone",
       [&] {
         ZipWriter w = sound.w;
         w.Poke(sound.locals[1] + 2, 'X');
         return w.bytes();
       },
       {"kept sound [Content_Types].xml", "kept sound word/document.xml", "dropped local-header-missing _rels/.rels"}},
      {"one byte of the third entry's data flipped",
       [&] {
         ZipWriter w = sound.w;
         w.Poke(sound.datas[2] + 5, static_cast<std::uint8_t>(w.bytes()[sound.datas[2] + 5] ^ 0x20));
         return w.bytes();
       },
       {"kept sound [Content_Types].xml", "kept sound _rels/.rels", "dropped data-corrupt word/document.xml"}},
      {"the first central CRC-32 wrong, the local one right",
       [] { return Build(kThree, 0, [](std::size_t i, test::CentralHeader& c) { if (i == 0) c.crc ^= 1; }).w.bytes(); },
       {"rebuilt central-header-wrong [Content_Types].xml", "kept sound _rels/.rels", "kept sound word/document.xml"}},
      {"the first local CRC-32 wrong, the central one right",
       [&] {
         ZipWriter w = sound.w;
         w.Poke(sound.locals[0] + 14, static_cast<std::uint8_t>(w.bytes()[sound.locals[0] + 14] ^ 1));
         return w.bytes();
       },
       {"rebuilt local-header-wrong [Content_Types].xml", "kept sound _rels/.rels", "kept sound word/document.xml"}},
      {"a central uncompressed size one too large",
       [] {
         return Build(kThree, 0, [](std::size_t i, test::CentralHeader& c) { if (i == 2) ++c.uncompressedSize; }).w.bytes();
       },
       {"kept sound [Content_Types].xml", "kept sound _rels/.rels", "rebuilt sizes-wrong word/document.xml"}},
      {"two entries of one name", [] { return Build({kThree[0], kThree[1], {"_rels/.rels", "<second/>"}}).w.bytes(); },
       {"kept sound [Content_Types].xml", "kept sound _rels/.rels", "dropped duplicate-name _rels/.rels"}},
      // Regression: the copy ended its directory in what readers take for
      // a ZIP64 locator, and Python's zipfile refused it as multi-disk.
      {"the last name ends in a ZIP64 locator's signature and 16 bytes",
       [] { return Build({kThree[0], kThree[1], {std::string("word/_rePK\x06\x07") + "ocument.xml.rels", "<r/>"}}).w.bytes(); },
       {"kept sound [Content_Types].xml", "kept sound _rels/.rels", "kept sound word/_rePK\x06\x07ocument.xml.rels"}},
      {"an encrypted entry and one compressed with PPMd",
       [] {
         return Build({kThree[0], {"secret.bin", "x", kMethodStored, Descriptor::None, kFlagEncrypted},
                       {"packed.ppmd", "PPMd data", 98}})
             .w.bytes();
       },
       {"kept sound [Content_Types].xml", "dropped encrypted secret.bin", "dropped unsupported-method packed.ppmd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Repaired r = Repair(c.make());
    EXPECT_EQ(Account(r.plan), c.account);
    ExpectSoundCopy(r);
  }
}

// Flag bit 3 with the directory gone: where a streaming writer's entry ends
// is told by its descriptor, signed or not; a stored entry's by the first
// descriptor that records the bytes before it, PK 03 04 among them.
TEST(Repair, DataDescriptorsFoundWithoutTheDirectory) {
  const std::string inner = "an archive stored inside: PK\x03\x04 and PK\x07\x08 in its bytes";
  const Built b = Build({{"a.xml", "<a>" + std::string(400, 'a') + "</a>", kMethodDeflated, Descriptor::Signed},
                         {"b.xml", "<b>" + std::string(400, 'b') + "</b>", kMethodDeflated, Descriptor::Unsigned},
                         {"c.bin", inner, kMethodStored, Descriptor::Signed},
                         {"d.bin", inner + "!", kMethodStored, Descriptor::Unsigned}});
  Bytes zeroed = b.w.bytes();
  std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(b.w.centralAt(0)),
            zeroed.begin() + static_cast<std::ptrdiff_t>(b.w.endAt()), 0);
  for (const bool whole : {true, false}) {
    const Repaired r = Repair(whole ? b.w.bytes() : zeroed);
    const std::string how = whole ? "kept sound " : "rebuilt from-local-header ";
    EXPECT_EQ(Account(r.plan), (std::vector<std::string>{how + "a.xml", how + "b.xml", how + "c.bin", how + "d.bin"}));
    // Written without descriptors, so the entries after the first move up.
    for (const RepairEntry& e : r.plan.entries) {
      ASSERT_FALSE(e.changes.empty()) << e.name;
      EXPECT_EQ(e.changes[0].field, "flags");
      EXPECT_EQ(e.changes[0].before, kFlagDataDescriptor);
      EXPECT_EQ(e.flags & kFlagDataDescriptor, 0) << e.name;
    }
    ExpectSoundCopy(r);
  }
}

// An OpenDocument package: mimetype first, stored, without an extra field,
// whatever the input did; an Office package that lost a required part is
// said not to open.
TEST(Repair, PackageRules) {
  // The mimetype deflated, and in bzip2 (what Python's bz2 writes for it).
  const Bytes bzip2 = test::HexBytes(
      "42 5A 68 39 31 41 59 26 53 59 B2 FD 8F F0 00 00 02 11 80 00 01 AE 27 CF 40 20 00 31 43 4D 30 00 44 D1 A6 26 "
      "9B 53 22 48 E9 CB C6 50 80 50 6E 9E 6A A2 02 73 B6 A4 31 6B AA B8 F8 BB 92 29 C2 84 85 97 EC 7F 80");
  for (const Part& mimetype : {Part{"mimetype", "application/vnd.oasis.opendocument.text"},
                               Part{"mimetype", "application/vnd.oasis.opendocument.text", 12, Descriptor::None, 0,
                                    std::string(bzip2.begin(), bzip2.end())}}) {
    SCOPED_TRACE(mimetype.method);
    const Built odt = Build({{"content.xml", "<office:document-content/>"}, mimetype,
                             {"META-INF/manifest.xml", "<manifest/>"}});
    const Repaired r = Repair(odt.w.bytes());
    EXPECT_EQ(Account(r.plan), (std::vector<std::string>{"rebuilt mimetype-stored mimetype", "kept sound content.xml",
                                                         "kept sound META-INF/manifest.xml"}));
    const RepairEntry& m = r.plan.entries.front();
    EXPECT_EQ(m.method, kMethodStored);
    EXPECT_EQ(m.newOffset, 0u);
    // Readers find the type at offset 38.
    const std::string type = "application/vnd.oasis.opendocument.text";
    EXPECT_EQ(std::string(r.output.begin() + 38, r.output.begin() + 38 + static_cast<std::ptrdiff_t>(type.size())), type);
    ExpectSoundCopy(r);
  }
  {
    Built docx = Build(kThree);
    docx.w.Poke(docx.datas[1] + 2, 'X');  // _rels/.rels is stored: its CRC-32 no longer holds
    const Repaired r = Repair(docx.w.bytes());
    EXPECT_EQ(r.plan.missingParts, std::vector<std::string>{"_rels/.rels"});
  }
}

// The copy under its own name only once complete; nothing of it is left
// when the disk fills or the rename is refused; never over the input.
TEST(Repair, TheFileIsWrittenBesideItsNameAndNeverHalf) {
  const Bytes input = Build(kThree).w.bytes();
  const std::vector<ResultRow> rows = test::ScanRows(input);
  const MemoryByteSource src(input);
  const ArchiveLayout layout = LayOutArchive(src, rows);
  const RepairPlan plan = PlanRepair(src, layout);

  struct Fault {
    const char* what;
    std::function<void(test::FakeFileSystem&)> set;
    std::string_view step;  // empty: written
  };
  const Fault faults[] = {
      {"none", [](test::FakeFileSystem&) {}, ""},
      {"the disk fills", [](test::FakeFileSystem& fs) { fs.tree.diskSpace = 100; }, "write"},
      {"the rename is refused", [](test::FakeFileSystem& fs) { fs.tree.failRename = true; }, "rename"},
      {"the target is the input", [](test::FakeFileSystem& fs) { fs.sources["out/fixed.docx"] = fs.sources["in.docx"]; },
       ""},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    test::FakeFileSystem fs;
    fs.sources["in.docx"] = input;
    f.set(fs);
    const std::string target = std::string(f.what) == std::string("the target is the input") ? "in.docx" : "out/fixed.docx";
    const RepairFileResult r = WriteRepairedFile(fs, "in.docx", src, plan, target);
    if (target == "in.docx") {
      EXPECT_EQ(r.error, std::error_code(FileError::IsTheSource));
      EXPECT_TRUE(fs.tree.files.empty());
      continue;
    }
    EXPECT_EQ(fs.destinations, std::vector<std::string>{"out"});
    if (f.step.empty()) {
      EXPECT_TRUE(r.Written()) << r.error.message();
      ASSERT_EQ(fs.tree.files.size(), 1u);
      EXPECT_EQ(fs.tree.files.begin()->first, "fixed.docx");
      EXPECT_EQ(fs.tree.renamed.size(), 1u);
      EXPECT_EQ(fs.tree.files.begin()->second, input);  // a sound archive comes back as it was
    } else {
      EXPECT_FALSE(r.Written());
      EXPECT_EQ(r.step, f.step);
      EXPECT_TRUE(fs.tree.files.empty()) << "a partial file was left";
    }
  }
}

// docs/repair.md explains every reason with the action it always has.
TEST(Repair, EveryReasonIsDocumentedWithItsAction) {
  std::ifstream docs(std::string(ZINDREL_DOCS_DIR) + "/repair.md");
  ASSERT_TRUE(docs) << "docs/repair.md";
  std::map<std::string, std::string> documented;
  const std::regex row(R"(^\| `([a-z0-9-]+)` \| (kept|rebuilt|dropped) \|)");
  for (std::string line; std::getline(docs, line);) {
    std::smatch m;
    if (std::regex_search(line, m, row)) {
      EXPECT_TRUE(documented.emplace(m[1], m[2]).second) << m[1];
    }
  }
  std::size_t reasons = 0;
  for (int i = 0; i <= static_cast<int>(RepairReason::NotInDirectory); ++i) {
    const auto reason = static_cast<RepairReason>(i);
    const std::string code(ReasonCode(reason));
    ASSERT_EQ(documented.count(code), 1u) << code << " is not in docs/repair.md";
    EXPECT_EQ(documented[code], ActionName(ActionOf(reason))) << code;
    ++reasons;
  }
  EXPECT_EQ(documented.size(), reasons) << "docs/repair.md explains a reason the repair never gives";
}

}  // namespace
}  // namespace zindrel
