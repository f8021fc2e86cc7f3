// Which files a folder stands for: taken by what they begin or end with,
// not by their names; links, loops and special files never followed into
// or opened unasked; the order the same from run to run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/FolderWalk.h"
#include "support/ZipWriter.h"

namespace zindrel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

Bytes Zip() { return test::SimpleArchive({{"word/document.xml", "<w/>"}}).bytes(); }

// A self-extractor: a program first, the archive after it.
Bytes SelfExtractor() {
  Bytes b(3000, 0x90);
  b[0] = 'M';
  b[1] = 'Z';
  const Bytes zip = Zip();
  b.insert(b.end(), zip.begin(), zip.end());
  return b;
}

class FolderWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "b" / "deeper");
    dir_.Write("z.zip", Zip());
    dir_.Write("a-renamed.bin", Zip());
    dir_.Write("notes.txt", test::BytesOf("not an archive"));
    dir_.Write("setup.exe", SelfExtractor());
    dir_.Write("b/report.docx", Zip());
    dir_.Write("b/deeper/sheet.xlsx", Zip());
    dir_.Write("b/empty.txt", {});
    fs::create_directory_symlink("..", root() / "b" / "up");  // a loop when followed
    fs::create_symlink("z.zip", root() / "link.zip");
    ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
  }
  fs::path root() const { return dir_.path(); }
  std::string P(const std::string& rel) const { return (root() / rel).string(); }

  std::vector<std::string> Notes(const WalkResult& r, WalkSkip why) const {
    std::vector<std::string> out;
    for (const WalkNote& n : r.skipped) {
      if (n.why == why) out.push_back(n.path);
    }
    return out;
  }

  test::TempDir dir_;
};

TEST_F(FolderWalkTest, FolderAloneTakesItsOwnZipFilesSorted) {
  const WalkResult r = CollectArchives({root().string()}, {});
  EXPECT_EQ(r.files, (std::vector<std::string>{P("a-renamed.bin"), P("setup.exe"), P("z.zip")}));
  EXPECT_EQ(Notes(r, WalkSkip::SubFolder), std::vector<std::string>{P("b")});
  EXPECT_EQ(Notes(r, WalkSkip::Link), std::vector<std::string>{P("link.zip")});
  EXPECT_EQ(Notes(r, WalkSkip::Special), std::vector<std::string>{P("pipe")});
  EXPECT_EQ(r.notZip, 1u);
  EXPECT_EQ(r.notZipFirst, std::vector<std::string>{P("notes.txt")});
}

TEST_F(FolderWalkTest, RecursiveWalksTheTreeWithoutFollowingLinks) {
  const WalkResult r = CollectArchives({root().string()}, {.recursive = true});
  EXPECT_EQ(r.files, (std::vector<std::string>{P("a-renamed.bin"), P("b/deeper/sheet.xlsx"), P("b/report.docx"),
                                               P("setup.exe"), P("z.zip")}));
  EXPECT_EQ(Notes(r, WalkSkip::Link), (std::vector<std::string>{P("b/up"), P("link.zip")}));
  EXPECT_EQ(r.notZip, 2u);
  EXPECT_EQ(r.notZipFirst, (std::vector<std::string>{P("b/empty.txt"), P("notes.txt")}));
}

TEST_F(FolderWalkTest, FollowingLinksMeetsTheLoopOnceAndStops) {
  const WalkResult r = CollectArchives({root().string()}, {.recursive = true, .follow = true});
  EXPECT_EQ(r.files, (std::vector<std::string>{P("a-renamed.bin"), P("b/deeper/sheet.xlsx"), P("b/report.docx"),
                                               P("link.zip"), P("setup.exe"), P("z.zip")}));
  EXPECT_EQ(Notes(r, WalkSkip::Loop), std::vector<std::string>{P("b/up")});
}

TEST_F(FolderWalkTest, PathsGivenByNameAreTakenAsTheyAreInTheirOrder) {
  // Named files are the user's choice: the run says what each one is.
  const WalkResult r = CollectArchives({P("notes.txt"), P("missing.zip"), P("b"), P("pipe")}, {});
  EXPECT_EQ(r.files, (std::vector<std::string>{P("notes.txt"), P("missing.zip"), P("b/report.docx"), P("pipe")}));
  EXPECT_EQ(Notes(r, WalkSkip::SubFolder), std::vector<std::string>{P("b/deeper")});
}

// The stop is asked before each path given and each entry met, and once it
// says stop, the walk ends without asking again and says its list is partial.
TEST_F(FolderWalkTest, AStopEndsTheWalkAtTheNextEntry) {
  struct Case {
    int stopAt;  // the ask that answers stop; 0: never
    bool stopped;
    std::size_t mostFiles;
  };
  for (const Case c : {Case{0, false, 5}, Case{1, true, 0}, Case{3, true, 1}}) {
    SCOPED_TRACE(c.stopAt);
    int asks = 0;
    WalkOptions options{.recursive = true};
    options.stop = [&] { return ++asks == c.stopAt; };
    const WalkResult r = CollectArchives({root().string()}, options);
    EXPECT_EQ(r.stopped, c.stopped);
    EXPECT_LE(r.files.size(), c.mostFiles);
    if (c.stopped) {
      EXPECT_EQ(asks, c.stopAt);
    } else {
      EXPECT_EQ(r.files.size(), 5u);
    }
  }
}

}  // namespace
}  // namespace zindrel
