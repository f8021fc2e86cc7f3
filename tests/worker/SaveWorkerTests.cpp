// The extraction worker on its own thread against a recording window: the
// bars, the boxes, every record cut out of its own file, failures that do
// not end the run, and stopping mid-run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <set>

#include "FakeSaveWindow.h"
#include "QtTestSupport.h"
#include "platform/DiskFileSystem.h"
#include "support/ZipWriter.h"
#include "tests/extraction/FakeFileSystem.h"
#include "workers/SaveWorkers.h"

namespace zindrel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::SimpleArchive;
using test::TempDir;
using testing::FakeSaveWindow;
using testing::FilesUnder;
using testing::ProcessEventsUntil;
using testing::ReadAll;
using testing::RowsOf;
using testing::Slice;

class SaveWorkerTest : public ::testing::Test {
 protected:
  SaveWorkerTest() : workers(ui, window, disk) {}

  bool Extract(const std::string& dest) {
    workers.Start(dest);
    return ProcessEventsUntil([&] { return !workers.Running(); });
  }
  std::string Out() const { return (dir.path() / "out").string(); }
  std::string Source(const std::string& name, const Bytes& bytes) {
    const std::string path = dir.Write(name, bytes);
    window.sources.push_back(path);
    return path;
  }

  void SetUp() override { fs::create_directories(dir.path() / "out"); }
  void TearDown() override {
    // Nothing but sources and the destination's tree.
    for (const auto& e : fs::directory_iterator(dir.path())) {
      EXPECT_TRUE(e.path().filename() == "out" || e.path().extension() == ".docx" || e.path().extension() == ".xlsx")
          << e.path();
    }
  }

  TempDir dir;
  UiDispatcher ui;
  FakeSaveWindow window;
  DiskFileSystem disk;
  SaveWorkers workers;
};

TEST_F(SaveWorkerTest, FiveLinesOnlyTheFourthChecked) {
  const Bytes a = SimpleArchive({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", "<w:document/>"},
                                 {"z", "z"}}).bytes();
  Source("a.docx", a);
  std::vector<ResultRow> rows = RowsOf(a, 0);
  rows.resize(5);
  window.Add(rows, false);
  window.checked[3] = true;  // the local line of word/document.xml

  ASSERT_TRUE(Extract(Out()));
  // The outer bar first counts the one checked line, then every line.
  EXPECT_EQ(window.lines.maxima, (std::vector<std::uint64_t>{0, 4}));
  EXPECT_EQ(window.lines.position, 4u);
  ASSERT_FALSE(window.linePositions.empty());
  EXPECT_TRUE(std::is_sorted(window.linePositions.begin(), window.linePositions.end()));
  const std::uint64_t count = rows[3].end() - rows[3].start() + 1;
  EXPECT_EQ(window.record.maxima, (std::vector<std::uint64_t>{count}));
  EXPECT_EQ(window.record.position, count);
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_EQ(FilesUnder(Out()), (std::set<std::string>{"a.docx/word/document.xml.Bin"}));
  EXPECT_EQ(ReadAll(dir.path() / "out/a.docx/word/document.xml.Bin"), Slice(a, rows[3]));
}

TEST_F(SaveWorkerTest, EveryLineIsCutOutOfItsOwnFile) {
  const Bytes a = SimpleArchive({{"word/document.xml", "<short/>"}}).bytes();
  const Bytes b = SimpleArchive({{"pad", std::string(3000, 'p')}, {"word/document.xml", "<a much longer one/>"}}).bytes();
  Source("a.docx", a);
  Source("b.docx", b);
  window.Add(RowsOf(a, 0), true);
  window.Add(RowsOf(b, 1), true);
  // An output file from an earlier run is emptied and written anew.
  fs::create_directories(dir.path() / "out/a.docx/word");
  std::ofstream(dir.path() / "out/a.docx/word/document.xml.Bin") << std::string(9000, 'x');

  ASSERT_TRUE(Extract(Out()));
  EXPECT_TRUE(window.boxes.empty());
  const std::set<std::string> expected = {"a.docx/word/document.xml-Root.Bin", "a.docx/word/document.xml.Bin",
                                          "b.docx/pad-Root.Bin", "b.docx/pad.Bin",
                                          "b.docx/word/document.xml-Root.Bin", "b.docx/word/document.xml.Bin"};
  EXPECT_EQ(FilesUnder(Out()), expected);
  EXPECT_EQ(ReadAll(dir.path() / "out/a.docx/word/document.xml.Bin"), Slice(a, window.rows[1]));
  EXPECT_EQ(ReadAll(dir.path() / "out/b.docx/word/document.xml-Root.Bin"), Slice(b, window.rows[4]));
  EXPECT_EQ(ReadAll(dir.path() / "out/b.docx/word/document.xml.Bin"), Slice(b, window.rows[5]));
}

