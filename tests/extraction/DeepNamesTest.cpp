// Entry names many folder levels deep, on the real file system.
//
// A name is at most 65,535 bytes, so "a/a/a/..." asks for up to 32,767
// levels. Two faults lived here, both found by fuzzing:
//   - when a level near the top cannot be made (the base folder's name is
//     taken by a file, as when extracting into the archive's own folder, or
//     is a link), every deeper level walked the whole chain down from the
//     destination again: hours for one record of a 64 KiB name;
//   - the plan kept every level as a full text, a gigabyte for the deepest
//     name.
// Their cost is measured by bench/deep_name_bench.sh; these tests hold the
// outcomes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "extraction/ExtractionPlan.h"
#include "extraction/RecordWriter.h"
#include "platform/DiskFileSystem.h"
#include "tests/extraction/DiskTree.h"

namespace zindrel {
namespace {

namespace fs = std::filesystem;
using test::Below;
using test::PathOf;

class DeepNames : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.path().string();
    source_ = root_ + "/deep.zip";
    std::ofstream(source_, std::ios::binary) << kSourceBytes;
  }

  static constexpr std::string_view kSourceBytes = "PK\x03\x04 record bytes";

  // Writes bytes 0..9 of the source as the local line of `name` into dest.
  WriteOutcome Write(const std::string& dest, const std::string& name) {
    const PlanResult planned = PlanExtraction("504B0304", "0", "9", name, source_, dest);
    EXPECT_EQ(planned.status, PlanStatus::Planned);
    DiskFileSystem disk;
    std::unique_ptr<SourceFile> source;
    EXPECT_FALSE(disk.OpenSource(source_, source));
    const std::unique_ptr<Destination> destination = disk.OpenDestination(dest);
    return WritePlan(*destination, planned.plan, *source, [](std::uint64_t) { return true; });
  }

  static std::string Levels(int n) {
    std::string name;
    for (int i = 0; i < n; ++i) name += "a/";
    return name + "x.xml";
  }

  test::ScratchDir scratch_;
  std::string root_;
  std::string source_;
};

// Extracting next to the archive: <dest>/deep.zip is the archive itself, so
// no level of the record's folder can be made.
TEST_F(DeepNames, ABaseFolderThatCannotBeMadeIsRefusedAndTheArchiveUntouched) {
  const WriteOutcome out = Write(root_, Levels(3000));
  EXPECT_EQ(out.status, WriteStatus::CannotCreate);
  EXPECT_EQ(fs::file_size(source_), kSourceBytes.size());
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);  // nothing beside it
}

TEST_F(DeepNames, ALinkInPlaceOfTheBaseFolderIsNotFollowed) {
  const std::string dest = root_ + "/out";
  fs::create_directory(dest);
  fs::create_directory(root_ + "/elsewhere");
  fs::create_directory_symlink(root_ + "/elsewhere", dest + "/deep.zip");
  const WriteOutcome out = Write(dest, Levels(3000));
  EXPECT_EQ(out.status, WriteStatus::CannotCreate);
  EXPECT_TRUE(fs::is_empty(root_ + "/elsewhere"));
}

// The deepest name there can be, into a fresh folder: every level is made
// and the record lands at the bottom.
TEST_F(DeepNames, TheDeepestNameIsWrittenAtTheBottom) {
  const std::string dest = root_ + "/out";
  fs::create_directory(dest);
  std::string name;
  for (int i = 0; i < 32767; ++i) name += "a/";
  ASSERT_EQ(name.size(), 65534u);
  name.pop_back();  // 65,533 bytes: "a/.../a", the last "a" being the file

  ASSERT_EQ(Write(dest, name).status, WriteStatus::Written);

  const test::TreePath bottom = Below(PathOf("deep.zip"), "a", 32766);
  const std::optional<std::vector<std::uint8_t>> written = test::ReadBelow(dest, Below(bottom, "a.Bin"));
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(std::string(written->begin(), written->end()), kSourceBytes.substr(0, 10));
  // The folders and that one file, nothing else.
  EXPECT_EQ(test::Snapshot(dest).size(), 1u + 32766u + 1u);
}

}  // namespace
}  // namespace zindrel
