// The extraction worker on the real file system when things change under
// it: sources replaced since the analysis, a destination that cannot be
// written or that goes away mid-run. Each fault shows its box, the run goes
// on, and nothing is written anywhere but below the chosen folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "FakeSaveWindow.h"
#include "QtTestSupport.h"
#include "platform/DiskFileSystem.h"
#include "support/ZipWriter.h"
#include "tests/extraction/DiskTree.h"
#include "workers/SaveWorkers.h"

namespace zindrel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::PathOf;
using test::SimpleArchive;
using testing::FakeSaveWindow;
using testing::FilesUnder;
using testing::ProcessEventsUntil;
using testing::ReadAll;
using testing::RowsOf;
using testing::Slice;

const std::string kSaveFailed = "保存出错!/出错了";
const std::string kLoadFailed = "加载文件出错！/错误0002";

class SaveWorkerFaultTest : public ::testing::Test {
 protected:
  SaveWorkerFaultTest() : workers(ui, window, disk) {}

  void SetUp() override {
    fs::create_directories(Out());
    fs::create_directories(dir.path() / "elsewhere");
    dir.Write("elsewhere/keep.txt", test::BytesOf("must stay as it is"));
  }

  bool Extract(const std::string& dest) {
    workers.Start(dest);
    return ProcessEventsUntil([&] { return !workers.Running(); });
  }
  fs::path Out() const { return dir.path() / "out"; }
  std::string Source(const std::string& name, const Bytes& bytes) {
    const std::string path = dir.Write(name, bytes);
    window.sources.push_back(path);
    return path;
  }
  std::vector<std::string> Shown() const {
    std::vector<std::string> shown;
    for (const auto& box : window.boxes) shown.push_back(box.text + "/" + box.caption);
    return shown;
  }

  test::TempDir dir;
  UiDispatcher ui;
  FakeSaveWindow window;
  DiskFileSystem disk;
  SaveWorkers workers;
};

// Outside the destination nothing changed; inside it, only entries were
// added, and folders changed only by gaining them.
void ExpectOnlyAddedBelow(const test::Listing& before, const test::Listing& after, const std::string& dest) {
  const test::TreeChanges changes = test::Compare(before, after);
  const auto below = [&](const test::TreePath& p) { return test::Describe(p).starts_with(dest + "/"); };
  for (const auto& [path, e] : changes.added) EXPECT_TRUE(below(path)) << "added " << test::Describe(path);
  for (const auto& path : changes.removed) ADD_FAILURE() << "removed " << test::Describe(path);
  for (const auto& [path, change] : changes.changed) {
    EXPECT_TRUE((test::Describe(path) == dest || below(path)) && change.first.type == 'd' && change.second.type == 'd')
        << "changed " << test::Describe(path);
  }
}

// Between the analysis and the extraction one source became another, shorter
// archive, one a folder, one a FIFO, and one line's file is a device. A
// record is cut out of whatever file its path names now: what still lies
// within it is written, the rest shows "save failed"; a source that is no
// file at all shows "load failed" once, at once, and its lines are skipped.
TEST_F(SaveWorkerFaultTest, SourcesReplacedSinceTheAnalysis) {
  const Bytes a = SimpleArchive({{"one.xml", "1111"}, {"two.xml", std::string(400, '2')}}).bytes();
  const Bytes b = SimpleArchive({{"b.xml", "b"}}).bytes();
  const Bytes d = SimpleArchive({{"d.xml", "d"}}).bytes();
  const std::string pa = Source("a.docx", a);
  const std::string pb = Source("b.docx", b);
  const std::string pc = Source("c.docx", b);
  window.sources.push_back("/dev/zero");
  Source("d.docx", d);
  for (std::uint32_t i = 0; i < 4; ++i) window.Add(RowsOf(i == 0 ? a : b, i), true);
  window.Add(RowsOf(d, 4), true);

  const Bytes replacement = SimpleArchive({{"x", "x"}}).bytes();
  fs::rename(dir.Write("a.docx.new", replacement), pa);
  fs::remove(pb);
  fs::create_directory(pb);
  fs::remove(pc);
  ASSERT_EQ(::mkfifo(pc.c_str(), 0600), 0);
  // one.xml's local header, the first 41 bytes, still lies within a.docx.
  ASSERT_LT(window.rows[1].end(), replacement.size());
  ASSERT_GT(window.rows[0].start(), replacement.size());

  const test::Listing before = test::Snapshot(dir.path());
  ASSERT_TRUE(Extract(Out().string()));
  EXPECT_EQ(Shown(), (std::vector<std::string>{kSaveFailed, kSaveFailed, kSaveFailed, kLoadFailed, kLoadFailed,
                                               kLoadFailed}));
  EXPECT_EQ(FilesUnder(Out()), (std::set<std::string>{"a.docx/one.xml-Root.Bin", "a.docx/one.xml.Bin",
                                                      "a.docx/two.xml-Root.Bin", "a.docx/two.xml.Bin",
                                                      "d.docx/d.xml-Root.Bin", "d.docx/d.xml.Bin"}));
  EXPECT_EQ(ReadAll(Out() / "a.docx/one.xml.Bin"), Slice(replacement, window.rows[1]));
  for (const char* empty : {"a.docx/one.xml-Root.Bin", "a.docx/two.xml-Root.Bin", "a.docx/two.xml.Bin"}) {
    EXPECT_EQ(fs::file_size(Out() / empty), 0u) << empty;
  }
  EXPECT_EQ(ReadAll(Out() / "d.docx/d.xml.Bin"), Slice(d, window.rows[11]));
  // A source that failed makes not even its base folder.
  for (const char* base : {"b.docx", "c.docx", "zero"}) EXPECT_FALSE(fs::exists(Out() / base)) << base;
  ExpectOnlyAddedBelow(before, test::Snapshot(dir.path()), "out");
}

