// Repair over archives built byte by byte: each case is a sound archive of
// real data (deflated by zlib here) with one thing done to it, the account
// the plan must give of every entry, and what every mended copy must be: an
// archive the check finds sound, whose entries are the data the plan
// verified, and which a second repair leaves as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <memory_resource>
#include <optional>
#include <span>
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
  Bytes packed = {};  // the data as written, when another program compressed it; content is what it unpacks to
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
    const Bytes data = !p.packed.empty() ? p.packed : p.method == kMethodDeflated ? test::Deflate(raw) : raw;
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
  Bytes input;
};

Repaired Repair(const Bytes& input) {
  const std::vector<ResultRow> rows = test::ScanRows(input);
  const MemoryByteSource src(input);
  const ArchiveLayout layout = LayOutArchive(src, rows);
  Repaired r{PlanRepair(src, layout), {}, input};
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

// A header's fields as the bytes hold them, each named as the plan names
// it: "central time", "local extra", ... Numbers as the classic fields hold
// them (these archives need no ZIP64), names, extra fields and comments as
// hex.
std::map<std::string, std::string> HeaderAt(const Bytes& b, std::uint64_t at, bool central) {
  auto n16 = [&](std::uint64_t k) { return std::uint64_t{b[at + k]} | std::uint64_t{b[at + k + 1]} << 8; };
  auto n32 = [&](std::uint64_t k) { return n16(k) | n16(k + 2) << 16; };
  auto hex = [&](std::uint64_t from, std::uint64_t length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (std::uint64_t i = 0; i < length; ++i) {
      s += kDigits[b[from + i] >> 4];
      s += kDigits[b[from + i] & 0xF];
    }
    return s;
  };
  std::map<std::string, std::string> f;
  const std::string h = central ? "central " : "local ";
  const std::uint64_t skip = central ? 2 : 0;  // the central header has the version made by first
  if (central) f[h + "version-made-by"] = std::to_string(n16(4));
  f[h + "version-needed"] = std::to_string(n16(4 + skip));
  f[h + "flags"] = std::to_string(n16(6 + skip));
  f[h + "method"] = std::to_string(n16(8 + skip));
  f[h + "time"] = std::to_string(n16(10 + skip));
  f[h + "date"] = std::to_string(n16(12 + skip));
  f[h + "crc-32"] = std::to_string(n32(14 + skip));
  f[h + "compressed-size"] = std::to_string(n32(18 + skip));
  f[h + "uncompressed-size"] = std::to_string(n32(22 + skip));
  const std::uint64_t nameAt = at + (central ? 46 : 30);
  const std::uint64_t nameLength = n16(26 + skip), extraLength = n16(28 + skip);
  f[h + "name"] = hex(nameAt, nameLength);
  f[h + "extra"] = hex(nameAt + nameLength, extraLength);
  if (central) {
    f[h + "disk-start"] = std::to_string(n16(34));
    f[h + "internal-attributes"] = std::to_string(n16(36));
    f[h + "external-attributes"] = std::to_string(n32(38));
    f[h + "local-header-offset"] = std::to_string(n32(42));
    f[h + "comment"] = hex(nameAt + nameLength + extraLength, n16(32));
  }
  return f;
}

// Every field of every header of the copy against the input's: the plan
// lists exactly those that differ, with both values; and each entry's data
// is the input's, byte for byte.
void ExpectEveryChangeAccountedFor(const Repaired& r) {
  const std::vector<ResultRow> rows = test::ScanRows(r.output);
  const MemoryByteSource src(r.output);
  const ArchiveLayout copy = LayOutArchive(src, rows);
  std::size_t k = 0;
  for (const RepairEntry& e : r.plan.entries) {
    if (!e.Written()) continue;
    SCOPED_TRACE(e.name);
    ASSERT_LT(k, copy.entries.size());
    std::map<std::string, std::string> before, after = HeaderAt(r.output, copy.entries[k++].central->start(), true);
    const std::map<std::string, std::string> localAfter = HeaderAt(r.output, e.newOffset, false);
    after.insert(localAfter.begin(), localAfter.end());
    if (e.central) before = HeaderAt(r.input, e.central->first, true);
    const std::map<std::string, std::string> localBefore = HeaderAt(r.input, e.local->first, false);
    before.insert(localBefore.begin(), localBefore.end());
    std::vector<std::string> differing, reported;
    for (const auto& [field, value] : after) {
      const auto was = before.find(field);
      if (was != before.end() && was->second != value) differing.push_back(field + " " + was->second + " " + value);
    }
    for (const ValueChange& c : e.changes) {
      auto hex = [](const std::vector<std::uint8_t>& b) {
        std::string s;
        for (const std::uint8_t v : b) s += "0123456789ABCDEF"[v >> 4], s += "0123456789ABCDEF"[v & 0xF];
        return s;
      };
      reported.push_back(std::string(c.header) + " " + std::string(c.field) + " " +
                         (c.isBytes ? hex(c.beforeBytes) : std::to_string(c.before)) + " " +
                         (c.isBytes ? hex(c.afterBytes) : std::to_string(c.after)));
    }
    std::sort(differing.begin(), differing.end());
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, differing);
    if (!e.inflate) {
      const std::uint64_t dataAt = e.newOffset + 30 + e.name.size() + e.localExtra.size();
      ASSERT_LE(dataAt + e.compressed, r.output.size());
      EXPECT_TRUE(std::equal(r.output.begin() + static_cast<std::ptrdiff_t>(dataAt),
                             r.output.begin() + static_cast<std::ptrdiff_t>(dataAt + e.compressed),
                             r.input.begin() + static_cast<std::ptrdiff_t>(e.sourceDataStart)))
          << "its data is not the input's";
    }
  }
}

