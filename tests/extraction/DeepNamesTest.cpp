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

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "extraction/ExtractionPlan.h"
#include "extraction/RecordWriter.h"
#include "platform/DiskFileSystem.h"

namespace zindrel {
namespace {

namespace fs = std::filesystem;

// The names of a folder's entries, "." and ".." left out.
std::vector<std::string> Entries(int fd) {
  std::vector<std::string> names;
  DIR* dir = ::fdopendir(::dup(fd));
  if (dir == nullptr) return names;
  ::rewinddir(dir);  // the duplicate shares its offset with fd
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// Removes a tree of any depth. std::filesystem holds a descriptor per level
// and runs out of them; removing from the bottom up costs time growing with
// the depth for every folder. This brings each folder's contents up to the
// top before removing it, so every step happens one level down.
void RemoveTree(const std::string& root) {
  const int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  ASSERT_NE(top, -1);
  unsigned fresh = 0;
  for (std::vector<std::string> names = Entries(top); !names.empty(); names = Entries(top)) {
    for (const std::string& name : names) {
      struct stat st {};
      ASSERT_EQ(::fstatat(top, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0);
      if (!S_ISDIR(st.st_mode)) {
        ASSERT_EQ(::unlinkat(top, name.c_str(), 0), 0);
        continue;
      }
      const int fd = ::openat(top, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ASSERT_NE(fd, -1);
      for (const std::string& inner : Entries(fd)) {
        for (;;) {
          const std::string to = "~" + std::to_string(++fresh);
          if (::renameat2(fd, inner.c_str(), top, to.c_str(), RENAME_NOREPLACE) == 0) break;
          ASSERT_EQ(errno, EEXIST);
        }
      }
      ::close(fd);
      ASSERT_EQ(::unlinkat(top, name.c_str(), AT_REMOVEDIR), 0);
    }
  }
  ::close(top);
  ASSERT_EQ(::rmdir(root.c_str()), 0);
}

class DeepNames : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zindrel-deep-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    source_ = root_ + "/deep.zip";
    std::ofstream(source_, std::ios::binary) << kSourceBytes;
  }
  void TearDown() override { RemoveTree(root_); }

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

  // Walk down one level at a time: a path this long is beyond PATH_MAX.
  int fd = ::open((dest + "/deep.zip").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  ASSERT_NE(fd, -1);
  int levels = 0;
  for (;;) {
    const std::vector<std::string> inside = Entries(fd);
    ASSERT_EQ(inside.size(), 1u) << "at level " << levels;
    if (inside[0] != "a") {
      EXPECT_EQ(inside[0], "a.Bin");
      break;
    }
    const int next = ::openat(fd, "a", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_NE(next, -1) << "at level " << levels;
    ::close(fd);
    fd = next;
    ++levels;
  }
  struct stat st {};
  EXPECT_EQ(::fstatat(fd, "a.Bin", &st, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 10);
  ::close(fd);
  EXPECT_EQ(levels, 32766);
}

}  // namespace
}  // namespace zindrel
