// Extraction on the real file system, in a temporary folder: bytes equal to
// the source's, links in the destination never followed, locks honoured,
// the source never written. After each test the folder around the
// destination is walked to prove nothing landed outside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "extraction/RecordWriter.h"
#include "platform/DiskFileSystem.h"
#include "support/ZipWriter.h"
#include "tests/extraction/DiskTree.h"

namespace zindrel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::TempDir;

// The size comes from the file system first and the buffer is filled in one read. An empty file
// gives an empty vector, and a missing one makes fs::file_size throw, which fails the test.
Bytes ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  Bytes b(fs::file_size(p));
  f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return b;
}

// Multiplying by 13 alone repeats every 256 bytes, so i / 509 adds a slow drift that tells most
// distant ranges apart. Bytes 0 and 256 are both 0, but byte 512 is 6656 + 1, cut to 1.
Bytes Counting(std::size_t n) {
  Bytes v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 13 + i / 509);
  return v;
}

// Every path under root, links not followed, relative to root.
std::set<std::string> Walk(const fs::path& root) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    out.insert(fs::relative(it->path(), root).string());
  }
  return out;
}

// Each test gets a fresh source in "in", a destination "out", and a folder "elsewhere" that stands
// for everything an extraction must not reach. Plan and Write are separate steps, so a test can
// change the disk or the source between them.
class DiskExtraction : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "in");
    fs::create_directories(dir.path() / "out");
    fs::create_directories(dir.path() / "elsewhere");
    source = (dir.path() / "in" / "b.docx").string();
    bytes = Counting(64 * 1024);
    dir.Write("in/b.docx", bytes);
  }

  // Takes a start and a count, while PlanExtraction takes an inclusive last offset as text: 700
  // and 74 become "700" and "773". count must be at least 1, since 0 at start 0 would wrap to the
  // largest 64-bit number.
  ExtractionPlan Plan(std::string_view name, std::uint64_t start, std::uint64_t count,
                      const std::string& from = {}) {
    const PlanResult r = PlanExtraction("504B0304", std::to_string(start), std::to_string(start + count - 1),
                                        name, from.empty() ? source : from, out().string());
    EXPECT_EQ(r.status, PlanStatus::Planned);
    return r.plan;
  }

  // `from` must name the same source that the plan was made for. The callback returns true each
  // time, so a write made through here is not stopped part way.
  WriteOutcome Write(const ExtractionPlan& plan, const std::string& from = {}) {
    std::unique_ptr<SourceFile> src;
    EXPECT_FALSE(disk.OpenSource(from.empty() ? source : from, src));
    auto dest = disk.OpenDestination(out().string());
    return WritePlan(*dest, plan, *src, [](std::uint64_t) { return true; });
  }

  fs::path out() const { return dir.path() / "out"; }

  TempDir dir;
  DiskFileSystem disk;
  std::string source;
  Bytes bytes;
};

TEST_F(DiskExtraction, WritesTheRangeAndRewritesAnExistingFile) {
  ASSERT_EQ(Write(Plan("word/_rels/document.xml.rels", 700, 74)).status, WriteStatus::Written);
  // The record's place is the destination, then a folder named after the source file, then the
  // entry name with ".Bin" added.
  const fs::path file = out() / "b.docx" / "word" / "_rels" / "document.xml.rels.Bin";
  EXPECT_EQ(ReadAll(file), Bytes(bytes.begin() + 700, bytes.begin() + 774));

  // Longer content first: the rewrite must not leave its tail behind.
  std::ofstream(file, std::ios::binary) << std::string(5000, 'x');
  ASSERT_EQ(Write(Plan("word/_rels/document.xml.rels", 10, 5)).status, WriteStatus::Written);
  // Five bytes replace 5000, so a write without truncation would leave 4995 of the old ones and
  // fail this comparison.
  EXPECT_EQ(ReadAll(file), Bytes(bytes.begin() + 10, bytes.begin() + 15));
  EXPECT_EQ(Walk(dir.path() / "elsewhere"), std::set<std::string>{});
}