// The end record likewise, where the input had one.
void ExpectEndRecordAccountedFor(const Repaired& r) {
  const std::vector<ResultRow> rows = test::ScanRows(r.input);
  const MemoryByteSource src(r.input);
  const ArchiveLayout input = LayOutArchive(src, rows);
  if (!input.endAt || *input.endAt + 22 > r.input.size() || r.output.size() < 22 + r.plan.comment.size()) {
    EXPECT_TRUE(r.plan.endChanges.empty());
    return;
  }
  auto fields = [](const Bytes& b, std::uint64_t at, std::uint64_t commentLength) {
    auto n16 = [&](std::uint64_t k) { return std::uint64_t{b[at + k]} | std::uint64_t{b[at + k + 1]} << 8; };
    std::map<std::string, std::string> f = {
        {"disk-number", std::to_string(n16(4))},         {"disk-start", std::to_string(n16(6))},
        {"entries-on-disk", std::to_string(n16(8))},     {"total-entries", std::to_string(n16(10))},
        {"central-size", std::to_string(n16(12) | n16(14) << 16)},
        {"central-offset", std::to_string(n16(16) | n16(18) << 16)},
    };
    std::string comment;
    for (std::uint64_t i = 0; i < commentLength && at + 22 + i < b.size(); ++i) comment += std::to_string(b[at + 22 + i]) + ".";
    f["comment"] = comment;
    return f;
  };
  const std::uint64_t inputEnd = *input.endAt;
  const std::map<std::string, std::string> before =
      fields(r.input, inputEnd, std::uint64_t{r.input[inputEnd + 20]} | std::uint64_t{r.input[inputEnd + 21]} << 8);
  const std::map<std::string, std::string> after =
      fields(r.output, r.output.size() - 22 - r.plan.comment.size(), r.plan.comment.size());
  std::vector<std::string> differing, reported;
  for (const auto& [field, value] : after) {
    if (before.at(field) != value) differing.push_back(field);
  }
  for (const ValueChange& c : r.plan.endChanges) {
    EXPECT_EQ(c.header, "end");
    reported.push_back(std::string(c.field));
    if (!c.isBytes) {
      EXPECT_EQ(std::to_string(c.before), before.at(std::string(c.field))) << c.field;
      EXPECT_EQ(std::to_string(c.after), after.at(std::string(c.field))) << c.field;
    }
  }
  std::sort(differing.begin(), differing.end());
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(reported, differing);
}

