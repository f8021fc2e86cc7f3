// Any bytes as an archive on disk, scanned and then extracted line by line
// through the real writer, into a destination where a symbolic link may
// wait to lead records out of it.
//
// Input layout: byte 0 chooses what is planted in the fresh destination
// S/out-N before extracting (its value modulo 3):
//   0  nothing;
//   1  S/out-N/src.zip, the base folder, as a link to S/outside;
//   2  a real folder S/out-N/src.zip holding a link word -> S/outside;
// the rest is the file S/src.zip. S is a folder of this process's own, made
// with mkdtemp under $TMPDIR.
//
// What must hold after the run:
//   - the scan through the file on disk lists what a scan of the same bytes
//     in memory lists;
//   - a line is refused exactly when a piece of its name as the list shows
//     it (decoded, up to a zero byte, cut at '/' and '\\') is ".."; a written
//     line's file holds exactly its record, a line whose copy failed leaves
//     an empty file;
//   - S/outside is still empty, and S holds nothing but src.zip, outside and
//     out-N;
//   - under out-N: no link but the planted one; every folder lies on the way
//     to some line's output (or is that output, whose file then could not be
//     made); every regular file is the output of some line and ends in
//     ".Bin"; every name made is UTF-8, as the list's names are.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "analysis/ByteSource.h"
#include "analysis/ScanRun.h"
#include "analysis/TextDecode.h"
#include "analysis/ZipRecords.h"
#include "extraction/Extractor.h"
#include "fuzz/FuzzCheck.h"
#include "platform/DiskFileSystem.h"
#include "platform/FileBytes.h"
#include "platform/TextCodec.h"

namespace {

using namespace zindrel;
namespace fs = std::filesystem;

constexpr std::size_t kMaxInput = 1u << 20;

class Sandbox {
 public:
  Sandbox() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zindrel-fuzz-XXXXXX";
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    root = pattern;
    source = root + "/src.zip";
    outside = root + "/outside";
    FUZZ_CHECK(::mkdir(outside.c_str(), 0755) == 0);
  }
  ~Sandbox() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  std::string root, source, outside;
};

Sandbox& Box() {
  static Sandbox box;
  return box;
}

void WriteWhole(const std::string& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  FUZZ_CHECK(fd != -1);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    FUZZ_CHECK(n > 0);
    done += static_cast<std::size_t>(n);
  }
  FUZZ_CHECK(::close(fd) == 0);
}

// Names below out-N can run to thousands of levels, far past what a path
// handed to the system may hold, so everything below it is reached one
// level at a time from an open folder, never through a link.

// The folder `pieces` below the open folder `at`; -1 when some level is not
// a real folder. Closes nothing it was given.
int OpenFolder(int at, const std::vector<std::string>& pieces) {
  int fd = ::dup(at);
  FUZZ_CHECK(fd != -1);
  for (const std::string& piece : pieces) {
    const int next = ::openat(fd, piece.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    if (next == -1) return -1;
    fd = next;
  }
  return fd;
}

// The bytes of the regular file `pieces` below the open folder `at`;
// nullopt when there is none.
std::optional<std::vector<std::uint8_t>> ReadRegular(int at, std::vector<std::string> pieces) {
  if (pieces.empty()) return std::nullopt;
  const std::string name = std::move(pieces.back());
  pieces.pop_back();
  const int dir = OpenFolder(at, pieces);
  if (dir == -1) return std::nullopt;
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  ::close(dir);
  if (fd == -1) return std::nullopt;
  struct stat st {};
  FUZZ_CHECK(::fstat(fd, &st) == 0);
  std::optional<std::vector<std::uint8_t>> out;
  if (S_ISREG(st.st_mode)) {
    out.emplace(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < out->size()) {
      const ssize_t n = ::read(fd, out->data() + done, out->size() - done);
      FUZZ_CHECK(n > 0);
      done += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  return out;
}

// Calls visit(path below root, lstat of it) for everything under root,
// depth first. Holds one folder open at a time whatever the depth: it goes
// down by name and back up by "..", which in a tree of real folders that
// nobody else touches is the folder it came from.
template <typename Visit>
void Walk(const std::string& root, Visit visit) {
  struct Level {
    std::vector<std::string> folders;  // still to go into
    std::size_t pathLength;            // of this level's own path
  };
  std::string path;
  const auto list = [&](int fd) {
    Level level{{}, path.size()};
    DIR* dir = ::fdopendir(::dup(fd));
    FUZZ_CHECK(dir != nullptr);
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      path.resize(level.pathLength);
      if (!path.empty()) path.push_back('/');
      path += name;
      struct stat st {};
      FUZZ_CHECK(::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0);
      visit(path, st);
      if (S_ISDIR(st.st_mode)) level.folders.emplace_back(name);
    }
    ::closedir(dir);
    return level;
  };

  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  FUZZ_CHECK(fd != -1);
  std::vector<Level> stack;
  stack.push_back(list(fd));
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.folders.empty()) {
      stack.pop_back();
      if (stack.empty()) break;
      const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      FUZZ_CHECK(up != -1);
      ::close(fd);
      fd = up;
      continue;
    }
    const std::string name = std::move(top.folders.back());
    top.folders.pop_back();
    path.resize(top.pathLength);
    if (!path.empty()) path.push_back('/');
    path += name;
    const int down = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    FUZZ_CHECK(down != -1);
    ::close(fd);
    fd = down;
    stack.push_back(list(fd));
  }
  ::close(fd);
}

