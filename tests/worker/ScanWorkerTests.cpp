// The scan worker: the run on its own thread, batches handed to the window,
// error boxes, stopping, replacing a run and closing the window mid-run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <string>
#include <vector>

#include "FakeScanWindow.h"
#include "QtTestSupport.h"
#include "platform/FileBytes.h"
#include "support/ScanResults.h"
#include "support/ZipWriter.h"
#include "worker/HoldingFileOpener.h"
#include "workers/TScanThread.h"
#include "workers/WorkerSet.h"

namespace zindrel {
namespace {

using test::SimpleArchive;
using test::TempDir;
using test::ZipWriter;
using testing::FakeScanWindow;
using testing::ProcessEventsUntil;


class ScanWorkerTest : public ::testing::Test {
 protected:
  ScanWorkerTest() : workers(ui) {}

  // Starts a run over the chosen files the way the start command does.
  void Start(std::vector<std::string> files) {
    window.chosen = std::move(files);
    workers.Replace([this] { window.Clear(); }, ui, window, opener);
  }
  bool RunToEnd() {
    return ProcessEventsUntil([&] { return !workers.Running(); });
  }
  // A test that ends early must not leave a worker held: it could not be joined.
  void TearDown() override { opener.hold.Release(); }

  TempDir dir;
  UiDispatcher ui;
  FakeScanWindow window;
  DiskFileOpener disk;
  test::HoldingFileOpener opener{disk};
  WorkerSet<TScanThread> workers;
};

TEST_F(ScanWorkerTest, NoFileChosenListsNothing) {
  Start({});
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(window.memo.empty());
  EXPECT_TRUE(window.rows.empty());
  EXPECT_EQ(window.records.maxima, (std::vector<std::uint64_t>{0}));
  EXPECT_TRUE(window.files.maxima.empty());
}

TEST_F(ScanWorkerTest, OneFileLeavesTheFileBarsRangeAlone) {
  const std::string a = dir.Write("a.docx", SimpleArchive({{"[Content_Types].xml", "<T/>"}, {"word/document.xml", "<d/>"}}).bytes());
  Start({a});
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(window.files.maxima.empty());
  EXPECT_EQ(window.files.max, 100u);
  EXPECT_EQ(window.files.position, 0u);
  EXPECT_EQ(window.records.max, 1u);  // two entries: 0 to 1
  EXPECT_EQ(window.path, a);
  ASSERT_EQ(window.rows.size(), 4u);
  EXPECT_EQ(window.rows[0].Caption(), "1");
  EXPECT_EQ(window.rows[2].Caption(), "2");
  EXPECT_TRUE(window.boxes.empty());
}

// The batched hand-over must show exactly what a row-by-row one would:
// same rows, same order, same memo, across files that end in every way.
TEST_F(ScanWorkerTest, BatchesShowExactlyWhatTheRunProduces) {
  ZipWriter noLocal = SimpleArchive({{"a.xml", "1"}, {"b.xml", "2"}});
  noLocal.Poke32(noLocal.centralAt(1) + 42, 0x7FFFFFFF);  // second entry's local header far past the end
  ZipWriter tooMany = SimpleArchive({{"c.xml", "3"}});
  tooMany.Poke16(tooMany.endAt() + 10, 5);
  const std::vector<std::string> files = {
      dir.Write("big.xlsx", test::ManySheets(9000).bytes()),
      dir.Write("empty.docx", {}),
      dir.Write("zero-entries.zip", [] { ZipWriter w; w.End(); return w.bytes(); }()),
      (dir.path() / "missing.docx").string(),
      dir.Write("no-local.docx", noLocal.bytes()),
      dir.Write("too-many.docx", tooMany.bytes()),
      dir.Write("small.pptx", SimpleArchive({{"ppt/presentation.xml", "<p/>"}}).bytes()),
  };
  // What a run shows when every row goes to the list the moment it is made.
  test::CollectingSink reference;
  DiskFileOpener direct;
  RunScan(files, direct, reference);

  Start(files);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(window.memo, reference.memo);
  ASSERT_EQ(window.rows.size(), reference.rows.size());
  EXPECT_TRUE(window.rows == reference.rows);
  EXPECT_GT(window.batches, 2u);  // the 18,000 rows of the first file came in several batches
  EXPECT_EQ(window.files.maxima, (std::vector<std::uint64_t>{6}));
  EXPECT_EQ(window.files.position, 6u);
  EXPECT_EQ(window.path, files.back());
}

TEST_F(ScanWorkerTest, ThreeFilesRestartSerialsAndEachGetsASummary) {
  std::vector<std::string> files;
  for (const char* name : {"a.docx", "b.xlsx", "c.pptx"}) {
    files.push_back(dir.Write(name, SimpleArchive({{"x.xml", "1"}, {"y.xml", "2"}}).bytes()));
  }
  Start(files);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(window.files.maxima, (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(window.files.position, 2u);
  EXPECT_EQ(std::count(window.memo.begin(), window.memo.end(), std::string(84, '=')), 3);
  ASSERT_EQ(window.rows.size(), 12u);
  for (std::size_t f = 0; f < 3; ++f) {
    EXPECT_EQ(window.rows[f * 4].Caption(), "1");
    EXPECT_EQ(window.rows[f * 4 + 2].Caption(), "2");
  }
}

struct BoxCase {
  const char* name;
  std::function<test::Bytes(const TempDir&)> broken;  // empty bytes: file is missing
  const char* text;
  const char* caption;
  std::size_t rowsOfBroken;
  // What the window is told, for its memo: the failure, the entry the walk
  // was on and where the header that failed was looked for.
  ScanFailure failure;
  std::uint64_t entry;
  std::function<std::uint64_t(const test::Bytes&)> offset;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class ScanWorkerBoxTest : public ScanWorkerTest, public ::testing::WithParamInterface<BoxCase> {};

// Each failure shows its box, keeps what was listed, and the file after it
// is still analysed.
TEST_P(ScanWorkerBoxTest, FailureShowsItsBoxAndTheNextFileIsAnalysed) {
  const BoxCase& c = GetParam();
  const test::Bytes broken = c.broken(dir);
  const std::string brokenPath =
      broken.empty() ? (dir.path() / "missing.docx").string() : dir.Write("broken.docx", broken);
  const std::string good = dir.Write("good.docx", SimpleArchive({{"word/document.xml", "<d/>"}}).bytes());
  Start({brokenPath, good});
  ASSERT_TRUE(RunToEnd());
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, c.text);
  EXPECT_EQ(window.boxes[0].caption, c.caption);
  ASSERT_EQ(window.rows.size(), c.rowsOfBroken + 2);
  EXPECT_EQ(window.rows[c.rowsOfBroken].name(), "word/document.xml");
  EXPECT_EQ(window.path, good);

  // Told once, naming the file, after that file's memo lines and before its box.
  ASSERT_EQ(window.failures.size(), 1u);
  const auto& f = window.failures[0];
  EXPECT_EQ(f.path, brokenPath);
  EXPECT_EQ(f.failure, c.failure);
  EXPECT_EQ(f.entry, c.entry);
  EXPECT_EQ(f.offset, c.offset(broken));
  EXPECT_EQ(f.boxesBefore, 0u);
  ASSERT_LT(f.memoLines, window.memo.size());
  EXPECT_EQ(window.memo[f.memoLines], std::string(84, '='));
  EXPECT_EQ(window.memo[f.memoLines + 1], std::string("开始分析:") + good);
  if (c.failure == ScanFailure::LoadFailed) {
    EXPECT_EQ(f.error, std::errc::no_such_file_or_directory);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ScanWorkerBoxTest,
    ::testing::Values(
        BoxCase{"LoadFailed", [](const TempDir&) { return test::Bytes{}; }, "加载文件出错！", "错误0002", 0,
                ScanFailure::LoadFailed, 0, [](const test::Bytes&) { return std::uint64_t{0}; }},
        BoxCase{"LocalOffsetPastTheEnd",
                [](const TempDir&) {
                  ZipWriter w = SimpleArchive({{"a.xml", "1"}});
                  w.Poke32(w.centralAt(0) + 42, static_cast<std::uint32_t>(w.size()));
                  return w.bytes();
                },
                "解析PKRecord出错！", "错误0003", 1, ScanFailure::LocalUnreadable, 1,
                [](const test::Bytes& b) { return std::uint64_t{b.size()}; }},
        BoxCase{"EntryCountLargerThanTheEntries",
                [](const TempDir&) {
                  ZipWriter w = SimpleArchive({{"a.xml", "1"}});
                  w.Poke16(w.endAt() + 10, 2);
                  return w.bytes();
                },
                "解析PKROOT出错！", "错误0003", 2, ScanFailure::CentralUnreadable, 2,
                [](const test::Bytes& b) { return std::uint64_t{b.size() - 22}; }}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

TEST_F(ScanWorkerTest, SignatureMismatchesSkipTheirRowsOnly) {
  ZipWriter w = SimpleArchive({{"a.xml", "1"}, {"b.xml", "2"}, {"c.xml", "3"}});
  w.Poke(w.centralAt(0) + 3, 0x03);  // 50 4B 01 03: not a central header
  w.Poke(w.localAt(1) + 2, 0x05);    // 50 4B 05 04: not a local header
  Start({dir.Write("a.zip", w.bytes())});
  ASSERT_TRUE(RunToEnd());
  ASSERT_EQ(window.rows.size(), 3u);
  EXPECT_EQ(window.rows[0].name(), "b.xml");  // central row of entry 2, standing alone
  EXPECT_EQ(window.rows[0].Caption(), "1");
  EXPECT_EQ(window.rows[1].name(), "c.xml");
  EXPECT_EQ(window.rows[1].Caption(), "2");
  EXPECT_EQ(window.rows[2].kind(), ResultRow::Kind::Local);
  EXPECT_TRUE(window.boxes.empty());
}

// Stopped while held before the second file: the first file's rows stay,
// and none of the second's is added.
TEST_F(ScanWorkerTest, StopEndsTheRunAndKeepsWhatWasListed) {
  const std::string big = dir.Write("big.xlsx", test::ManySheets(20000).bytes());
  opener.HoldBefore(2);
  Start(std::vector<std::string>(10, big));
  ASSERT_TRUE(ProcessEventsUntil([&] { return opener.hold.Held(); }, 60000));
  ASSERT_EQ(window.rows.size(), 40000u);
  workers.StopAll();
  opener.hold.Release();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(window.rows.size(), 40000u);
  // Nothing arrives after the worker has ended.
  QCoreApplication::processEvents();
  EXPECT_EQ(window.rows.size(), 40000u);
}

// Stopped before it walks the chosen folder: the walk ends at its first
// step, and the window is handed none of the folder's files.
TEST_F(ScanWorkerTest, StopBeforeTheWalkHandsOverNothing) {
  dir.Write("a.docx", SimpleArchive({{"a", "1"}}).bytes());
  window.sources = {"earlier"};
  window.onChosen = [&] { workers.StopAll(); };
  Start({dir.path().string()});
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(window.sources, std::vector<std::string>{"earlier"});
  EXPECT_TRUE(window.memo.empty());
  EXPECT_TRUE(window.rows.empty());
}

TEST_F(ScanWorkerTest, StopReleasesAWorkerWaitingOnItsBox) {
  window.closeBoxesAtOnce = false;
  Start({(dir.path() / "missing.docx").string(), dir.Write("a.docx", SimpleArchive({{"a", "1"}}).bytes())});
  ASSERT_TRUE(ProcessEventsUntil([&] { return !window.boxes.empty(); }));
  workers.StopAll();
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(window.rows.empty());  // the second file was not started
}

TEST_F(ScanWorkerTest, SecondStartReplacesTheRunningOne) {
  const std::string big = dir.Write("big.xlsx", test::ManySheets(20000).bytes());
  const std::string small = dir.Write("small.docx", SimpleArchive({{"word/document.xml", "<d/>"}}).bytes());
  opener.HoldBefore(2);
  Start(std::vector<std::string>(10, big));
  // The first run is surely still going: held before its second file.
  ASSERT_TRUE(ProcessEventsUntil([&] { return opener.hold.Held(); }, 60000));
  Start({small});
  opener.hold.Release();
  ASSERT_TRUE(RunToEnd());
  ASSERT_EQ(window.rows.size(), 2u);
  EXPECT_EQ(window.rows[0].name(), "word/document.xml");
  EXPECT_EQ(window.memo.size(), 11u);
  EXPECT_EQ(window.memo[1], std::string("开始分析:") + small);
}

struct ShutdownCase {
  const char* name;
  bool boxOpen;
};

void PrintTo(const ShutdownCase& c, std::ostream* os) { *os << c.name; }

class ScanWorkerShutdownTest : public ScanWorkerTest,
                               public ::testing::WithParamInterface<ShutdownCase> {};

// Closing the window mid-run ends every worker, and none of them touches the
// window afterwards.
TEST_P(ScanWorkerShutdownTest, ClosingMidRunEndsWorkersCleanly) {
  const std::string big = dir.Write("big.xlsx", test::ManySheets(20000).bytes());
  window.closeBoxesAtOnce = false;
  if (GetParam().boxOpen) {
    Start({(dir.path() / "missing.docx").string(), big});
    ASSERT_TRUE(ProcessEventsUntil([&] { return !window.boxes.empty(); }));
  } else {
    Start(std::vector<std::string>(10, big));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !window.rows.empty(); }));
  }
  workers.Shutdown();
  EXPECT_FALSE(workers.Running());
  window.gone = true;
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(window.callsAfterGone, 0);
  // A box the user closes after the window went away harms nothing.
  for (auto& box : window.boxes) box.closed();
}

INSTANTIATE_TEST_SUITE_P(Close, ScanWorkerShutdownTest,
                         ::testing::Values(ShutdownCase{"WhileListing", false},
                                           ShutdownCase{"WhileABoxIsOpen", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zindrel