// What every mended copy must be, whatever was done to its input.
void ExpectSoundCopy(const Repaired& r) {
  ExpectEndRecordAccountedFor(r);
  ExpectEveryChangeAccountedFor(r);
  // Bytes counted as lost are none that a written entry came from.
  for (const SourceRange& lost : r.plan.Lost()) {
    for (const RepairEntry& e : r.plan.entries) {
      if (!e.Written()) continue;
      const std::uint64_t last = e.data ? std::max(e.data->last, e.local->last) : e.local->last;
      EXPECT_TRUE(lost.last < e.local->first || last < lost.first)
          << e.name << " is in the lost range " << lost.first << "-" << lost.last;
    }
  }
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
  std::size_t unverified = 0;
  for (const RepairEntry& e : r.plan.entries) unverified += e.reason == RepairReason::KeptUnverified;
  EXPECT_EQ(verified.entriesChecked, r.plan.Recovered() - unverified);
  // A second repair finds every entry sound (or, unverifiable, kept as it
  // is) and writes the same bytes.
  const Repaired again = Repair(r.output);
  std::size_t unverifiedAgain = 0;
  for (const RepairEntry& e : again.plan.entries) {
    unverifiedAgain += e.reason == RepairReason::KeptUnverified;
    if (e.reason != RepairReason::KeptUnverified) {
      EXPECT_EQ(e.reason, RepairReason::Sound) << e.name;
    }
  }
  EXPECT_EQ(unverifiedAgain, unverified);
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
      // PPMd: a method no decoder here reads, so its entry is kept unverified.
      {"an encrypted entry and one compressed with PPMd",
       [] {
         return Build({kThree[0], {"secret.bin", "x", kMethodStored, Descriptor::None, kFlagEncrypted},
                       {"packed.ppmd", "\x07\x00PPMd data", 98}})
             .w.bytes();
       },
       {"kept sound [Content_Types].xml", "kept kept-unverified secret.bin", "kept kept-unverified packed.ppmd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Repaired r = Repair(c.make());
    EXPECT_EQ(Account(r.plan), c.account);
    ExpectSoundCopy(r);
  }
}

// Text that deflates to about two thirds of its length, so a hole of a
// thousand bytes fits inside an entry's data.
std::string Prose(std::size_t length, std::uint32_t seed) {
  std::string s;
  for (std::size_t i = 0; i < length; ++i) {
    seed = seed * 1103515245u + 12345u;
    const std::uint32_t k = (seed >> 16) % 32;
    s += k < 26 ? static_cast<char>('a' + k) : ' ';
  }
  return s;
}

// A hole, an insertion, a directory moved, an end cut off or zeroed: each
// costs only the entries it touches, and every entry is counted once. The
// entries behind a hole in the third entry's data are found by their names
// where they moved to.
TEST(Repair, HolesAndInsertionsCostOnlyTheEntriesTheyTouch) {
  const std::vector<Part> parts = {
      {"[Content_Types].xml", "<Types>" + Prose(600, 1) + "</Types>"},
      {"_rels/.rels", "<Relationships/>", kMethodStored},
      {"word/document.xml", "<w:document>" + Prose(5000, 2) + "</w:document>"},
      {"word/styles.xml", "<w:styles>" + Prose(1500, 3) + "</w:styles>"},
      {"docProps/app.xml", "<Properties/>", kMethodStored},
      {"word/settings.xml", "<w:settings>" + Prose(400, 4) + "</w:settings>"},
  };
  const Built b = Build(parts);
  const Bytes& sound = b.w.bytes();
  ASSERT_GT(b.locals[3] - b.datas[2], 1200u) << "the document's data must hold the largest hole";
  const std::uint64_t inside = b.datas[2] + 100;
  auto without = [&](std::size_t n) {
    Bytes out(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(inside));
    out.insert(out.end(), sound.begin() + static_cast<std::ptrdiff_t>(inside + n), sound.end());
    return out;
  };
  auto with = [&](std::uint64_t at, std::size_t n) {
    Bytes out = sound;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), n, 'J');
    return out;
  };
  std::vector<std::string> names;
  for (const Part& p : parts) names.push_back(p.name);
  auto fates = [&](const std::vector<std::string>& each) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < names.size(); ++i) out.push_back(each[i] + " " + names[i]);
    return out;
  };
  const std::vector<std::string> holeFates = fates({"kept sound", "kept sound", "dropped data-corrupt", "rebuilt local-header-moved",
                                                    "rebuilt local-header-moved", "rebuilt local-header-moved"});
  const std::vector<std::string> allSound = fates(std::vector<std::string>(6, "kept sound"));
  const std::vector<std::string> allLocal = fates(std::vector<std::string>(6, "rebuilt from-local-header"));
  struct Damage {
    std::string what;
    Bytes bytes;
    std::vector<std::string> fates;  // in the order of the input's entries
  };
  std::vector<Damage> damages;
  for (const std::size_t n : {1, 2, 17, 300, 999, 1000}) {
    damages.push_back({"a hole of " + std::to_string(n) + " bytes in the document's data", without(n), holeFates});
  }
  for (const std::size_t n : {1, 300, 1000}) {
    damages.push_back({std::to_string(n) + " bytes put into the document's data", with(inside, n), holeFates});
  }
  damages.push_back({"64 bytes put in before the directory", with(b.w.centralAt(0), 64), allSound});
  damages.push_back({"the end cut off inside the directory",
                     Bytes(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(b.w.centralAt(3))), allLocal});
  {
    Bytes zeroed = sound;
    std::fill(zeroed.end() - 22, zeroed.end(), 0);
    damages.push_back({"the end record zeroed", zeroed, allLocal});
  }
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    const Repaired r = Repair(d.bytes);
    std::vector<std::string> got;
    for (const std::string& name : names) {
      for (const RepairEntry& e : r.plan.entries) {
        if (e.name == name) got.push_back(std::string(ActionName(e.action)) + " " + std::string(ReasonCode(e.reason)) + " " + name);
      }
    }
    EXPECT_EQ(got, d.fates);
    EXPECT_EQ(r.plan.Seen(), names.size()) << "an entry counted twice";
    for (const RepairEntry& e : r.plan.entries) {
      if (e.reason != RepairReason::LocalHeaderMoved) continue;
      // Both offsets: where the directory said, where it was found.
      ASSERT_TRUE(e.recordedLocal && e.local) << e.name;
      EXPECT_NE(*e.recordedLocal, e.local->first) << e.name;
      EXPECT_EQ(e.local->first, std::search(d.bytes.begin(), d.bytes.end(), e.name.begin(), e.name.end()) - d.bytes.begin() - 30)
          << e.name;
    }
    ExpectSoundCopy(r);
  }
}