// The names of a folder's entries, "." and ".." left out.
std::vector<std::string> Entries(int fd) {
  std::vector<std::string> names;
  DIR* dir = ::fdopendir(::dup(fd));
  FUZZ_CHECK(dir != nullptr);
  ::rewinddir(dir);  // the duplicate shares its offset with fd
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// Removes the tree at root, links as links, whatever its depth. Removing
// from the bottom up costs the kernel time that grows with the depth for
// every folder, so each folder's contents are first brought up to the top,
// and every removal happens one level down.
void RemoveTree(const std::string& root) {
  const int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  FUZZ_CHECK(top != -1);
  unsigned fresh = 0;
  for (std::vector<std::string> names = Entries(top); !names.empty(); names = Entries(top)) {
    for (const std::string& name : names) {
      struct stat st {};
      FUZZ_CHECK(::fstatat(top, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0);
      if (!S_ISDIR(st.st_mode)) {
        FUZZ_CHECK(::unlinkat(top, name.c_str(), 0) == 0);
        continue;
      }
      const int fd = ::openat(top, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      FUZZ_CHECK(fd != -1);
      for (const std::string& inner : Entries(fd)) {
        for (;;) {
          const std::string to = "~" + std::to_string(++fresh);
          if (::renameat2(fd, inner.c_str(), top, to.c_str(), RENAME_NOREPLACE) == 0) break;
          FUZZ_CHECK(errno == EEXIST);
        }
      }
      ::close(fd);
      FUZZ_CHECK(::unlinkat(top, name.c_str(), AT_REMOVEDIR) == 0);
    }
  }
  ::close(top);
  FUZZ_CHECK(::rmdir(root.c_str()) == 0);
}

struct Listing {
  std::vector<SummaryLine> memo;
  std::vector<ResultRow> rows;
  std::vector<FileOutcome> outcomes;
};

class ListingSink final : public ScanSink {
 public:
  explicit ListingSink(Listing& out) : out_(out) {}
  void SetFileRange(std::uint64_t) override {}
  void SetFilePosition(std::uint64_t) override {}
  void SetRecordRange(std::uint64_t) override {}
  void SetRecordPosition(std::uint64_t) override {}
  void FileStarted(std::size_t, const std::string&) override {}
  void MemoLine(const SummaryLine& line) override { out_.memo.push_back(line); }
  void AddRow(ResultRow&& row) override { out_.rows.push_back(std::move(row)); }
  void ShowError(const ScanError&) override {}
  void FileFinished(std::size_t, FileOutcome) override {}

 private:
  Listing& out_;
};

class MemoryOpener final : public FileOpener {
 public:
  explicit MemoryOpener(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  OpenResult Open(const std::string&) override {
    OpenResult r;
    r.bytes = std::make_unique<MemoryByteSource>(bytes_);
    return r;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

Listing Scan(FileOpener& opener, const std::string& path) {
  Listing listing;
  ListingSink sink(listing);
  listing.outcomes = RunScan({path}, opener, sink);
  return listing;
}

bool HasParentPiece(const std::string& name) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (name.compare(begin, i - begin, "..") == 0) return true;
      begin = i + 1;
    }
  }
  return false;
}

std::vector<std::string> PiecesBelow(const ExtractionPlan& plan, const std::string& text) {
  return NativePieces(NativeBelow(plan, text.size()));
}

bool IsUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint c = Utf8At(p + i, text.size() - i);
    if (c.cp == kNoCharacter) return false;
    i += c.length;
  }
  return true;
}

std::string Joined(const std::vector<std::string>& pieces) {
  std::string joined;
  for (const std::string& piece : pieces) {
    if (!joined.empty()) joined.push_back('/');
    joined += piece;
  }
  return joined;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  Sandbox& box = Box();
  static unsigned runs = 0;
  const std::string dest = box.root + "/out-" + std::to_string(++runs);
  const int plant = data[0] % 3;
  const std::span<const std::uint8_t> archive(data + 1, size - 1);

  WriteWhole(box.source, archive);
  FUZZ_CHECK(::mkdir(dest.c_str(), 0755) == 0);
  std::string planted;
  if (plant == 1) {
    planted = "src.zip";
    FUZZ_CHECK(::symlink(box.outside.c_str(), (dest + "/src.zip").c_str()) == 0);
  } else if (plant == 2) {
    planted = "src.zip/word";
    FUZZ_CHECK(::mkdir((dest + "/src.zip").c_str(), 0755) == 0);
    FUZZ_CHECK(::symlink(box.outside.c_str(), (dest + "/src.zip/word").c_str()) == 0);
  }

  DiskFileOpener diskOpener;
  const Listing listing = Scan(diskOpener, box.source);
  MemoryOpener memoryOpener(archive);
  const Listing expected = Scan(memoryOpener, box.source);
  FUZZ_CHECK(listing.outcomes == expected.outcomes);
  FUZZ_CHECK(listing.memo == expected.memo);
  FUZZ_CHECK(listing.rows == expected.rows);

  // Every line's output path below out-N.
  std::set<std::string> outputs;
  const int destFd = ::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  FUZZ_CHECK(destFd != -1);
  {
    DiskFileSystem disk;
    Extractor extractor(disk, dest);
    for (const ResultRow& row : listing.rows) {
      const LineOutcome line = extractor.Extract(row, box.source, {}, [](std::uint64_t) { return true; });
      const bool refused = HasParentPiece(NameForDisplay(row.name(), (row.flags() & kFlagUtf8) != 0));
      FUZZ_CHECK((line.status == LineStatus::Refused) == refused);
      if (refused) continue;
      // Lines come from a scan of a file that is there: numbers parse, the
      // range is sound, the source opens, nobody stops the run.
      FUZZ_CHECK(line.status == LineStatus::Written || line.status == LineStatus::CannotCreate ||
                 line.status == LineStatus::CopyFailed);

      const ExtractionPlan& plan = line.plan;
      // Every folder a plan names is a run of its output's first pieces, so
      // the outputs alone tell which folders may exist; kept that way, the
      // check stays linear in a name's depth.
      std::vector<std::string> pieces = PiecesBelow(plan, plan.OutputPath);
      const std::string output = Joined(pieces);
      outputs.insert(output);

      const std::optional<std::vector<std::uint8_t>> got = ReadRegular(destFd, std::move(pieces));
      if (line.status == LineStatus::Written) {
        FUZZ_CHECK(got.has_value());
        FUZZ_CHECK(plan.Start <= archive.size() && plan.ByteCount <= archive.size() - plan.Start);
        FUZZ_CHECK(got->size() == plan.ByteCount);
        FUZZ_CHECK(std::equal(got->begin(), got->end(), archive.begin() + static_cast<std::ptrdiff_t>(plan.Start)));
      } else if (line.status == LineStatus::CopyFailed) {
        FUZZ_CHECK(got.has_value() && got->empty());
      }
    }
  }

  FUZZ_CHECK(fs::is_empty(box.outside));
  for (const fs::directory_entry& e : fs::directory_iterator(box.root)) {
    const std::string name = e.path().filename().string();
    FUZZ_CHECK(name == "src.zip" || name == "outside" || e.path().string() == dest);
  }
  ::close(destFd);
  Walk(dest, [&](const std::string& below, const struct stat& st) {
    FUZZ_CHECK(IsUtf8(below));
    if (S_ISLNK(st.st_mode)) {
      FUZZ_CHECK(below == planted);
    } else if (S_ISDIR(st.st_mode)) {
      if (plant == 2 && below == "src.zip") return;
      // An output's own path (its file then cannot be made), or the first
      // pieces of one: outputs under below/ sort together from below + "/".
      const std::string prefix = below + "/";
      const auto next = outputs.lower_bound(prefix);
      FUZZ_CHECK(outputs.count(below) != 0 || (next != outputs.end() && next->starts_with(prefix)));
    } else {
      FUZZ_CHECK(S_ISREG(st.st_mode));
      FUZZ_CHECK(outputs.count(below) != 0);
      FUZZ_CHECK(below.ends_with(".Bin"));
    }
  });
  RemoveTree(dest);
  return 0;
}
