// An extraction file system in memory that fails where a test wants it to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "extraction/FileSystem.h"

namespace zindrel::test {

// Stands in for the disk while records are extracted, and fails on request. FakeFileSystem opens
// sources as copies and hands out destinations; a FakeDestination makes folders and files, and the
// FakeOutput it returns does the writing. Destinations and outputs share one FakeTree by
// reference, so the tree has to outlive them. A test sets the faults in the tree or the source
// before the run and reads folders, files and counters afterwards.
class FakeSource final : public SourceFile {
 public:
  explicit FakeSource(std::vector<std::uint8_t> bytes, std::string path = {})
      : bytes(std::move(bytes)), path(std::move(path)) {}

  // Sources are the same file when opened under the same path.
  bool SameFileAs(const SourceFile& other) const override {
    const auto* fake = dynamic_cast<const FakeSource*>(&other);
    return fake != nullptr && !path.empty() && fake->path == path;
  }

  std::error_code Size(std::uint64_t& size) override {
    size = bytes.size();
    return {};
  }
  std::error_code ReadAt(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& got) override {
    // Counted before the failure check, so a failed read counts too.
    ++reads;
    // What matters is where the read starts: one that begins earlier and reaches past the mark
    // still succeeds.
    if (failReadsFrom && offset >= *failReadsFrom) return std::make_error_code(std::errc::io_error);
    // A file that ends early while it is being read.
    const std::uint64_t end = std::min<std::uint64_t>(bytes.size(), endsAt.value_or(bytes.size()));
    got = offset >= end ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), end - offset));
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), got, out.begin());
    // Records the buffer offered, not the bytes got, because the tests bound the memory used for a
    // record.
    largestRead = std::max(largestRead, out.size());
    return {};
  }
  // The first offset from here on that holds data. With holes [2, 7) and [9, 12) in 12 bytes, 3
  // gives 7, 8 gives itself, and 10 gives UINT64_MAX because nothing but zeros follows. Holes that
  // touch must be listed as one, since the end of the first is returned without looking at the
  // next.
  std::uint64_t DataFrom(std::uint64_t offset) override {
    for (const auto& [from, to] : holes) {
      if (offset >= from && offset < to) return to >= bytes.size() ? UINT64_MAX : to;
    }
    return offset;
  }
  // Where the data at offset stops: with holes [2, 7) and [9, 12), 0 gives 2 and 7 gives 9. The
  // first match is the nearest because the holes are sorted.
  std::uint64_t DataEnd(std::uint64_t offset) override {
    for (const auto& [from, to] : holes) {
      if (from > offset) return from;
    }
    return bytes.size();
  }

  std::vector<std::uint8_t> bytes;
  std::string path;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> holes;  // [from, to), sorted; read as zeros
  std::optional<std::uint64_t> failReadsFrom;
  // Size() still reports all bytes, so a range check passes and the shortfall shows up in the
  // copy; shrinking bytes itself changes Size() as well.
  std::optional<std::uint64_t> endsAt;
  int reads = 0;
  std::size_t largestRead = 0;
};

struct FakeTree {
  std::set<std::string> folders;                              // "a/b", below the destination
  std::map<std::string, std::vector<std::uint8_t>> files;    // "a/b/x.Bin"
  std::set<std::string> failFolders;                          // MakeFolder fails for these
  std::set<std::string> failCreate;                           // CreateFile fails for these
  std::set<std::string> inUse;                                // held by another extraction
  std::size_t writeLimit = SIZE_MAX;                          // each write takes at most this much
  std::uint64_t diskSpace = UINT64_MAX;                       // bytes before ENOSPC
  bool kernelCopy = false;
  bool failTruncateAfterWrites = false;  // emptying fails once something was written
  int writes = 0;
  std::string sourceAlias;                                    // this output is the source itself
  int makeFolderCalls = 0;
  std::vector<std::string> removed;
  bool failRename = false;                                    // MoveTo is refused
  std::vector<std::pair<std::string, std::string>> renamed;  // from, to

  static std::string Join(std::span<const std::string> pieces) {
    std::string s;
    for (const std::string& p : pieces) s += (s.empty() ? "" : "/") + p;
    return s;
  }
  std::uint64_t Used() const {
    std::uint64_t n = 0;
    for (const auto& [name, bytes] : files) n += bytes.size();
    return n;
  }
};

class FakeOutput final : public OutputFile {
 public:
  FakeOutput(FakeTree& tree, std::string path) : tree_(tree), path_(std::move(path)) {}

