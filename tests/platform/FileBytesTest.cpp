// Opening real files as byte sources: what is not a regular file, files that
// change underneath an open source, and files larger than 4 GiB.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <random>

#include "analysis/EndRecord.h"
#include "analysis/RowBuilders.h"
#include "analysis/ScanRun.h"
#include "platform/DiskFileSystem.h"
#include "platform/FileBytes.h"
#include "support/ScanResults.h"
#include "support/ZipWriter.h"

namespace zindrel {
namespace {

using test::Bytes;
using test::CollectingSink;

Bytes RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(gen());
  return b;
}

Bytes ReadRange(const ByteSource& src, std::uint64_t offset, std::size_t n) {
  Bytes out(n);
  out.resize(src.ReadAt(offset, out));
  return out;
}

TEST(OpenFileBytes, RegularFileReadsExactlyItsBytes) {
  // Larger than all cached blocks together, so blocks are dropped and read again.
  const Bytes content = RandomBytes(700 * 1024 + 123, 1);
  test::TempDir dir;
  const std::string path = dir.Write("random.bin", content);
  const OpenResult opened = OpenFileBytes(path);
  ASSERT_TRUE(opened.bytes) << opened.reason;
  const ByteSource& src = *opened.bytes;
  ASSERT_EQ(src.Size(), content.size());

  EXPECT_EQ(ReadRange(src, 0, content.size()), content);
  // Reads of many sizes at many places, most of them across block seams,
  // in an order that defeats the cache.
  std::mt19937 gen(2);
  for (int i = 0; i < 300; ++i) {
    const std::size_t n = gen() % 140000;
    const std::uint64_t off = gen() % content.size();
    const std::size_t expect = std::min<std::uint64_t>(n, content.size() - off);
    const Bytes got = ReadRange(src, off, n);
    ASSERT_EQ(got.size(), expect) << "at " << off;
    ASSERT_TRUE(std::equal(got.begin(), got.end(), content.begin() + static_cast<std::ptrdiff_t>(off)))
        << "at " << off << " for " << n;
  }
  EXPECT_TRUE(ReadRange(src, content.size(), 10).empty());
  EXPECT_TRUE(ReadRange(src, UINT64_MAX, 10).empty());
}

// A FileOpener that hands out a source opened earlier, so a test can change
// the file between opening and reading.
class OpenedOpener final : public FileOpener {
 public:
  explicit OpenedOpener(std::unique_ptr<ByteSource> src) : src_(std::move(src)) {}
  OpenResult Open(const std::string&) override { return {std::move(src_), "", {}}; }

