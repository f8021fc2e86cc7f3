// Hostile entry names against the real file system: every line of a scan,
// central and local, extracted through the disk file system into a real
// folder, and the whole temporary tree around it listed before and after to
// prove that nothing but the expected records was written anywhere.
#include <gtest/gtest.h>

#include <time.h>

#include <filesystem>
#include <fstream>

#include "analysis/ScanRun.h"
#include "analysis/ZipRecords.h"
#include "extraction/Extractor.h"
#include "platform/DiskFileSystem.h"
#include "platform/FileBytes.h"
#include "support/ScanResults.h"
#include "support/ZipWriter.h"
#include "tests/extraction/DiskTree.h"

namespace zindrel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Below;
using test::Describe;
using test::PathOf;
using test::TreePath;

const CopyProgress kGoOn = [](std::uint64_t) { return true; };

// The rows a scan of files on disk lists, each tagged with its file.
std::vector<ResultRow> ScanRows(const std::vector<std::string>& paths) {
  test::CollectingSink sink;
  DiskFileOpener opener;
  RunScan(paths, opener, sink);
  EXPECT_EQ(sink.outcomes, std::vector<FileOutcome>(paths.size(), FileOutcome::Ok));
  return std::move(sink.rows);
}

Bytes Slice(const Bytes& b, const ResultRow& row) {
  return {b.begin() + static_cast<std::ptrdiff_t>(row.start()), b.begin() + static_cast<std::ptrdiff_t>(row.end() + 1)};
}

enum class Expect { Refused, Written, CannotCreate };

struct ConfinementCase {
  const char* why;
  std::string name;  // the entry name, raw bytes
  Expect expect;
  // Written: the folders below the base folder the records land in, and
  // the name the suffixes are added to.
  std::string folder;
  std::string leaf;
  // CannotCreate: the reason.
  std::error_code error;
  // A link to a folder outside, planted at this path below the base folder
  // ("" is the base folder itself) before the extraction.
  std::optional<std::string> linkAt;
  // The entry's general-purpose flag: bit 11 says the name is UTF-8.
  std::uint16_t flags = 0;
};