TEST_F(SaveWorkerTest, ShrunkAndDeletedSourcesShowTheirBoxesAndTheRunGoesOn) {
  const Bytes a = SimpleArchive({{"one.xml", "1111"}, {"two.xml", std::string(400, '2')}}).bytes();
  const Bytes b = SimpleArchive({{"b.xml", "b"}}).bytes();
  const Bytes c = SimpleArchive({{"c.xml", "c"}}).bytes();
  const std::string pa = Source("a.docx", a);
  const std::string pb = Source("b.docx", b);
  Source("c.docx", c);
  window.Add(RowsOf(a, 0), true);
  window.Add(RowsOf(b, 1), true);
  window.Add(RowsOf(c, 2), true);
  // a.docx now ends inside two.xml's data; b.docx is gone.
  fs::resize_file(pa, window.rows[3].start() + 40);
  fs::remove(pb);

  ASSERT_TRUE(Extract(Out()));
  std::vector<std::string> shown;
  for (const auto& box : window.boxes) shown.push_back(box.text + "/" + box.caption);
  const std::string saveFailed = "保存出错!/出错了";
  const std::string loadFailed = "加载文件出错！/错误0002";
  // Every line of a.docx past its new end (both central lines and two.xml's
  // local one), then b.docx once for its two lines.
  EXPECT_EQ(shown, (std::vector<std::string>{saveFailed, saveFailed, saveFailed, loadFailed}));
  EXPECT_EQ(FilesUnder(Out()), (std::set<std::string>{"a.docx/one.xml-Root.Bin", "a.docx/one.xml.Bin",
                                                      "a.docx/two.xml-Root.Bin", "a.docx/two.xml.Bin",
                                                      "c.docx/c.xml-Root.Bin", "c.docx/c.xml.Bin"}));
  // The records that no longer fit are left as empty files; the rest are whole.
  EXPECT_EQ(fs::file_size(dir.path() / "out/a.docx/two.xml.Bin"), 0u);
  EXPECT_EQ(fs::file_size(dir.path() / "out/a.docx/one.xml-Root.Bin"), 0u);
  EXPECT_EQ(ReadAll(dir.path() / "out/a.docx/one.xml.Bin"), Slice(a, window.rows[1]));
  EXPECT_EQ(ReadAll(dir.path() / "out/c.docx/c.xml.Bin"), Slice(c, window.rows[7]));
  // The end is told once: three records written, five lines not.
  ASSERT_EQ(window.ends.size(), 1u);
  EXPECT_EQ(window.ends[0].destFolder, Out());
  EXPECT_EQ(window.ends[0].written, 3u);
  EXPECT_EQ(window.ends[0].failed, 5u);
}

TEST_F(SaveWorkerTest, UnwritableDestinationGivesABoxPerLine) {
  const Bytes a = SimpleArchive({{"x.xml", "x"}}).bytes();
  Source("a.docx", a);
  window.Add(RowsOf(a, 0), true);
  // A file where the folder should be: nothing can be made beneath it.
  const std::string notAFolder = dir.Write("out/plain.xlsx", {});
  ASSERT_TRUE(Extract(notAFolder));
  ASSERT_EQ(window.boxes.size(), 2u);
  EXPECT_EQ(window.boxes[1].text, "保存出错!");
  EXPECT_EQ(FilesUnder(Out()), (std::set<std::string>{"plain.xlsx"}));
}

TEST_F(SaveWorkerTest, NothingCheckedLeavesTheBarsAlone) {
  const Bytes a = SimpleArchive({{"x.xml", "x"}}).bytes();
  Source("a.docx", a);
  window.Add(RowsOf(a, 0), false);
  ASSERT_TRUE(Extract(Out()));
  EXPECT_TRUE(window.lines.maxima.empty());
  EXPECT_EQ(window.chunkReads, 0);
  EXPECT_TRUE(FilesUnder(Out()).empty());
  ASSERT_EQ(window.ends.size(), 1u);
  EXPECT_EQ(window.ends[0].written + window.ends[0].failed, 0u);
}

