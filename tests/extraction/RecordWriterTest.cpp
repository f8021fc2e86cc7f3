// Writing one plan through a file system that fails on purpose: what is
// made, what is left, and what the writer says about it.
#include <gtest/gtest.h>

#include <numeric>

#include "extraction/RecordWriter.h"
#include "tests/extraction/FakeFileSystem.h"

namespace zindrel {
namespace {

using test::FakeDestination;
using test::FakeSource;
using test::FakeTree;

std::vector<std::uint8_t> Counting(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return v;
}

ExtractionPlan Plan(std::string_view name, std::uint64_t start, std::uint64_t count) {
  const PlanResult r = PlanExtraction("504B0304", std::to_string(start), std::to_string(start + count - 1),
                                      name, "/in/b.docx", "/out");
  EXPECT_EQ(r.status, PlanStatus::Planned);
  return r.plan;
}

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& v, std::uint64_t start, std::uint64_t count) {
  return {v.begin() + static_cast<std::ptrdiff_t>(start), v.begin() + static_cast<std::ptrdiff_t>(start + count)};
}

const CopyProgress kGoOn = [](std::uint64_t) { return true; };

struct FaultCase {
  const char* what;
  std::function<void(FakeTree&, FakeSource&)> arrange;
  WriteStatus status;
  std::error_code error;    // empty when any reason will do
};

// The record is bytes 1000 .. 1000+6 MiB-1 of an 8 MiB source: big enough
// to take several pieces of either kind.
TEST(WritePlan, FaultsLeaveAnEmptyFileOrNone) {
  constexpr std::uint64_t kStart = 1000;
  constexpr std::uint64_t kCount = 6u << 20;
  const FaultCase cases[] = {
      {"written by reading and writing", [](FakeTree&, FakeSource&) {}, WriteStatus::Written, {}},
      {"written in the kernel", [](FakeTree& t, FakeSource&) { t.kernelCopy = true; }, WriteStatus::Written, {}},
      {"short writes are continued", [](FakeTree& t, FakeSource&) { t.writeLimit = 777; }, WriteStatus::Written, {}},
      {"creation fails", [](FakeTree& t, FakeSource&) { t.failCreate.insert("b.docx/w/x.xml.Bin"); },
       WriteStatus::CannotCreate, std::make_error_code(std::errc::permission_denied)},
      {"a folder cannot be made",
       [](FakeTree& t, FakeSource&) {
         t.folders.erase("b.docx/w");
         t.failFolders.insert("b.docx/w");
       },
       WriteStatus::CannotCreate, std::make_error_code(std::errc::no_such_file_or_directory)},
      {"another extraction holds the file", [](FakeTree& t, FakeSource&) { t.inUse.insert("b.docx/w/x.xml.Bin"); },
       WriteStatus::CannotCreate, FileError::InUse},
      {"the output is the source itself", [](FakeTree& t, FakeSource&) { t.sourceAlias = "b.docx/w/x.xml.Bin"; },
       WriteStatus::CannotCreate, FileError::IsTheSource},
      {"disk full half-way", [](FakeTree& t, FakeSource&) { t.diskSpace = 3u << 20; }, WriteStatus::WriteFailed,
       std::make_error_code(std::errc::no_space_on_device)},
      {"disk full half-way, kernel copy",
       [](FakeTree& t, FakeSource&) {
         t.diskSpace = 3u << 20;
         t.kernelCopy = true;
       },
       WriteStatus::WriteFailed, std::make_error_code(std::errc::no_space_on_device)},
      {"source shrank since the analysis", [](FakeTree&, FakeSource& s) { s.bytes.resize(kStart + kCount - 1); },
       WriteStatus::RangeBeyondEnd, std::error_code{}},
      {"source ends while being copied", [](FakeTree&, FakeSource& s) { s.endsAt = kStart + (5u << 20); },
       WriteStatus::ShortSource, std::error_code{}},
      {"read error", [](FakeTree&, FakeSource& s) { s.failReadsFrom = kStart + (4u << 20); },
       WriteStatus::ReadFailed, std::make_error_code(std::errc::io_error)},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTree tree;
    FakeDestination dest(tree);
    FakeSource source(Counting(8u << 20));
    tree.files["b.docx/w/x.xml.Bin"] = {1, 2, 3};  // from an earlier run
    tree.folders = {"b.docx", "b.docx/w"};
    c.arrange(tree, source);

    const WriteOutcome out = WritePlan(dest, Plan("w/x.xml", kStart, kCount), source, kGoOn);
    EXPECT_EQ(out.status, c.status);
    if (c.error) {
      EXPECT_EQ(out.error, c.error) << out.error.message();
    }
    const auto file = tree.files.find("b.docx/w/x.xml.Bin");
    ASSERT_EQ(file != tree.files.end(), true);
    if (c.status == WriteStatus::Written) {
      EXPECT_TRUE(file->second == Slice(source.bytes, kStart, kCount));
      // Never the whole record in memory.
      if (!tree.kernelCopy) {
        EXPECT_LE(source.largestRead, 4u << 20);
      }
    } else if (c.status == WriteStatus::CannotCreate) {
      // Nothing was emptied that was not ours to empty.
      EXPECT_EQ(file->second, (std::vector<std::uint8_t>{1, 2, 3}));
    } else {
      EXPECT_TRUE(file->second.empty()) << file->second.size();
    }
  }
}

// A failed copy whose file cannot then be emptied: the part written must
// not stay under the record's name.
TEST(WritePlan, CopyFailureThatCannotBeEmptiedRemovesTheFile) {
  FakeTree tree;
  FakeDestination dest(tree);
  FakeSource source(Counting(8u << 20));
  tree.folders = {"b.docx"};
  tree.diskSpace = 1u << 20;
  tree.failTruncateAfterWrites = true;
  const WriteOutcome out = WritePlan(dest, Plan("x.xml", 0, 6u << 20), source, kGoOn);
  EXPECT_EQ(out.status, WriteStatus::WriteFailed);
  EXPECT_EQ(tree.files.count("b.docx/x.xml.Bin"), 0u);
  EXPECT_EQ(tree.removed, (std::vector<std::string>{"b.docx/x.xml.Bin"}));
}

TEST(WritePlan, FoldersOneLevelAtATimeAndMissingParentsNotMade) {
  FakeTree tree;
  FakeDestination dest(tree);
  FakeSource source(Counting(100));
#ifdef _WIN32
  // "a\b" is one name of the entry but two levels here: "b.docx/a" is not
  // among the plan's folders, so "b.docx/a/b" cannot be made, and neither
  // can the file.
  const WriteOutcome out = WritePlan(dest, Plan(R"(a\b/c.xml)", 0, 10), source, kGoOn);
  EXPECT_EQ(out.status, WriteStatus::CannotCreate);
  EXPECT_EQ(tree.folders, (std::set<std::string>{"b.docx"}));
  EXPECT_TRUE(tree.files.empty());
#else
  // Where '\' is a character of names, "a\b" is one folder, as the list
  // shows it.
  const WriteOutcome out = WritePlan(dest, Plan(R"(a\b/c.xml)", 0, 10), source, kGoOn);
  EXPECT_EQ(out.status, WriteStatus::Written);
  EXPECT_EQ(tree.folders, (std::set<std::string>{"b.docx", R"(b.docx/a\b)"}));
  EXPECT_EQ(tree.files.at(R"(b.docx/a\b/c.xml.Bin)"), Slice(source.bytes, 0, 10));
  tree.folders.clear();
  tree.files.clear();
#endif

  const WriteOutcome ok = WritePlan(dest, Plan("x/y/z.xml", 5, 10), source, kGoOn);
  EXPECT_EQ(ok.status, WriteStatus::Written);
  EXPECT_EQ(tree.folders, (std::set<std::string>{"b.docx", "b.docx/x", "b.docx/x/y"}));
  EXPECT_EQ(tree.files.at("b.docx/x/y/z.xml.Bin"), Slice(source.bytes, 5, 10));
}

TEST(WritePlan, ZeroBytesEmptyRecordsAndSparseSources) {
  FakeTree tree;
  FakeDestination dest(tree);
  FakeSource source(Counting(12u << 20));
  // A zero byte ends the path: the file system sees "b.docx/a".
  tree.folders = {"b.docx"};
  EXPECT_EQ(WritePlan(dest, Plan(std::string("a\0/q.xml", 8), 0, 3), source, kGoOn).status, WriteStatus::Written);
  EXPECT_EQ(tree.files.at("b.docx/a"), Slice(source.bytes, 0, 3));
  // A "..\0" piece becomes a step up once cut: refused by the writer.
  EXPECT_EQ(WritePlan(dest, Plan(std::string("..\0x", 4), 0, 3), source, kGoOn).error, FileError::LeadsOutside);

  // An empty record makes an empty file.
  PlanResult empty = PlanExtraction("504B0304", "10", "9", "e.xml", "/in/b.docx", "/out");
  ASSERT_EQ(empty.status, PlanStatus::Planned);
  EXPECT_EQ(WritePlan(dest, empty.plan, source, kGoOn).status, WriteStatus::Written);
  EXPECT_TRUE(tree.files.at("b.docx/e.xml.Bin").empty());

  // Holes are skipped, not read, and read back as zeros; one at the end too.
  std::fill(source.bytes.begin() + (2u << 20), source.bytes.begin() + (7u << 20), 0);
  std::fill(source.bytes.begin() + (9u << 20), source.bytes.end(), 0);
  source.holes = {{2u << 20, 7u << 20}, {9u << 20, 12u << 20}};
  source.reads = 0;
  EXPECT_EQ(WritePlan(dest, Plan("s.xml", 1u << 20, 11u << 20), source, kGoOn).status, WriteStatus::Written);
  EXPECT_TRUE(tree.files.at("b.docx/s.xml.Bin") == Slice(source.bytes, 1u << 20, 11u << 20));
  EXPECT_LE(source.reads, 2);
}

TEST(WritePlan, StopMidRecordRemovesWhatWasWritten) {
  FakeTree tree;
  FakeDestination dest(tree);
  FakeSource source(Counting(10u << 20));
  std::vector<std::uint64_t> seen;
  const WriteOutcome out = WritePlan(dest, Plan("big.xml", 0, 10u << 20), source, [&](std::uint64_t done) {
    seen.push_back(done);
    return done < (5u << 20);
  });
  EXPECT_EQ(out.status, WriteStatus::Stopped);
  EXPECT_EQ(tree.files.count("b.docx/big.xml.Bin"), 0u);
  EXPECT_EQ(tree.removed, (std::vector<std::string>{"b.docx/big.xml.Bin"}));
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{0, 4u << 20, 8u << 20}));
}

}  // namespace
}  // namespace zindrel