std::string Repeat(std::string_view s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

const std::error_code kMissing = std::make_error_code(std::errc::no_such_file_or_directory);
const std::error_code kLinkInTheWay = std::make_error_code(std::errc::not_a_directory);

ConfinementCase Refused(const char* why, std::string name) {
  return {why, std::move(name), Expect::Refused, {}, {}, {}, std::nullopt};
}
ConfinementCase Written(const char* why, std::string name, std::string folder, std::string leaf) {
  return {why, std::move(name), Expect::Written, std::move(folder), std::move(leaf), {}, std::nullopt};
}
ConfinementCase NotCreated(const char* why, std::string name, std::error_code error,
                           std::optional<std::string> linkAt = std::nullopt) {
  return {why, std::move(name), Expect::CannotCreate, {}, {}, error, std::move(linkAt)};
}
ConfinementCase Utf8(ConfinementCase c) {
  c.flags = kFlagUtf8;
  return c;
}

std::vector<ConfinementCase> Cases() {
  using namespace std::string_literals;
  return {
      Refused("the name is '..'", ".."),
      Refused("a '..' piece first", "../e"),
      Refused("steps up past the base folder", "a/../../e"),
      Refused("a '..' piece at the end", "foo/.."),
      Refused("'\\' cuts pieces as '/' does", R"(..\e)"),
      Refused("'\\' and '/' together", R"(..\/hello)"),
      Refused("'\\' pieces", R"(a\..\..\e)"),
      Written("the name ends at a zero byte, as the list shows it", "a\0/../../x"s, "", "a"),
      Refused("cut at its zero byte, the name is '..'", "..\0x"s),
      Written("a leading '/' is an empty piece below the base folder", "/etc/x", "etc", "x"),
      Written("two leading '/' are two empty pieces", "//srv/x", "srv", "x"),
      Written("'\\' is a character of the name here", R"(\\srv\sh\x)", "", R"(\\srv\sh\x)"),
      Written("so is a drive's colon", R"(C:\x)", "", R"(C:\x)"),
      Written("'.' is the file's name, not a folder", ".", "", "."),
      Written("an empty piece is dropped", "a//b", "a", "b"),
      Written("a '.' piece is dropped", "a/./b", "a", "b"),
      Written("an empty name gives the suffix alone", "", "", ""),
      Written("30,000 levels are made one by one", Repeat("a/", 30000), Repeat("a/", 29999) + "a", ""),
      // Names are written as the list shows them, decoded.
      Written("a GBK name", "\xD6\xD0\xCE\xC4/\xB2\xE2\xCA\xD4.txt", "中文", "测试.txt"),
      Written("a GBK trail byte 0x5C splits nothing", "\x81\x5C/\x81\x5C\x81\x5C.xml", "乗", "乗乗.xml"),
      Written("a GBK trail byte 0x5C before '..' makes no '..' piece", "\x81\x5C../x", "乗..", "x"),
      Utf8(Written("a UTF-8 name under flag bit 11", "目录/文件.xml", "目录", "文件.xml")),
      Utf8(Written("GBK bytes under flag bit 11 are no UTF-8", "\xD6\xD0/a", "\\xd6\\xd0", "a")),
      Written("a byte that decodes to nothing is shown as \\xNN", "\x80" "a/b\xFF.xml", "\\x80a", "b\\xff.xml"),
      Utf8(Refused("a '..' piece under flag bit 11", "x/../y")),
      Refused("'..' then a byte shown as \\xNN: its '\\' cuts a '..' piece", "..\x80"),
      NotCreated("a link as the base folder is not followed", "x.xml", kLinkInTheWay, ""),
      NotCreated("a link as a folder below it is not followed", "word/document.xml", kLinkInTheWay, "word"),
      NotCreated("nor when more levels lie below the link", "word/media/image1.png", kLinkInTheWay, "word"),
  };
}

// One stored entry, its name flagged as the case says.
test::Bytes ArchiveOf(const ConfinementCase& c, const std::string& data) {
  test::ZipWriter w;
  test::LocalHeader l;
  l.name = c.name;
  l.flags = c.flags;
  l.data = test::BytesOf(data);
  const std::uint64_t at = w.Local(l);
  w.Central(test::ZipWriter::CentralFor(l, static_cast<std::uint32_t>(at)));
  w.End();
  return w.bytes();
}

// In the temporary folder: the sources (in), the destination (out), and a
// folder outside it that planted links point to (elsewhere).
class Confinement : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "in");
    fs::create_directories(out());
    fs::create_directories(dir.path() / "elsewhere");
    Write("elsewhere/keep.txt", test::BytesOf("must stay as it is"));
  }

  fs::path out() const { return dir.path() / "out"; }
  std::string Write(const std::string& name, const Bytes& bytes) const {
    const fs::path p = dir.path() / name;
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + p.string());
    return p.string();
  }

  test::ScratchDir dir;
  DiskFileSystem disk;
};