  bool SameFileAs(const SourceFile&) const override { return path_ == tree_.sourceAlias; }
  // Growing a file here is not held against diskSpace, but the added zeros count in Used() from
  // then on.
  std::error_code SetLength(std::uint64_t length) override {
    if (tree_.failTruncateAfterWrites && tree_.writes > 0) return std::make_error_code(std::errc::io_error);
    Bytes().resize(static_cast<std::size_t>(length));
    return {};
  }
  // A write may be cut short without an error, by writeLimit or by the space left. With diskSpace
  // 10 and 8 bytes used, 5 bytes appended are cut to 5 - (8 + 5 - 10) = 2; the caller's next
  // append finds the disk full and fails. Overwriting needs no space.
  std::error_code WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes, std::size_t& written) override {
    ++tree_.writes;
    std::vector<std::uint8_t>& f = Bytes();
    std::size_t n = std::min(bytes.size(), tree_.writeLimit);
    const std::uint64_t used = tree_.Used();
    const std::uint64_t grows = offset + n > f.size() ? offset + n - f.size() : 0;
    if (grows > 0 && used + grows > tree_.diskSpace) {
      if (used >= tree_.diskSpace) return std::make_error_code(std::errc::no_space_on_device);
      n = static_cast<std::size_t>(n - (used + grows - tree_.diskSpace));
    }
    if (f.size() < offset + n) f.resize(static_cast<std::size_t>(offset + n));
    std::copy_n(bytes.begin(), n, f.begin() + static_cast<std::ptrdiff_t>(offset));
    written = n;
    return {};
  }
  std::error_code CopyFrom(SourceFile& source, std::uint64_t from, std::uint64_t to, std::uint64_t length,
                           std::uint64_t& copied) override {
    if (!tree_.kernelCopy) return OutputFile::CopyFrom(source, from, to, length, copied);
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(length));
    std::size_t got = 0;
    if (std::error_code ec = source.ReadAt(from, piece, got)) return ec;
    std::size_t written = 0;
    if (got != 0) {
      // Goes through WriteAt, so that writeLimit, diskSpace and the write count apply to this copy
      // too; copied may then be less than length.
      if (std::error_code ec = WriteAt(to, std::span(piece.data(), got), written)) return ec;
    }
    copied = written;
    ++kernelCopies;
    return {};
  }
  void Remove() override {
    tree_.files.erase(path_);
    tree_.removed.push_back(path_);
  }
  std::error_code MoveTo(const std::string& name) override {
    if (tree_.failRename) return std::make_error_code(std::errc::permission_denied);
    const std::size_t cut = path_.rfind('/');
    // The file stays in its folder: moving "a/x" to "y" gives "a/y".
    const std::string to = cut == std::string::npos ? name : path_.substr(0, cut + 1) + name;
    tree_.files[to] = std::move(tree_.files[path_]);
    tree_.files.erase(path_);
    tree_.renamed.emplace_back(path_, to);
    // Bytes() looks the file up by this path, so writes and Remove() after the move must find the
    // new one.
    path_ = to;
    return {};
  }

  int kernelCopies = 0;

 private:
  std::vector<std::uint8_t>& Bytes() { return tree_.files[path_]; }
  FakeTree& tree_;
  std::string path_;
};

class FakeDestination final : public Destination {
 public:
  explicit FakeDestination(FakeTree& tree) : tree_(tree) {}

  std::error_code MakeFolder(std::span<const std::string> folder) override {
    ++tree_.makeFolderCalls;
    const std::string path = FakeTree::Join(folder);
    // The span must hold at least one piece. A folder at the top has an empty parent path and
    // needs no parent.
    const std::string parent = FakeTree::Join(folder.first(folder.size() - 1));
    if (tree_.failFolders.count(path) != 0) return std::make_error_code(std::errc::permission_denied);
    if (!parent.empty() && tree_.folders.count(parent) == 0) return std::make_error_code(std::errc::no_such_file_or_directory);
    tree_.folders.insert(path);
    return {};
  }
  std::error_code CreateFile(std::span<const std::string> folder, const std::string& name,
                             std::unique_ptr<OutputFile>& out) override {
    const std::string dir = FakeTree::Join(folder);
    const std::string path = dir.empty() ? name : dir + "/" + name;
    if (!dir.empty() && tree_.folders.count(dir) == 0) return std::make_error_code(std::errc::no_such_file_or_directory);
    if (tree_.failCreate.count(path) != 0) return std::make_error_code(std::errc::permission_denied);
    if (tree_.inUse.count(path) != 0) return FileError::InUse;
    // An existing file keeps its bytes; emptying it is left to SetLength, so a caller that finds
    // it is the source can still back out with the bytes intact.
    tree_.files[path];  // created, or opened as it is
    out = std::make_unique<FakeOutput>(tree_, path);
    return {};
  }

 private:
  FakeTree& tree_;
};

// Sources by path, each opened as a copy of its bytes; one tree for every
// destination.
class FakeFileSystem final : public ExtractionFileSystem {
 public:
  std::error_code OpenSource(const std::string& path, std::unique_ptr<SourceFile>& out) override {
    // Logged before the lookup, so failed attempts are counted as well.
    opened.push_back(path);
    auto it = sources.find(path);
    if (it == sources.end()) return std::make_error_code(std::errc::no_such_file_or_directory);
    out = std::make_unique<FakeSource>(it->second, path);
    return {};
  }
  std::unique_ptr<Destination> OpenDestination(const std::string& folder) override {
    destinations.push_back(folder);
    return std::make_unique<FakeDestination>(tree);
  }

  std::map<std::string, std::vector<std::uint8_t>> sources;
  FakeTree tree;
  std::vector<std::string> opened;
  std::vector<std::string> destinations;
};

}  // namespace zindrel::test