// What a copy holds, read back through its directory: each entry's name and
// its data, inflated with zlib where it is deflated. nullopt: data that is
// not one whole stream.
std::vector<std::pair<std::string, std::optional<std::string>>> EntriesOf(const Bytes& archive) {
  const std::vector<ResultRow> rows = test::ScanRows(archive);
  const MemoryByteSource src(archive);
  const ArchiveLayout layout = LayOutArchive(src, rows);
  auto n16 = [&](std::uint64_t at) { return std::uint64_t{archive.at(at)} | std::uint64_t{archive.at(at + 1)} << 8; };
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  for (const LayoutEntry& e : layout.entries) {
    const std::uint64_t dataAt = e.localOffset + 30 + n16(e.localOffset + 26) + n16(e.localOffset + 28);
    if (dataAt + e.values.compressed > archive.size()) {
      out.emplace_back(e.central->name(), std::nullopt);
      continue;
    }
    const std::span<const std::uint8_t> packed(archive.data() + dataAt, e.values.compressed);
    std::optional<Bytes> data = Bytes(packed.begin(), packed.end());
    if (n16(e.central->start() + 10) == kMethodDeflated) data = test::Inflate(packed);
    out.emplace_back(e.central->name(), data ? std::optional<std::string>(std::string(data->begin(), data->end()))
                                             : std::nullopt);
  }
  return out;
}