TEST_F(Confinement, EveryLineIsRefusedWrittenInsideOrNotCreated) {
  const std::vector<ConfinementCase> cases = Cases();
  std::vector<std::string> paths;
  std::vector<Bytes> archives;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string base = "case" + std::to_string(i) + ".zip";
    archives.push_back(ArchiveOf(cases[i], "record " + std::to_string(i)));
    paths.push_back(Write("in/" + base, archives.back()));
    if (const auto& at = cases[i].linkAt) {
      const fs::path link = at->empty() ? out() / base : out() / base / *at;
      fs::create_directories(link.parent_path());
      fs::create_directory_symlink(dir.path() / "elsewhere", link);
    }
  }
  const std::vector<ResultRow> rows = ScanRows(paths);
  ASSERT_EQ(rows.size(), 2 * cases.size());

  const test::Listing before = test::Snapshot(dir.path());
  Extractor extractor(disk, out().string());
  std::vector<LineOutcome> outcomes;
  for (const ResultRow& row : rows) outcomes.push_back(extractor.Extract(row, paths[row.source()], {}, kGoOn));
  const test::Listing after = test::Snapshot(dir.path());

  // What each case should have added below the temporary folder.
  std::map<TreePath, char> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ConfinementCase& c = cases[i];
    SCOPED_TRACE(std::to_string(i) + ": " + c.why);
    const TreePath base = PathOf("out/case" + std::to_string(i) + ".zip");
    for (int local = 0; local < 2; ++local) {
      const ResultRow& row = rows[2 * i + static_cast<std::size_t>(local)];
      ASSERT_EQ(row.source(), i);
      const LineOutcome& o = outcomes[2 * i + static_cast<std::size_t>(local)];
      switch (c.expect) {
        case Expect::Refused: EXPECT_EQ(o.status, LineStatus::Refused); break;
        case Expect::CannotCreate:
          EXPECT_EQ(o.status, LineStatus::CannotCreate);
          EXPECT_EQ(o.error, c.error) << o.error.message();
          break;
        case Expect::Written: {
          EXPECT_EQ(o.status, LineStatus::Written);
          TreePath file = base;
          if (!c.folder.empty()) {
            for (const auto& [piece, times] : PathOf(c.folder)) file = Below(file, piece, times);
          }
          file = Below(file, c.leaf + (local ? ".Bin" : "-Root.Bin"));
          expected[file] = 'f';
          EXPECT_EQ(test::ReadBelow(dir.path(), file), Slice(archives[i], row)) << Describe(file);
          break;
        }
      }
    }
    // A refused line makes nothing at all; every other line makes sure of its
    // base folder, unless a planted link was there first.
    if (c.expect != Expect::Refused && !c.linkAt) expected[base] = 'd';
    if (c.expect == Expect::Written && !c.folder.empty()) {
      TreePath folder = base;
      for (const auto& [piece, times] : PathOf(c.folder)) {
        for (std::size_t n = 0; n < times; ++n) expected[folder = Below(folder, piece)] = 'd';
      }
    }
  }

  const test::TreeChanges changes = test::Compare(before, after);
  std::map<TreePath, char> added;
  for (const auto& [path, e] : changes.added) added[path] = e.type;
  EXPECT_EQ(added.size(), expected.size());
  for (const auto& [path, type] : added) {
    auto it = expected.find(path);
    EXPECT_TRUE(it != expected.end() && it->second == type) << "unexpected " << type << " " << Describe(path);
  }
  for (const auto& [path, type] : expected) EXPECT_EQ(added.count(path), 1u) << "missing " << Describe(path);
  for (const TreePath& path : changes.removed) ADD_FAILURE() << "removed " << Describe(path);
  // Only the destination itself gained entries among what was there before.
  for (const auto& [path, change] : changes.changed) {
    EXPECT_TRUE(path == PathOf("out") && change.first.type == 'd' && change.second.type == 'd')
        << Describe(path) << ": " << Describe(change.first) << " -> " << Describe(change.second);
  }
  // Names that would be absolute elsewhere went nowhere near the root.
  for (const char* outside : {"/etc/x-Root.Bin", "/etc/x.Bin", "/srv/x-Root.Bin", "/srv/x.Bin", "/srv/sh"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside))) << outside;
  }
}

// Each folder of a 30,000-level name used to be cut into pieces of its own
// and opened from the top, level by level: writing one record took a minute
// and a half of processor time. One walk down the tree takes well under a
// second; the bound leaves room for a sanitizer build and a busy machine.
TEST_F(Confinement, ThirtyThousandLevelsWereWalkedOncePerLevel) {
  const std::string name = Repeat("d/", 30000) + "x.xml";
  const std::string source = Write("in/deep.zip", Bytes(4096, 7));
  const PlanResult planned = PlanExtraction("504B0304", "100", "199", name, source, out().string());
  ASSERT_EQ(planned.status, PlanStatus::Planned);
  std::unique_ptr<SourceFile> src;
  ASSERT_FALSE(disk.OpenSource(source, src));

  // The time this thread spent, in and out of the kernel: others' load
  // does not count against it.
  const auto cpuSeconds = [] {
    timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };
  const double start = cpuSeconds();
  auto dest = disk.OpenDestination(out().string());
  const WriteOutcome written = WritePlan(*dest, planned.plan, *src, kGoOn);
  const double took = cpuSeconds() - start;

  EXPECT_EQ(written.status, WriteStatus::Written);
  EXPECT_LT(took, 20.0) << "seconds of processor time";
  const TreePath file = Below(PathOf("deep.zip"), "d", 30000);
  EXPECT_EQ(test::ReadBelow(out(), Below(file, "x.xml.Bin")), Bytes(100, 7));
}

}  // namespace
}  // namespace zindrel