 private:
  std::unique_ptr<ByteSource> src_;
};

// Anything but a regular file fails at once, for the scan and as the source
// of an extraction alike; a FIFO without a writer must not block the open,
// nor a device that never ends keep it reading. A scan over such files
// ends each as load-failed and goes on with the next.
TEST(OpenFileBytes, NotARegularFileFailsAtOnce) {
  test::TempDir dir;
  const std::string fifo = (dir.path() / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = (dir.path() / "folder.zip").string();
  std::filesystem::create_directory(folder);
  const std::string good = dir.Write("good.zip", test::SimpleArchive({{"a.xml", "a"}}).bytes());

  const std::pair<const char*, std::string> kPaths[] = {
      {"folder", folder},
      {"FIFO", fifo},
      {"device", "/dev/null"},
      {"endless device", "/dev/zero"},
      {"missing", (dir.path() / "missing.zip").string()},
      {"empty path", ""},
  };
  // Runs open on a thread of its own; false when it did not return in time.
  const auto returnsAtOnce = [&](const std::function<void()>& open) {
    auto pending = std::async(std::launch::async, open);
    if (pending.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
    // Let a blocked open of the FIFO return before failing the test.
    const int unblock = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    pending.wait();
    if (unblock >= 0) ::close(unblock);
    return false;
  };
  std::vector<std::string> paths;
  for (const auto& [what, path] : kPaths) {
    SCOPED_TRACE(what);
    paths.push_back(path);
    OpenResult scanned;
    EXPECT_TRUE(returnsAtOnce([&, p = path] { scanned = OpenFileBytes(p); })) << "opening for the scan";
    EXPECT_EQ(scanned.bytes, nullptr);
    EXPECT_FALSE(scanned.reason.empty());

    DiskFileSystem disk;
    std::unique_ptr<SourceFile> source;
    std::error_code ec;
    EXPECT_TRUE(returnsAtOnce([&, p = path] { ec = disk.OpenSource(p, source); })) << "opening as a source";
    EXPECT_TRUE(ec);
    EXPECT_EQ(source, nullptr);
  }

  paths.push_back(good);
  CollectingSink sink;
  EXPECT_TRUE(returnsAtOnce([&] {
    DiskFileOpener opener;
    RunScan(paths, opener, sink);
  })) << "scanning";
  std::vector<FileOutcome> expected(paths.size() - 1, FileOutcome::LoadFailed);
  expected.push_back(FileOutcome::Ok);
  EXPECT_EQ(sink.outcomes, expected);
  EXPECT_EQ(sink.rows.size(), 2u);
}

// A file its reader may not read fails at once with "permission denied", for
// the scan and as an extraction's source. Root reads anything, so a child
// process drops to nobody first and reports through its exit status; a
// readable file beside it proves that the folders on the way let it through.
TEST(OpenFileBytes, UnreadableFileIsPermissionDenied) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to drop to another user in a child process";
  test::TempDir dir;
  const std::string locked = dir.Write("locked.zip", test::SimpleArchive({{"a.xml", "a"}}).bytes());
  const std::string readable = dir.Write("readable.zip", test::SimpleArchive({{"a.xml", "a"}}).bytes());
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  ASSERT_EQ(::chmod(readable.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);

  enum Exit { kAllAsExpected = 0, kCannotDrop, kScanNotDenied, kSourceNotDenied, kReadableRefused };
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    constexpr unsigned kNobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(kCannotDrop);
    const std::string denied = std::generic_category().message(EACCES);
    const OpenResult scanned = OpenFileBytes(locked);
    if (scanned.bytes != nullptr || scanned.reason != denied) ::_exit(kScanNotDenied);
    DiskFileSystem disk;
    std::unique_ptr<SourceFile> source;
    if (disk.OpenSource(locked, source) != std::errc::permission_denied || source) ::_exit(kSourceNotDenied);
    if (!OpenFileBytes(readable).bytes || disk.OpenSource(readable, source)) ::_exit(kReadableRefused);
    ::_exit(kAllAsExpected);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  switch (WEXITSTATUS(status)) {
    case kAllAsExpected: break;
    case kCannotDrop: GTEST_SKIP() << "could not drop to uid and gid 65534";
    case kScanNotDenied: ADD_FAILURE() << "OpenFileBytes did not fail with permission denied"; break;
    case kSourceNotDenied: ADD_FAILURE() << "DiskFileSystem::OpenSource did not fail with permission denied"; break;
    case kReadableRefused: ADD_FAILURE() << "the readable file could not be opened either"; break;
    default: ADD_FAILURE() << "unexpected exit status " << WEXITSTATUS(status);
  }
}

// An archive whose first entry holds a megabyte, so its local header and its
// central directory lie in different blocks of the file.
test::ZipWriter BigFirstEntryArchive() {
  const test::Bytes big = RandomBytes(1 << 20, 3);
  return test::SimpleArchive({{"big.bin", std::string(big.begin(), big.end())}, {"small.txt", "small"}});
}

TEST(OpenFileBytes, FileTruncatedAfterOpeningGivesShortReads) {
  test::TempDir dir;
  const test::ZipWriter w = BigFirstEntryArchive();
  const std::string path = dir.Write("shrinks.zip", w.bytes());
  OpenResult opened = OpenFileBytes(path);
  ASSERT_TRUE(opened.bytes);
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);

  const ByteSource& src = *opened.bytes;
  EXPECT_EQ(src.Size(), w.size());  // as it was when opened
  EXPECT_TRUE(ReadRange(src, 0, 100).empty());
  EXPECT_TRUE(ReadRange(src, w.centralAt(0), 46).empty());
  EXPECT_FALSE(FindEndRecord(src).has_value());
  EXPECT_EQ(BuildCentralRow(src, w.centralAt(0), 1).status, DecodeStatus::Unreadable);
  EXPECT_EQ(BuildLocalRow(src, 0).status, DecodeStatus::Unreadable);
}

// The file shrinks to 10 bytes after the end record was found: the central
// directory was already read, the first local header no longer can be.
TEST(OpenFileBytes, FileTruncatedDuringTheScanEndsAsUnreadable) {
  test::TempDir dir;
  const test::ZipWriter w = BigFirstEntryArchive();
  const std::string path = dir.Write("shrinks.zip", w.bytes());
  OpenResult opened = OpenFileBytes(path);
  ASSERT_TRUE(opened.bytes);
  OpenedOpener opener(std::move(opened.bytes));
  CollectingSink sink;
  sink.onFirstMemoLine = [&] { ASSERT_EQ(::truncate(path.c_str(), 10), 0); };

  RunScan({path}, opener, sink);
  EXPECT_EQ(sink.outcomes, std::vector<FileOutcome>{FileOutcome::LocalUnreadable});
  EXPECT_EQ(sink.errors, std::vector<std::string>{"解析PKRecord出错！"});
  ASSERT_EQ(sink.rows.size(), 1u);
  EXPECT_EQ(sink.rows[0].name(), "big.bin");
  EXPECT_EQ(sink.memo.size(), 11u);
}

TEST(OpenFileBytes, FileReplacedAfterOpeningStillReadsTheOldContent) {
  test::TempDir dir;
  const Bytes before = test::SimpleArchive({{"before.txt", "old"}}).bytes();
  const Bytes after = test::SimpleArchive({{"after-the-rename.txt", "new content"}}).bytes();
  const std::string path = dir.Write("doc.zip", before);
  OpenResult opened = OpenFileBytes(path);
  ASSERT_TRUE(opened.bytes);

  const std::string replacement = dir.Write("doc.zip.new", after);
  std::filesystem::rename(replacement, path);

  EXPECT_EQ(opened.bytes->Size(), before.size());
  EXPECT_EQ(ReadRange(*opened.bytes, 0, before.size() + 100), before);
  OpenResult reopened = OpenFileBytes(path);
  ASSERT_TRUE(reopened.bytes);
  EXPECT_EQ(ReadRange(*reopened.bytes, 0, after.size()), after);
}

// A sparse archive of 4.5 GiB: the end record at its very end, the central
// directory straddling 4 GiB, and a local row ending beyond 4 GiB. Every
// offset must come out in full, not as its low 32 bits.
TEST(OpenFileBytes, SparseArchiveLargerThanFourGigabytes) {
  constexpr std::uint64_t k4G = 1ull << 32;
  constexpr std::uint64_t kSize = k4G + (k4G / 8);  // 4.5 GiB
  constexpr std::uint64_t kLocal1 = 1000;
  constexpr std::uint64_t kLocal2 = k4G - 1296;
  constexpr std::uint64_t kCentral = k4G - 200;

  test::TempDir dir;
  const std::string path = (dir.path() / "huge.zip").string();
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  if (::ftruncate(fd, static_cast<off_t>(kSize)) != 0) {
    ::close(fd);
    GTEST_SKIP() << "this file system cannot hold a 4.5 GiB file";
  }
  auto put = [&](std::uint64_t at, const test::ZipWriter& w) {
    ASSERT_EQ(::pwrite(fd, w.bytes().data(), w.size(), static_cast<off_t>(at)),
              static_cast<ssize_t>(w.size()));
  };

  test::LocalHeader big;
  big.name = "big.bin";
  big.compressedSize = big.uncompressedSize = 0xFFFFFFFF;
  test::LocalHeader tail;
  tail.name = "tail.txt";
  tail.data = test::BytesOf("tail");
  test::ZipWriter l1, l2, central, end;
  l1.Local(big);
  l2.Local(tail);
  test::CentralHeader c1 = test::ZipWriter::CentralFor(big, kLocal1);
  c1.extra = Bytes(157, 0);  // so that the second header starts at 4 GiB + 10
  central.Central(c1);
  central.Central(test::ZipWriter::CentralFor(tail, static_cast<std::uint32_t>(kLocal2)));
  test::EndRecord r;
  r.totalEntries = r.entriesOnThisDisk = 2;
  r.centralOffset = static_cast<std::uint32_t>(kCentral);
  r.centralSize = static_cast<std::uint32_t>(central.size());
  end.End(r);
  put(kLocal1, l1);
  put(kLocal2, l2);
  put(kCentral, central);
  put(kSize - 22, end);
  ::close(fd);
  ASSERT_EQ(kCentral + central.centralAt(1), k4G + 10);

  OpenResult opened = OpenFileBytes(path);
  ASSERT_TRUE(opened.bytes) << opened.reason;
  EXPECT_EQ(opened.bytes->Size(), kSize);
  EXPECT_EQ(ReadRange(*opened.bytes, kSize - 22, 100), end.bytes());
  EXPECT_EQ(ReadRange(*opened.bytes, kCentral, central.size()), central.bytes());

  DiskFileOpener opener;
  CollectingSink sink;
  RunScan({path}, opener, sink);
  EXPECT_EQ(sink.outcomes, std::vector<FileOutcome>{FileOutcome::Ok});
  ASSERT_EQ(sink.memo.size(), 11u);
  EXPECT_EQ(sink.memo[2], "PK结束标示位于偏移:4831838186Byte");
  EXPECT_EQ(sink.memo[9], "目录区对第一张磁盘的偏移量:4294967096");

  std::vector<std::string> got;
  for (const ResultRow& row : sink.rows) {
    got.push_back(row.Caption() + " " + row.Cell(ResultRow::kStartCell) + " " +
                  row.Cell(ResultRow::kEndCell) + " " + row.name());
  }
  const std::vector<std::string> expected = {
      "1 4294967096 4294967305 big.bin",
      " 1000 4294968331 big.bin",  // 1000 + 30 + 7 + 4294967295 - 1
      "2 4294967306 4294967359 tail.txt",
      " 4294966000 4294966041 tail.txt",
  };
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace zindrel