// As root, permissions do not stop a write; a read-only mount does. Every
// line shows its box, and an earlier output already there is left as it was.
TEST_F(SaveWorkerFaultTest, AReadOnlyDestinationShowsABoxForEveryLine) {
  const Bytes a = SimpleArchive({{"x.xml", "x"}, {"sub/y.xml", "y"}}).bytes();
  Source("a.docx", a);
  window.Add(RowsOf(a, 0), true);

  struct Setup {
    const char* what;
    bool earlierOutput;
  };
  for (const Setup& setup : {Setup{"mounted read-only, empty", false},
                             Setup{"remounted read-only over an earlier output", true}}) {
    SCOPED_TRACE(setup.what);
    const fs::path ro = dir.path() / (setup.earlierOutput ? "ro-earlier" : "ro-empty");
    test::TmpfsMount mount(ro, setup.earlierOutput ? "size=1m" : "ro,size=1m");
    if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << mount.error() << ")";
    if (setup.earlierOutput) {
      fs::create_directories(ro / "a.docx");
      dir.Write(fs::relative(ro / "a.docx" / "x.xml.Bin", dir.path()).string(), test::BytesOf("earlier"));
      ASSERT_TRUE(mount.MakeReadOnly("size=1m"));
    }
    window.boxes.clear();
    const test::Listing before = test::Snapshot(ro);
    ASSERT_TRUE(Extract(ro.string()));
    EXPECT_EQ(Shown(), std::vector<std::string>(4, kSaveFailed));
    const test::Listing after = test::Snapshot(ro);
    EXPECT_TRUE(before == after);
    if (setup.earlierOutput) {
      EXPECT_EQ(ReadAll(ro / "a.docx" / "x.xml.Bin"), test::BytesOf("earlier"));
    }
  }
}

// The first line cannot be written (a folder is in its file's place). While
// its box is up the destination is removed and a link to another folder put
// in its place. The lines after it still go to the folder that was chosen,
// which is gone: each shows its box, and nothing lands behind the link.
TEST_F(SaveWorkerFaultTest, DestinationReplacedByALinkWhileTheWorkerWaitsOnItsBox) {
  const Bytes a = SimpleArchive({{"blocked.xml", "1"}, {"after.xml", "2"}}).bytes();
  Source("a.docx", a);
  window.Add(RowsOf(a, 0), true);
  fs::create_directories(Out() / "a.docx" / "blocked.xml-Root.Bin");
  window.closeBoxesAtOnce = false;

  workers.Start(Out().string());
  ASSERT_TRUE(ProcessEventsUntil([&] { return !window.boxes.empty(); }));
  test::RemoveTree(Out());
  fs::create_directory_symlink(dir.path() / "elsewhere", Out());
  const test::Listing before = test::Snapshot(dir.path());
  window.closeBoxesAtOnce = true;
  window.boxes[0].closed();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !workers.Running(); }));

  EXPECT_EQ(Shown(), std::vector<std::string>(4, kSaveFailed));
  const test::Listing after = test::Snapshot(dir.path());
  EXPECT_TRUE(before == after);
  EXPECT_EQ(FilesUnder(dir.path() / "elsewhere"), std::set<std::string>{"keep.txt"});
}

// Lines are read 4096 at a time. The destination is removed as the second
// chunk is read: the lines of the first were written, those of the second
// show their boxes, and the folder is not made again.
TEST_F(SaveWorkerFaultTest, DestinationRemovedBetweenTwoChunks) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 2100; ++i) entries.emplace_back("p" + std::to_string(i), "d");
  const Bytes a = SimpleArchive(entries).bytes();
  Source("a.xlsx", a);
  window.Add(RowsOf(a, 0), false);
  for (const std::size_t line : {0u, 1u, 4096u, 4097u}) window.checked[line] = true;
  std::set<std::string> writtenBeforeTheSecondChunk;
  window.onChunk = [&] {
    if (window.chunkReads != 2) return;
    writtenBeforeTheSecondChunk = FilesUnder(Out());
    test::RemoveTree(Out());
  };

  const test::Listing before = test::Snapshot(dir.path());
  ASSERT_TRUE(Extract(Out().string()));
  EXPECT_EQ(window.chunkReads, 2);
  EXPECT_EQ(writtenBeforeTheSecondChunk, (std::set<std::string>{"a.xlsx/p0-Root.Bin", "a.xlsx/p0.Bin"}));
  EXPECT_EQ(Shown(), std::vector<std::string>(2, kSaveFailed));
  const test::TreeChanges changes = test::Compare(before, test::Snapshot(dir.path()));
  EXPECT_EQ(changes.removed, std::set<test::TreePath>{PathOf("out")});
  EXPECT_TRUE(changes.added.empty());
  EXPECT_TRUE(changes.changed.empty());
}

}  // namespace
}  // namespace zindrel