TEST_F(DiskExtraction, LinksInTheDestinationTreeAreNeverFollowed) {
  const fs::path elsewhere = dir.path() / "elsewhere";
  std::ofstream(elsewhere / "victim.xml.Bin") << "keep";
  fs::create_directories(out() / "b.docx");
  fs::create_directory_symlink(elsewhere, out() / "b.docx" / "word");  // a folder level
  fs::create_symlink(elsewhere / "victim.xml.Bin", out() / "b.docx" / "victim.xml.Bin");  // the file itself

  // Two depths are tried: here the link is the file's direct parent, and in the next line a
  // further folder "sub" would have to be made through it.
  EXPECT_EQ(Write(Plan("word/document.xml", 0, 10)).status, WriteStatus::CannotCreate);
  EXPECT_EQ(Write(Plan("word/sub/document.xml", 0, 10)).status, WriteStatus::CannotCreate);
  EXPECT_EQ(Write(Plan("victim.xml", 0, 10)).status, WriteStatus::CannotCreate);
  EXPECT_EQ(ReadAll(elsewhere / "victim.xml.Bin"), test::BytesOf("keep"));
  // The listing also catches an empty file or folder made through the link, which the check of the
  // contents would miss.
  EXPECT_EQ(Walk(elsewhere), std::set<std::string>{"victim.xml.Bin"});

  // The base folder itself as a link.
  fs::remove_all(out() / "b.docx");
  // remove_all deleted the links and not their targets, so victim.xml.Bin is still there to be
  // checked below.
  fs::create_directory_symlink(elsewhere, out() / "b.docx");
  EXPECT_EQ(Write(Plan("x.xml", 0, 10)).status, WriteStatus::CannotCreate);
  EXPECT_EQ(Walk(elsewhere), std::set<std::string>{"victim.xml.Bin"});
}

TEST_F(DiskExtraction, AFileAnotherExtractionHoldsIsNotTouched) {
  fs::create_directories(out() / "b.docx");
  const fs::path file = out() / "b.docx" / "held.xml.Bin";
  std::ofstream(file) << "held by another run";
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_NE(fd, -1);
  // flock ties the lock to this open of the file, not to the process, so a second open in the same
  // test meets it just as another run would.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const WriteOutcome held = Write(Plan("held.xml", 0, 10));
  EXPECT_EQ(held.status, WriteStatus::CannotCreate);
  EXPECT_EQ(held.error, FileError::InUse);
  // The lock is advisory and does not hinder this read. Unchanged text shows that the file was not
  // truncated before the lock was tried.
  EXPECT_EQ(ReadAll(file), test::BytesOf("held by another run"));
  ::close(fd);
  EXPECT_EQ(Write(Plan("held.xml", 0, 10)).status, WriteStatus::Written);
}

TEST_F(DiskExtraction, TheSourceItselfIsNeverTheOutput) {
  // The destination tree holds the source under the very name a record of
  // it is given: out/s.Bin/s.Bin.
  fs::create_directories(out() / "s.Bin");
  const std::string inside = (out() / "s.Bin" / "s.Bin").string();
  dir.Write("out/s.Bin/s.Bin", bytes);
  // Source "s.Bin" gives the folder and entry "s" gives the file, so the output path is the
  // source. Truncating it before noticing would destroy the bytes compared below.
  const WriteOutcome r = Write(Plan("s", 0, 100, inside), inside);
  EXPECT_EQ(r.status, WriteStatus::CannotCreate);
  EXPECT_EQ(r.error, FileError::IsTheSource);
  EXPECT_EQ(ReadAll(inside), bytes);
}

TEST_F(DiskExtraction, SomethingOtherThanAFileInTheWayFailsAtOnce) {
  fs::create_directories(out() / "b.docx" / "dir.xml.Bin");
  // Opening a FIFO in blocking mode waits for the other end, and no one opens it here.
  ASSERT_EQ(::mkfifo((out() / "b.docx" / "fifo.xml.Bin").c_str(), 0600), 0);
  std::ofstream(out() / "b.docx" / "word") << "a file where a folder goes";
  EXPECT_EQ(Write(Plan("dir.xml", 0, 10)).status, WriteStatus::CannotCreate);
  EXPECT_EQ(Write(Plan("fifo.xml", 0, 10)).status, WriteStatus::CannotCreate);  // and does not hang
  EXPECT_EQ(Write(Plan("word/x.xml", 0, 10)).status, WriteStatus::CannotCreate);
}