// Streaming writers leave zeros in each local header (flag bit 3) and put
// the CRC-32 and sizes in a descriptor after the data, as office suites and
// Python's zipfile on a pipe do. Behind a hole in one entry's data, the
// moved local headers then hold nothing to match their central headers on:
// they are found by their names and their data, and every entry still
// whole comes back, in a copy that opens ([Content_Types].xml written last,
// as those suites write it, is among them).
TEST(Repair, StreamedEntriesBehindAHoleComeBack) {
  auto xml = [](const std::string& root, std::size_t length, std::uint32_t seed) {
    return "<" + root + ">" + Prose(length, seed) + "</" + root + ">";
  };
  struct Document {
    const char* what;
    std::vector<Part> parts;
    std::string holed;  // the entry whose data loses bytes
  };
  const Document documents[] = {
      {"a document",
       {{"_rels/.rels", xml("Relationships", 120, 11)},
        {"docProps/core.xml", xml("cp:coreProperties", 200, 12)},
        {"docProps/app.xml", xml("Properties", 180, 13)},
        {"word/_rels/document.xml.rels", xml("Relationships", 150, 14)},
        {"word/document.xml", xml("w:document", 3000, 15)},
        {"word/styles.xml", xml("w:styles", 900, 16)},
        {"word/fontTable.xml", xml("w:fonts", 250, 17)},
        {"word/settings.xml", xml("w:settings", 300, 18)},
        {"docProps/thumbnail.jpeg", Prose(400, 19), kMethodStored},
        {"[Content_Types].xml", xml("Types", 350, 20)}},
       "word/document.xml"},
      {"a workbook",
       {{"_rels/.rels", xml("Relationships", 120, 21)},
        {"docProps/core.xml", xml("cp:coreProperties", 200, 22)},
        {"docProps/app.xml", xml("Properties", 180, 23)},
        {"xl/_rels/workbook.xml.rels", xml("Relationships", 150, 24)},
        {"xl/workbook.xml", xml("workbook", 260, 25)},
        {"xl/styles.xml", xml("styleSheet", 700, 26)},
        {"xl/worksheets/sheet1.xml", xml("worksheet", 3000, 27)},
        {"xl/sharedStrings.xml", xml("sst", 500, 28)},
        {"[Content_Types].xml", xml("Types", 350, 29)}},
       "xl/worksheets/sheet1.xml"},
  };
  // How each writer ends an entry: the descriptor with its signature (the
  // office suites, zipfile), or without it (older streaming writers).
  struct Producer {
    const char* what;
    Descriptor descriptor;
  };
  const Producer producers[] = {{"signed descriptors", Descriptor::Signed}, {"unsigned descriptors", Descriptor::Unsigned}};
  for (const Document& doc : documents) {
    for (const Producer& producer : producers) {
      std::vector<Part> parts = doc.parts;
      for (Part& p : parts) p.descriptor = producer.descriptor;
      const Built b = Build(parts);
      const std::size_t k = static_cast<std::size_t>(
          std::find_if(parts.begin(), parts.end(), [&](const Part& p) { return p.name == doc.holed; }) - parts.begin());
      ASSERT_LT(k, parts.size());
      const std::uint64_t length = test::Deflate(BytesOf(parts[k].content)).size();
      for (const std::size_t n : {std::size_t{1}, std::size_t{300}}) {
        SCOPED_TRACE(std::string(doc.what) + ", " + producer.what + ", a hole of " + std::to_string(n) + " bytes");
        ASSERT_GT(length, n + 200) << "the hole must lie inside the data";
        const std::uint64_t from = b.datas[k] + length / 2 - n / 2;
        Bytes holed(b.w.bytes().begin(), b.w.bytes().begin() + static_cast<std::ptrdiff_t>(from));
        holed.insert(holed.end(), b.w.bytes().begin() + static_cast<std::ptrdiff_t>(from + n), b.w.bytes().end());
        const Repaired r = Repair(holed);
        std::vector<std::pair<std::string, std::optional<std::string>>> whole;
        for (const Part& p : parts) {
          if (p.name != doc.holed) whole.emplace_back(p.name, p.content);
        }
        // Written in the order the input held them: the same names, the same data.
        EXPECT_EQ(EntriesOf(r.output), whole);
        std::vector<std::string> fates;
        for (const RepairEntry& e : r.plan.entries) {
          if (!e.Written()) fates.push_back(std::string(ReasonCode(e.reason)) + " " + e.name);
        }
        EXPECT_EQ(fates, std::vector<std::string>{"data-corrupt " + doc.holed}) << "each entry is counted once";
        EXPECT_EQ(r.plan.Seen(), parts.size());
        EXPECT_TRUE(r.plan.missingParts.empty());
        ExpectSoundCopy(r);
      }
    }
  }
  // A moved entry whose own data is damaged too is still paired with its
  // central header, by the descriptor after its data, and dropped once; one
  // whose descriptor is damaged, by its data, and written.
  const std::vector<Part>& parts = documents[0].parts;
  std::vector<Part> streamed = parts;
  for (Part& p : streamed) p.descriptor = Descriptor::Signed;
  const Built b = Build(streamed);
  Bytes damaged = b.w.bytes();
  damaged[b.datas[5] + 40] ^= 0x55;      // inside word/styles.xml's data
  damaged[b.locals[7] - 16 + 5] ^= 0x55;  // the CRC-32 in word/fontTable.xml's descriptor
  damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(b.datas[4] + 500));  // a hole in word/document.xml's
  const Repaired r = Repair(damaged);
  std::vector<std::string> fates;
  for (const RepairEntry& e : r.plan.entries) {
    if (!e.Written()) fates.push_back(std::string(ReasonCode(e.reason)) + " " + e.name);
  }
  EXPECT_EQ(fates, (std::vector<std::string>{"data-corrupt word/document.xml", "data-corrupt word/styles.xml"}));
  EXPECT_EQ(r.plan.Seen(), parts.size());
  const auto copied = EntriesOf(r.output);
  EXPECT_EQ(copied.size(), parts.size() - 2);
  EXPECT_TRUE(std::find(copied.begin(), copied.end(), std::pair<std::string, std::optional<std::string>>(
                                                         parts[6].name, parts[6].content)) != copied.end());
  ExpectSoundCopy(r);
}