// A check mark changed before the worker reaches a line's chunk counts; a
// list cleared meanwhile ends the run at the first line that is gone.
TEST_F(SaveWorkerTest, TheListIsReadAsItStandsWhenEachChunkIsReached) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 5000; ++i) entries.emplace_back("p" + std::to_string(i), "d");
  const Bytes a = SimpleArchive(entries).bytes();
  Source("a.xlsx", a);
  window.Add(RowsOf(a, 0), false);
  window.checked[0] = true;
  window.onChunk = [&] {
    if (window.chunkReads == 1) {
      window.checked[5000] = true;  // in the second chunk: counts
      window.checked[1] = true;     // in the chunk being read now: counts too
    } else if (window.chunkReads == 2) {
      window.rows.resize(8200);    // a new analysis took the list away
      window.checked.resize(8200);
      window.checked[8199] = true;
    }
  };
  ASSERT_TRUE(Extract(Out()));
  // 0-4095, 4096-8191, then the 8 lines left of 8192-9999.
  EXPECT_EQ(window.chunkReads, 3);
  EXPECT_EQ(FilesUnder(Out()), (std::set<std::string>{"a.xlsx/p0-Root.Bin", "a.xlsx/p0.Bin",
                                                      "a.xlsx/p2500-Root.Bin", "a.xlsx/p4099.Bin"}));
}

TEST(SaveWorkerFaults, ACopyFailureThenASuccessAndAWorkerWaitingOnItsBox) {
  UiDispatcher ui;
  FakeSaveWindow window;
  window.closeBoxesAtOnce = false;
  test::FakeFileSystem fakeFs;
  const Bytes a = SimpleArchive({{"bad.xml", "1"}, {"good.xml", "2"}}).bytes();
  fakeFs.sources["/in/a.docx"] = a;
  window.sources = {"/in/a.docx"};
  window.Add(RowsOf(a, 0), false);
  window.checked[1] = true;  // bad.xml, local
  window.checked[3] = true;  // good.xml, local
  fakeFs.tree.failCreate.insert("a.docx/bad.xml.Bin");
  SaveWorkers workers(ui, window, fakeFs);
  workers.Start("/out");
  ASSERT_TRUE(ProcessEventsUntil([&] { return !window.boxes.empty(); }));
  // The worker waits on its box; nothing after it is done yet.
  QCoreApplication::processEvents();
  EXPECT_TRUE(workers.Running());
  EXPECT_EQ(fakeFs.tree.files.count("a.docx/good.xml.Bin"), 0u);
  window.boxes[0].closed();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !workers.Running(); }));
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, "保存出错!");
  EXPECT_EQ(window.boxes[0].caption, "出错了");
  EXPECT_EQ(fakeFs.tree.files.at("a.docx/good.xml.Bin"), Slice(a, window.rows[3]));
}

TEST(SaveWorkerFaults, ShutdownReleasesAWorkerOnItsBoxAndLeavesNoPartialRecord) {
  UiDispatcher ui;
  FakeSaveWindow window;
  window.closeBoxesAtOnce = false;
  test::FakeFileSystem fakeFs;
  const Bytes a = SimpleArchive({{"bad.xml", "1"}, {"good.xml", "2"}}).bytes();
  fakeFs.sources["/in/a.docx"] = a;
  window.sources = {"/in/a.docx"};
  window.Add(RowsOf(a, 0), true);
  fakeFs.tree.failCreate.insert("a.docx/bad.xml-Root.Bin");
  auto workers = std::make_unique<SaveWorkers>(ui, window, fakeFs);
  workers->Start("/out");
  ASSERT_TRUE(ProcessEventsUntil([&] { return !window.boxes.empty(); }));
  workers->Shutdown();  // the window closes while the box is up
  EXPECT_FALSE(workers->Running());
  EXPECT_TRUE(fakeFs.tree.files.empty());
  window.boxes[0].closed();  // closed by the user later: harmless
}

}  // namespace
}  // namespace zindrel
