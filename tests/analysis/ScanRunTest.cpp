// The run over several files, driven through a recording sink and files
// held in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScanRecording.h"
#include "analysis/ScanRun.h"
#include "support/ZipWriter.h"

namespace zindrel {
namespace {

using test::Bytes;
using test::FakeOpener;
using test::ListedRow;
using test::RecordingSink;

const std::string& kLoadFailed = test::kLoadFailedEvent;
const std::string& kCentralFailed = test::kCentralFailedEvent;
const std::string& kLocalFailed = test::kLocalFailedEvent;

TEST(RunScan, NoFileSetsTheRecordRangeOnly) {
  FakeOpener opener;
  RecordingSink sink;
  EXPECT_TRUE(RunScan({}, opener, sink).empty());
  EXPECT_EQ(sink.events, std::vector<std::string>{"record-range 0"});
  EXPECT_TRUE(opener.opened.empty());
}

TEST(RunScan, OneFileCallSequence) {
  const test::ZipWriter a = test::SimpleArchive({{"a.txt", "hello"}});
  ASSERT_EQ(a.size(), 113u);
  FakeOpener opener;
  opener.Add("a.zip", a.bytes());
  RecordingSink sink;
  const std::vector<FileOutcome> outcomes = RunScan({"a.zip"}, opener, sink);

  const std::vector<std::string> expected = {
      "record-range 0",   // a single file: the inner bar, not the outer one
      "file-pos 0",
      "start 0 a.zip",
      "record-range 112",  // bytes
      "memo", "memo", "memo", "memo", "memo", "memo", "memo", "memo", "memo", "memo", "memo",
      "record-range 0",    // entries: one
      "record-pos 0",
      "row 1 @40",
      "row - @0",
      "finish 0 ok",
  };
  EXPECT_EQ(sink.events, expected);
  EXPECT_EQ(outcomes, std::vector<FileOutcome>{FileOutcome::Ok});
}

TEST(RunScan, ThreeFilesMoveTheFileBarAndRestartSerials) {
  FakeOpener opener;
  opener.Add("1", test::SimpleArchive({{"a", "1"}, {"b", "2"}}).bytes());
  opener.Add("2", test::SimpleArchive({{"c", "3"}, {"d", "4"}, {"e", "5"}}).bytes());
  opener.Add("3", test::SimpleArchive({{"f", "6"}}).bytes());
  RecordingSink sink;
  RunScan({"1", "2", "3"}, opener, sink);

  ASSERT_FALSE(sink.events.empty());
  EXPECT_EQ(sink.events.front(), "file-range 2");
  EXPECT_EQ(sink.Only({"file-"}),
            (std::vector<std::string>{"file-range 2", "file-pos 0", "file-pos 1", "file-pos 2"}));
  EXPECT_EQ(sink.Only({"record-range"}),
            (std::vector<std::string>{"record-range " + std::to_string(2 * (32 + 47) + 22 - 1),
                                      "record-range 1", "record-range " + std::to_string(3 * (32 + 47) + 22 - 1),
                                      "record-range 2", "record-range " + std::to_string(32 + 47 + 22 - 1),
                                      "record-range 0"}));

  std::vector<std::string> names;
  for (const ListedRow& r : sink.rows) {
    names.push_back(std::to_string(r.row.source()) + ":" + r.row.Caption() + ":" + r.row.name());
  }
  const std::vector<std::string> expected = {"0:1:a", "0::a", "0:2:b", "0::b", "1:1:c", "1::c",
                                             "1:2:d", "1::d", "1:3:e", "1::e", "2:1:f", "2::f"};
  EXPECT_EQ(names, expected);
  for (std::size_t f = 0; f < 3; ++f) {
    ASSERT_EQ(sink.memo[f].size(), 11u);
    EXPECT_EQ(sink.memo[f][0], std::string(84, '='));
  }
}

// One bad file ends only itself: the files after an empty, a missing and two
// broken files are still analysed, each from its own bytes.
TEST(RunScan, BadFilesInTheMiddleDoNotEndTheRun) {
  FakeOpener opener;
  opener.Add("good1", test::SimpleArchive({{"one", "1"}, {"two", "22"}}).bytes());
  opener.Add("empty", {});

  // The end record promises 3 entries for 2: the third step meets the end
  // record itself, whose 22 bytes cannot hold a 46-byte header.
  test::ZipWriter central = test::SimpleArchive({{"x", "1"}, {"y", "2"}});
  central.Poke16(central.endAt() + 8, 3);
  central.Poke16(central.endAt() + 10, 3);
  opener.Add("central", central.bytes());

  // The second entry's local header offset points past the end.
  test::ZipWriter local = test::SimpleArchive({{"p", "1"}, {"q", "2"}});
  local.Poke32(local.centralAt(1) + 42, 0xFFFFFF00);
  opener.Add("local", local.bytes());

  opener.Add("nothing", Bytes(100, 'z'));
  opener.Add("good2", test::SimpleArchive({{"last", "!"}}).bytes());

  const std::vector<std::string> paths = {"good1", "empty",   "missing", "central",
                                          "local", "nothing", "good2"};
  RecordingSink sink;
  const std::vector<FileOutcome> outcomes = RunScan(paths, opener, sink);

  EXPECT_EQ(outcomes, (std::vector<FileOutcome>{
                          FileOutcome::Ok, FileOutcome::Empty, FileOutcome::LoadFailed,
                          FileOutcome::CentralUnreadable, FileOutcome::LocalUnreadable,
                          FileOutcome::NoEndRecord, FileOutcome::Ok}));
  EXPECT_EQ(opener.opened, paths);
  EXPECT_EQ(sink.Only({"start", "error", "finish"}),
            (std::vector<std::string>{
                "start 0 good1", "finish 0 ok",
                "start 1 empty", "finish 1 empty",
                "start 2 missing", kLoadFailed, "finish 2 load-failed",
                "start 3 central", kCentralFailed, "finish 3 central-unreadable",
                "start 4 local", kLocalFailed, "finish 4 local-unreadable",
                "start 5 nothing", "finish 5 no-end-record",
                "start 6 good2", "finish 6 ok"}));

  // The empty file still gets its three lines; the missing one none at all.
  const std::vector<std::string> notFound = {std::string(84, '='), "开始分析:empty",
                                             "末发现PK结束标示，此PK文件有故障！"};
  EXPECT_EQ(sink.memo[1], notFound);
  EXPECT_EQ(sink.memo.count(2), 0u);
  EXPECT_EQ(sink.memo[5].size(), 3u);
  EXPECT_EQ(sink.memo[6].size(), 11u);
  EXPECT_EQ(sink.memo[6][1], "开始分析:good2");

  std::vector<std::string> names;
  for (const ListedRow& r : sink.rows) {
    names.push_back(std::to_string(r.row.source()) + ":" + r.row.Caption() + ":" + r.row.name());
  }
  const std::vector<std::string> expected = {
      "0:1:one", "0::one", "0:2:two", "0::two",
      "3:1:x",   "3::x",   "3:2:y",   "3::y",    // rows before the failure stay
      "4:1:p",   "4::p",   "4:2:q",              // the central row of the failed local step stays
      "6:1:last", "6::last"};
  EXPECT_EQ(names, expected);

  // No progress maximum ever wraps below zero into a huge number.
  for (const std::string& e : sink.Only({"record-range", "file-range"})) {
    EXPECT_LT(std::stoull(e.substr(e.find(' ') + 1)), 1000u) << e;
  }
}

TEST(RunScan, EmptyFileAndZeroEntriesGiveRangeZero) {
  FakeOpener opener;
  opener.Add("empty", {});
  test::ZipWriter only;
  only.End();
  opener.Add("only-end", only.bytes());
  RecordingSink sink;
  RunScan({"empty", "only-end"}, opener, sink);
  const std::vector<std::string> expected = {
      "file-range 1",
      "file-pos 0", "start 0 empty", "record-range 0", "memo", "memo", "memo", "finish 0 empty",
      "file-pos 1", "start 1 only-end", "record-range 21",
      "memo", "memo", "memo", "memo", "memo", "memo", "memo", "memo", "memo", "memo", "memo",
      "record-range 0", "finish 1 ok"};
  EXPECT_EQ(sink.events, expected);
}

// A damaged header is stepped over by its own declared size; only listed
// central rows count for the serial number.
TEST(RunScan, SignatureMismatchesSkipRowsButNotTheWalk) {
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"first", "111"}, {"second", "2"}, {"third", "33"}};
  const struct {
    const char* what;
    bool central;
    std::size_t entry;
    int byte;
    std::vector<std::string> rows;
  } kCases[] = {
      {"central header 2 byte 2", true, 1, 2, {"1:first", ":first", "2:third", ":third"}},
      {"central header 1 byte 0", true, 0, 0, {"1:second", ":second", "2:third", ":third"}},
      {"local header 1 byte 3", false, 0, 3,
       {"1:first", "2:second", ":second", "3:third", ":third"}},
      {"local header 3 byte 1", false, 2, 1,
       {"1:first", ":first", "2:second", ":second", "3:third"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    test::ZipWriter w = test::SimpleArchive(entries);
    const std::uint64_t at = (c.central ? w.centralAt(c.entry) : w.localAt(c.entry)) + c.byte;
    w.Poke(at, static_cast<std::uint8_t>(w.bytes()[at] ^ 0xFF));
    FakeOpener opener;
    opener.Add("f", w.bytes());
    RecordingSink sink;
    EXPECT_EQ(RunScan({"f"}, opener, sink), std::vector<FileOutcome>{FileOutcome::Ok});
    std::vector<std::string> rows;
    for (const ListedRow& r : sink.rows) rows.push_back(r.row.Caption() + ":" + r.row.name());
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(sink.Only({"record-pos"}),
              (std::vector<std::string>{"record-pos 0", "record-pos 1", "record-pos 2"}));
  }
}

// A failure while listing a row is the failure of the step that made it.
TEST(RunScan, AddRowThatThrowsFailsItsStep) {
  const struct {
    int throwOn;
    std::string error;
    FileOutcome outcome;
    std::size_t rowsOfFirstFile;
  } kCases[] = {
      {1, kCentralFailed, FileOutcome::CentralUnreadable, 0},
      {2, kLocalFailed, FileOutcome::LocalUnreadable, 1},
      {3, kCentralFailed, FileOutcome::CentralUnreadable, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.throwOn);
    FakeOpener opener;
    opener.Add("a", test::SimpleArchive({{"a1", "x"}, {"a2", "y"}}).bytes());
    opener.Add("b", test::SimpleArchive({{"b1", "z"}}).bytes());
    RecordingSink sink;
    sink.throwOnAddRow = c.throwOn;
    const std::vector<FileOutcome> outcomes = RunScan({"a", "b"}, opener, sink);
    EXPECT_EQ(outcomes, (std::vector<FileOutcome>{c.outcome, FileOutcome::Ok}));
    EXPECT_EQ(sink.Only({"error"}), std::vector<std::string>{c.error});
    std::size_t first = 0, second = 0;
    for (const ListedRow& r : sink.rows) (r.file == 0 ? first : second)++;
    EXPECT_EQ(first, c.rowsOfFirstFile);
    EXPECT_EQ(second, 2u);
  }
}

TEST(RunScan, StopRequestEndsTheRun) {
  FakeOpener opener;
  opener.Add("a", test::SimpleArchive({{"1", "1"}, {"2", "2"}, {"3", "3"}}).bytes());
  opener.Add("b", test::SimpleArchive({{"4", "4"}}).bytes());
  RecordingSink sink;
  sink.stopAfterRows = 2;  // after the first entry's two rows
  const std::vector<FileOutcome> outcomes = RunScan({"a", "b"}, opener, sink);
  EXPECT_EQ(outcomes, std::vector<FileOutcome>{FileOutcome::Stopped});
  EXPECT_EQ(sink.rows.size(), 2u);
  EXPECT_EQ(opener.opened, std::vector<std::string>{"a"});
  EXPECT_EQ(sink.events.back(), "finish 0 stopped");
}

TEST(OutcomeName, EveryOutcomeHasItsWord) {
  const std::pair<FileOutcome, std::string_view> kNames[] = {
      {FileOutcome::Ok, "ok"},
      {FileOutcome::Empty, "empty"},
      {FileOutcome::NoEndRecord, "no-end-record"},
      {FileOutcome::LoadFailed, "load-failed"},
      {FileOutcome::CentralUnreadable, "central-unreadable"},
      {FileOutcome::LocalUnreadable, "local-unreadable"},
      {FileOutcome::Stopped, "stopped"},
  };
  for (const auto& [outcome, name] : kNames) EXPECT_EQ(OutcomeName(outcome), name);
}

}  // namespace
}  // namespace zindrel