TEST_F(DiskExtraction, ShrunkSourceLeavesAnEmptyFileAndAStopRemovesIt) {
  ASSERT_EQ(::truncate(source.c_str(), 1000), 0);
  // The range is 990 to 1009 and the source now ends at 1000. Planning still succeeds, so the
  // shortfall shows up only when writing, and the ten bytes that do exist are not kept.
  EXPECT_EQ(Write(Plan("late.xml", 990, 20)).status, WriteStatus::RangeBeyondEnd);
  EXPECT_EQ(fs::file_size(out() / "b.docx" / "late.xml.Bin"), 0u);

  // Data, a hole, data: the copy takes at least two pieces, so there is a
  // moment between them to stop at.
  const std::string big = (dir.path() / "in" / "big.bin").string();
  {
    // The inner block closes the stream, so all the data is in the file before it is opened as a
    // source.
    std::ofstream f(big, std::ios::binary);
    const Bytes piece = Counting(1u << 20);
    f.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    // Leaves a hole from 1 MiB to 11 MiB in a file of 12 MiB.
    f.seekp(11u << 20);
    f.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
  }
  std::unique_ptr<SourceFile> src;
  ASSERT_FALSE(disk.OpenSource(big, src));
  auto dest = disk.OpenDestination(out().string());
  int calls = 0;
  // The callback agrees on its first call and refuses on the second, which ends the copy between
  // pieces.
  const WriteOutcome r = WritePlan(*dest, Plan("big.xml", 0, 12u << 20, big), *src,
                                   [&](std::uint64_t) { return ++calls < 2; });
  EXPECT_EQ(r.status, WriteStatus::Stopped);
  EXPECT_FALSE(fs::exists(out() / "big.bin" / "big.xml.Bin"));
  // A stop takes away the unfinished file but leaves the folder made for it.
  EXPECT_TRUE(fs::is_directory(out() / "big.bin"));
}

// A destination with room for 64 KiB: a record of a few hundred KiB fails
// with "no space" and is left empty, which gives the room back, so a smaller
// record after it is still written.
TEST_F(DiskExtraction, AFullDiskLeavesTheRecordEmptyAndTheNextOneIsWritten) {
  const fs::path full = dir.path() / "full";
  // Being a local, the mount goes away before the fixture's folder that contains it is removed.
  test::TmpfsMount mount(full, "size=64k");
  if (!mount.mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << mount.error()
                 << "); RecordWriterTest covers a full disk on the fake file system";
  }
  const std::string big = dir.Write("in/big.bin", Counting(512u << 10));
  const auto plan = [&](std::string_view name, std::uint64_t start, std::uint64_t count) {
    const PlanResult r = PlanExtraction("504B0304", std::to_string(start), std::to_string(start + count - 1), name,
                                        big, full.string());
    EXPECT_EQ(r.status, PlanStatus::Planned);
    return r.plan;
  };
  std::unique_ptr<SourceFile> src;
  ASSERT_FALSE(disk.OpenSource(big, src));
  auto dest = disk.OpenDestination(full.string());
  const auto goOn = [](std::uint64_t) { return true; };

  const WriteOutcome tooBig = WritePlan(*dest, plan("word/media/big.png", 1000, 300u << 10), *src, goOn);
  EXPECT_EQ(tooBig.status, WriteStatus::WriteFailed);
  EXPECT_EQ(tooBig.error, std::errc::no_space_on_device) << tooBig.error.message();
  EXPECT_EQ(fs::file_size(full / "big.bin/word/media/big.png.Bin"), 0u);

  // 20 KiB fits into 64 KiB only if the failed record gave its room back.
  const WriteOutcome next = WritePlan(*dest, plan("word/document.xml", 7, 20u << 10), *src, goOn);
  EXPECT_EQ(next.status, WriteStatus::Written);
  const Bytes all = ReadAll(big);
  EXPECT_EQ(ReadAll(full / "big.bin/word/document.xml.Bin"), Bytes(all.begin() + 7, all.begin() + 7 + (20 << 10)));
}

TEST_F(DiskExtraction, SparseSourcesStaySparseAndReadBackTheSame) {
  const fs::path sparse = dir.path() / "in" / "sparse.bin";
  {
    std::ofstream f(sparse, std::ios::binary);
    f.seekp(10u << 20);
    f << "data in the middle";
    // Writing one byte at the last offset sets the size to exactly 24 MiB, with holes on both
    // sides of the text at 10 MiB.
    f.seekp((24u << 20) - 1);
    f << 'z';
  }
  // Starts inside the first hole and runs to the end, 23 MiB in all.
  const ExtractionPlan plan = Plan("s.xml", 1u << 20, (24u << 20) - (1u << 20), sparse.string());
  ASSERT_EQ(Write(plan, sparse.string()).status, WriteStatus::Written);
  const fs::path written = out() / "sparse.bin" / "s.xml.Bin";
  const Bytes all = ReadAll(sparse);
  EXPECT_EQ(ReadAll(written), Bytes(all.begin() + (1u << 20), all.end()));
  struct stat st {};
  ASSERT_EQ(::stat(written.c_str(), &st), 0);
  // st_blocks counts units of 512 bytes. Written out in full, 23 MiB would take 47104 of them, and
  // the limit of 4 MiB allows fewer than 8192.
  EXPECT_LT(st.st_blocks * 512, 4u << 20) << "the holes were written out";
}

}  // namespace
}  // namespace zindrel