// A sound archive of every method, and of entries encrypted both ways,
// comes back byte for byte: what the reader cannot decode is kept as it is,
// and what it can is verified (bzip2, LZMA, XZ and zstd once it decodes
// them). Data another program compressed is the fixture here.
TEST(Repair, NothingOfASoundArchiveIsLost) {
  const std::string text = [] {
    std::string s;
    for (int i = 0; i < 3; ++i) s += "hello hello hello, a line to compress\n";
    return s;
  }();
  const Bytes bzip2 = {0x42, 0x5A, 0x68, 0x39, 0x31, 0x41, 0x59, 0x26, 0x53, 0x59, 0xD0, 0x69, 0x82, 0x1C, 0x00, 0x00,
                       0x16, 0xD1, 0x80, 0x00, 0x10, 0x40, 0x04, 0x2A, 0x67, 0xDC, 0x00, 0x20, 0x00, 0x50, 0xA6, 0x00,
                       0x09, 0xA0, 0xDE, 0xAA, 0x8D, 0x0D, 0x34, 0x7A, 0x99, 0x32, 0xB2, 0x92, 0x72, 0xBB, 0x77, 0x51,
                       0x4C, 0x24, 0xCB, 0x0E, 0x22, 0x9B, 0x2E, 0x93, 0x74, 0x97, 0x53, 0x4B, 0x24, 0xF9, 0x96, 0x9A,
                       0x76, 0xC3, 0xF1, 0x77, 0x24, 0x53, 0x85, 0x09, 0x0D, 0x06, 0x98, 0x21, 0xC0};
  const Bytes lzma = {0x09, 0x04, 0x05, 0x00, 0x5D, 0x00, 0x00, 0x80, 0x00, 0x00, 0x34, 0x19, 0x49, 0xEE, 0x8D, 0xE9, 0x4F,
                      0x7E, 0x47, 0x79, 0x96, 0xF3, 0x02, 0xD0, 0xF9, 0x09, 0xF4, 0x2B, 0x37, 0x0C, 0x36, 0x5A, 0xA4, 0x32,
                      0x62, 0xCB, 0xCB, 0x5E, 0xF9, 0x2F, 0x62, 0x01, 0xF7, 0xAC, 0x2F, 0xFF, 0xFF, 0xEC, 0xF9, 0xA0, 0x00};
  const Bytes xz = {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00, 0x00, 0x01, 0x69, 0x22, 0xDE, 0x36, 0x02, 0x00, 0x21, 0x01, 0x16,
                    0x00, 0x00, 0x00, 0x74, 0x2F, 0xE5, 0xA3, 0xE0, 0x00, 0x71, 0x00, 0x24, 0x5D, 0x00, 0x34, 0x19, 0x49,
                    0xEE, 0x8D, 0xE9, 0x4F, 0x7E, 0x47, 0x79, 0x96, 0xF3, 0x02, 0xD0, 0xF9, 0x09, 0xF4, 0x2B, 0x37, 0x0C,
                    0x36, 0x5A, 0xA4, 0x32, 0x62, 0xCB, 0xCB, 0x5E, 0xF9, 0x2F, 0x62, 0x01, 0xCD, 0xF2, 0x00, 0x00, 0x00,
                    0x9D, 0x35, 0x8B, 0x42, 0x00, 0x01, 0x3C, 0x72, 0xC4, 0xDC, 0x7E, 0xED, 0x90, 0x42, 0x99, 0x0D, 0x01,
                    0x00, 0x00, 0x00, 0x00, 0x01, 0x59, 0x5A};
  const Bytes zstd = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x58, 0x45, 0x01, 0x00, 0xD8, 0x68, 0x65, 0x6C, 0x6C, 0x6F, 0x20, 0x2C,
                      0x20, 0x61, 0x20, 0x6C, 0x69, 0x6E, 0x65, 0x20, 0x74, 0x6F, 0x20, 0x63, 0x6F, 0x6D, 0x70, 0x72, 0x65,
                      0x73, 0x73, 0x0A, 0x04, 0x00, 0x48, 0x4A, 0x02, 0x18, 0xE0, 0x50, 0x86, 0xC5, 0x28, 0x45};
  const std::string cipher = Prose(64, 9);  // what encrypted data looks like to a reader without the password
  for (const bool descriptors : {false, true}) {
    SCOPED_TRACE(descriptors ? "under flag bit 3" : "sizes in the local headers");
    const Descriptor d = descriptors ? Descriptor::Signed : Descriptor::None;
    const std::vector<Part> parts = {
        {"stored.txt", text, kMethodStored, d},
        {"deflated.txt", text, kMethodDeflated, d},
        {"bzip2.txt", text, 12, d, 0, bzip2},
        {"lzma.txt", text, 14, d, 0, lzma},
        {"xz.txt", text, 95, d, 0, xz},
        {"zstd.txt", text, 93, d, 0, zstd},
        {"traditional.bin", cipher, kMethodDeflated, d, kFlagEncrypted},
        {"strong.bin", cipher, kMethodDeflated, d, kFlagEncrypted | kFlagStrongEncryption},
        {"aes.bin", cipher, 99, d, kFlagEncrypted},
    };
    const Built b = Build(parts);
    const Repaired r = Repair(b.w.bytes());
    std::vector<std::string> expected;
    for (const Part& p : parts) {
      const bool readable = (p.flags & kFlagEncrypted) == 0 && MethodReadable(p.method);
      expected.push_back(readable ? "kept sound " + p.name : "kept kept-unverified " + p.name);
    }
    EXPECT_EQ(Account(r.plan), expected);
    if (!descriptors) {
      EXPECT_EQ(r.output, b.w.bytes()) << "a sound archive comes back as it was";
    }
    for (const RepairEntry& e : r.plan.entries) {
      // Encrypted data keeps the flag and the descriptor its password check reads.
      const bool keeps = descriptors && (e.name == "traditional.bin" || e.name == "strong.bin");
      EXPECT_EQ((e.flags & kFlagDataDescriptor) != 0, keeps) << e.name;
      EXPECT_EQ(e.descriptorLength != 0, keeps) << e.name;
    }
    ExpectSoundCopy(r);
  }
}

// What the two headers disagree on, and what strict readers refuse: each
// changed value is in the account, and the entry is written with the values
// its data verifies.
TEST(Repair, HeadersThatDisagreeAndValuesStrictReadersRefuse) {
  const Built sound = Build(kThree);
  struct Mend {
    const char* what;
    std::function<Bytes()> make;
    std::vector<std::string> account;
    std::vector<std::string> changes;  // of the entry that is not sound: "header field before after"
  };
  const Mend mends[] = {
      {"the local time 0000, the central one 9A68",
       [] { return Build(kThree, 0, [](std::size_t i, test::CentralHeader& c) { if (i == 0) c.time = 0x9A68; }).w.bytes(); },
       {"rebuilt headers-mended [Content_Types].xml", "kept sound _rels/.rels", "kept sound word/document.xml"},
       {"local time 0 39528"}},
      {"the central header says deflated over a local header and data stored",
       [] { return Build(kThree, 0, [](std::size_t i, test::CentralHeader& c) { if (i == 1) c.method = kMethodDeflated; }).w.bytes(); },
       {"kept sound [Content_Types].xml", "rebuilt central-header-wrong _rels/.rels", "kept sound word/document.xml"},
       {"central method 8 0"}},
      {"a version needed of 25.4",
       [&] {
         ZipWriter w = Build(kThree, 0, [](std::size_t i, test::CentralHeader& c) { if (i == 2) c.versionNeeded = 254; }).w;
         w.Poke16(sound.locals[2] + 4, 254);
         return w.bytes();
       },
       {"kept sound [Content_Types].xml", "kept sound _rels/.rels", "rebuilt headers-mended word/document.xml"},
       {"central version-needed 254 20", "local version-needed 254 20"}},
      {"the UTF-8 flag over a name that is not UTF-8",
       [] {
         return Build({kThree[0], kThree[1], {"word/caf\xE9.xml", "<caf/>", kMethodDeflated, Descriptor::None, kFlagUtf8}})
             .w.bytes();
       },
       {"kept sound [Content_Types].xml", "kept sound _rels/.rels", "rebuilt headers-mended word/caf\xE9.xml"},
       {"central flags 2048 0", "local flags 2048 0"}},
  };
  for (const Mend& m : mends) {
    SCOPED_TRACE(m.what);
    const Repaired r = Repair(m.make());
    EXPECT_EQ(Account(r.plan), m.account);
    std::vector<std::string> changes;
    for (const RepairEntry& e : r.plan.entries) {
      if (e.reason == RepairReason::Sound) continue;
      for (const ValueChange& c : e.changes) {
        changes.push_back(std::string(c.header) + " " + std::string(c.field) + " " + std::to_string(c.before) + " " +
                          std::to_string(c.after));
      }
    }
    EXPECT_EQ(changes, m.changes);
    ExpectSoundCopy(r);
  }

  // A comment that holds an end record's signature is left out, and where
  // it was is said; the entries are as they were.
  for (const std::string& signature : {std::string("PK\x05\x06"), std::string("PK\x06\x06"), std::string("PK\x06\x07")}) {
    const std::string comment = "made by a tool " + signature + " that quotes it";
    ZipWriter w = sound.w;
    w.Poke16(sound.w.endAt() + 20, comment.size());
    const Bytes input = Cat({w.bytes(), BytesOf(comment)});
    const Repaired r = Repair(input);
    EXPECT_EQ(Account(r.plan), (std::vector<std::string>{"kept sound [Content_Types].xml", "kept sound _rels/.rels",
                                                         "kept sound word/document.xml"}));
    ASSERT_TRUE(r.plan.commentLeftOut);
    EXPECT_EQ(r.plan.commentLeftOut->first, sound.w.endAt() + 22);
    EXPECT_EQ(r.plan.commentLeftOut->last, input.size() - 1);
    ASSERT_EQ(r.plan.endChanges.size(), 1u);
    EXPECT_EQ(r.plan.endChanges[0].beforeBytes, BytesOf(comment));
    EXPECT_EQ(r.output, sound.w.bytes());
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
                               Part{"mimetype", "application/vnd.oasis.opendocument.text", 12, Descriptor::None, 0, bzip2}}) {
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
  // A mimetype that cannot be decoded cannot be stored anew: it is copied
  // as it is, and the copy is still written.
  for (const Part& mimetype : {Part{"mimetype", "application/vnd.oasis.opendocument.text", 9, Descriptor::None, 0,
                                    Bytes(40, 0x5D)},
                               Part{"mimetype", "application/vnd.oasis.opendocument.text", kMethodDeflated,
                                    Descriptor::None, 1, Bytes(51, 0xA7)}}) {
    SCOPED_TRACE(mimetype.method);
    const Built odt = Build({mimetype, {"content.xml", "<office:document-content/>"}});
    const Repaired r = Repair(odt.w.bytes());
    ASSERT_FALSE(r.plan.entries.empty());
    const RepairEntry& m = r.plan.entries.front();
    EXPECT_EQ(std::string(ReasonCode(m.reason)), "kept-unverified");
    EXPECT_EQ(m.method, mimetype.method);
    EXPECT_FALSE(m.inflate);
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
