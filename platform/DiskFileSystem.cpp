#include "platform/DiskFileSystem.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/InputFile.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zindrel {

namespace {

#ifndef _WIN32

std::error_code LastError() { return {errno, std::generic_category()}; }

// Retries a call that a signal interrupted.
template <typename Call>
auto Retry(Call call) {
  for (;;) {
    auto r = call();
    if (r != -1 || errno != EINTR) return r;
  }
}

class DiskSource final : public SourceFile {
 public:
  DiskSource(int fd, const struct stat& st)
      : fd_(fd), dev_(st.st_dev), ino_(st.st_ino), size_(static_cast<std::uint64_t>(st.st_size)) {}
  ~DiskSource() override { ::close(fd_); }
  DiskSource(const DiskSource&) = delete;
  DiskSource& operator=(const DiskSource&) = delete;

  int fd() const { return fd_; }
  bool Is(dev_t dev, ino_t ino) const { return dev == dev_ && ino == ino_; }
  bool SameFileAs(const SourceFile& other) const override {
    const auto* disk = dynamic_cast<const DiskSource*>(&other);
    return disk != nullptr && disk->Is(dev_, ino_);
  }

  std::error_code Size(std::uint64_t& size) override {
    size = size_;
    return {};
  }

  std::error_code Refresh() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return LastError();
    size_ = static_cast<std::uint64_t>(st.st_size);
    return {};
  }

  std::error_code ReadAt(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& got) override {
    if (out.size() > kSmallRead) return ReadDirect(offset, out, got);
    // Most records are a few dozen bytes, and a run takes them in two
    // streams (the central directory and the entries), so a few blocks
    // spare a read call for nearly every one.
    got = 0;
    while (got < out.size()) {
      const std::uint64_t at = offset + got;
      const std::uint64_t index = at / kBlockSize;
      Block* block = nullptr;
      if (std::error_code ec = Fetch(index, block)) return ec;
      const std::size_t within = static_cast<std::size_t>(at - index * kBlockSize);
      if (within >= block->length) break;  // the end of the file
      const std::size_t n = std::min(out.size() - got, block->length - within);
      std::copy_n(block->data.begin() + static_cast<std::ptrdiff_t>(within), n, out.begin() + static_cast<std::ptrdiff_t>(got));
      got += n;
      if (block->length < kBlockSize) break;
    }
    return {};
  }

  std::uint64_t DataFrom(std::uint64_t offset) override {
    const off_t at = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
    if (at >= 0) return static_cast<std::uint64_t>(at);
    // Nothing but a hole from here to the end: everything left reads as zeros.
    if (errno == ENXIO) return UINT64_MAX;
    return offset;
  }

  std::uint64_t DataEnd(std::uint64_t offset) override {
    const off_t at = ::lseek(fd_, static_cast<off_t>(offset), SEEK_HOLE);
    return at >= 0 ? static_cast<std::uint64_t>(at) : UINT64_MAX;
  }

 private:
  static constexpr std::size_t kSmallRead = 16u << 10;
  static constexpr std::size_t kBlockSize = 256u << 10;
  static constexpr std::size_t kBlocks = 4;

  struct Block {
    std::uint64_t index = UINT64_MAX;
    std::size_t length = 0;
    std::uint64_t lastUse = 0;
    std::vector<std::uint8_t> data;
  };

  std::error_code ReadDirect(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& got) {
    const ssize_t n = Retry([&] { return ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset)); });
    if (n < 0) return LastError();
    got = static_cast<std::size_t>(n);
    return {};
  }

  std::error_code Fetch(std::uint64_t index, Block*& found) {
    ++clock_;
    Block* victim = &blocks_[0];
    for (Block& b : blocks_) {
      if (b.index == index) {
        b.lastUse = clock_;
        found = &b;
        return {};
      }
      if (b.lastUse < victim->lastUse) victim = &b;
    }
    victim->index = UINT64_MAX;
    victim->data.resize(kBlockSize);
    std::size_t length = 0;
    // Fill the block, going on after short reads, until the file ends.
    while (length < kBlockSize) {
      std::size_t n = 0;
      if (std::error_code ec = ReadDirect(index * kBlockSize + length,
                                          std::span(victim->data.data() + length, kBlockSize - length), n)) {
        return ec;
      }
      if (n == 0) break;
      length += n;
    }
    victim->index = index;
    victim->length = length;
    victim->lastUse = clock_;
    found = victim;
    return {};
  }

  int fd_;
  dev_t dev_;
  ino_t ino_;
  std::uint64_t size_;
  std::array<Block, kBlocks> blocks_;
  std::uint64_t clock_ = 0;
};

class DiskDestination;

class DiskOutput final : public OutputFile {
 public:
  // st is null for a file this call created: empty, and no file that was
  // there before (such as the source) can be it.
  DiskOutput(int fd, const struct stat* st, DiskDestination& dest, std::vector<std::string> folder,
             std::string name)
      : fd_(fd), created_(st == nullptr), dev_(st ? st->st_dev : 0), ino_(st ? st->st_ino : 0),
        length_(st ? static_cast<std::uint64_t>(st->st_size) : 0), dest_(dest), folder_(std::move(folder)),
        name_(std::move(name)) {}
  ~DiskOutput() override { ::close(fd_); }
  DiskOutput(const DiskOutput&) = delete;
  DiskOutput& operator=(const DiskOutput&) = delete;

  bool SameFileAs(const SourceFile& source) const override {
    if (created_) return false;
    const auto* disk = dynamic_cast<const DiskSource*>(&source);
    return disk != nullptr && disk->Is(dev_, ino_);
  }

  std::error_code SetLength(std::uint64_t length) override {
    // A new file is empty already. Truncating it anyway is not only a wasted
    // call: on ext4 a file truncated to zero and rewritten is flushed when
    // it is closed, which costs more than writing it did.
    if (length == length_) return {};
    if (Retry([&] { return ::ftruncate(fd_, static_cast<off_t>(length)); }) != 0) return LastError();
    length_ = length;
    return {};
  }

  std::error_code WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                          std::size_t& written) override {
    length_ = kUnknownLength;
    const ssize_t n = Retry([&] { return ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset)); });
    if (n < 0) return LastError();
    written = static_cast<std::size_t>(n);
    return {};
  }

  std::error_code CopyFrom(SourceFile& source, std::uint64_t from, std::uint64_t to, std::uint64_t length,
                           std::uint64_t& copied) override {
    copied = 0;
    auto* disk = dynamic_cast<DiskSource*>(&source);
    if (disk == nullptr) return std::make_error_code(std::errc::function_not_supported);
    length_ = kUnknownLength;
    loff_t in = static_cast<loff_t>(from);
    loff_t out = static_cast<loff_t>(to);
    const ssize_t n = Retry([&] {
      return ::copy_file_range(disk->fd(), &in, fd_, &out, static_cast<std::size_t>(length), 0);
    });
    if (n < 0) {
      switch (errno) {
        // Older kernels, file systems that cannot, or a pair of files on two
        // file systems: read and write instead.
        case ENOSYS:
        case EXDEV:
        case EOPNOTSUPP:
        case EINVAL:
        case EPERM:
          return std::make_error_code(std::errc::function_not_supported);
        default:
          return LastError();
      }
    }
    copied = static_cast<std::uint64_t>(n);
    return {};
  }

  void Remove() override;
  std::error_code MoveTo(const std::string& name) override;

 private:
  static constexpr std::uint64_t kUnknownLength = UINT64_MAX;

  int fd_;
  bool created_;
  dev_t dev_;
  ino_t ino_;
  std::uint64_t length_;  // as far as we know; kUnknownLength once written to
  DiskDestination& dest_;
  std::vector<std::string> folder_;
  std::string name_;
};

class DiskDestination final : public Destination {
 public:
  explicit DiskDestination(std::string root) : root_(std::move(root)) {}
  ~DiskDestination() override {
    for (auto& [key, dir] : dirs_) ::close(dir.fd);
    if (rootFd_ != -1) ::close(rootFd_);
  }
  DiskDestination(const DiskDestination&) = delete;
  DiskDestination& operator=(const DiskDestination&) = delete;

  // One way down the tree from the chosen folder, a level at a time, each
  // opened relative to the one above without following a link. Levels this
  // run holds open cost no system call.
  class Walk {
   public:
    Walk(DiskDestination& dest, std::span<const std::string> pieces) : dest_(dest), pieces_(pieces) {}
    ~Walk() {
      if (owned_) ::close(fd_);
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    std::size_t depth() const { return at_; }
    int fd() const { return fd_; }

    // Goes down to the folder of the first n pieces (n at least depth()).
    // With make, that last level is made when it is missing; the levels
    // between are only opened, as missing parents are not made.
    std::error_code To(std::size_t n, bool make) {
      if (failure_) return failure_;
      if (fd_ == -1) {
        fd_ = dest_.Root(failure_);
        if (fd_ == -1) return failure_;
      }
      for (; at_ < n; ++at_) {
        const std::string& name = pieces_[at_];
        if (keyed_) {
          if (at_ != 0) key_.push_back('\0');
          key_ += name;
          keyed_ = key_.size() <= kLongestKey;
        }
        int next = keyed_ ? dest_.Kept(key_) : -1;
        if (next == -1) {
          if (make && at_ + 1 == n && ::mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST) {
            failure_ = LastError();
            return failure_;
          }
          // Made or already there: opening it, without following a link,
          // both proves it is a real folder and keeps it for the records
          // that go in it.
          next = Retry([&] { return ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
          if (next == -1) {
            // A link where a folder should be reports "too many levels of links".
            failure_ = errno == ELOOP ? std::make_error_code(std::errc::not_a_directory) : LastError();
            return failure_;
          }
          // The level above is no longer needed, so even it may be the one
          // the run stops holding.
          if (keyed_) dest_.Keep(key_, next);
        }
        if (owned_) ::close(fd_);
        fd_ = next;
        owned_ = !keyed_;
      }
      return {};
    }

   private:
    DiskDestination& dest_;
    std::span<const std::string> pieces_;
    std::size_t at_ = 0;
    int fd_ = -1;
    bool owned_ = false;  // fd_ is this walk's to close, not one the run holds
    std::error_code failure_;
    // The pieces so far joined by zero bytes, which no piece holds (the path
    // was cut at the first). Only folders with a short key are held open:
    // hashing a deep folder's whole key at every level cost as much as the
    // long walk this spares.
    std::string key_;
    bool keyed_ = true;
  };

  std::error_code MakeFolder(std::span<const std::string> folder) override {
    if (folder.empty()) return {};
    if (Refused(folder)) return FileError::LeadsOutside;
    Walk walk(*this, folder);
    return walk.To(folder.size(), true);
  }

  void MakeFolders(std::span<const std::string> pieces, std::span<const std::size_t> depths) override {
    const auto bad = std::find_if(pieces.begin(), pieces.end(), BadPiece);
    const std::size_t usable = static_cast<std::size_t>(bad - pieces.begin());
    std::optional<Walk> walk;
    walk.emplace(*this, pieces);
    for (const std::size_t depth : depths) {
      if (depth == 0 || depth > usable) continue;  // MakeFolder would refuse it
      // A level above where the walk stands: from the top again.
      if (depth < walk->depth()) walk.emplace(*this, pieces);
      walk->To(depth, true);
    }
  }

  std::error_code CreateFile(std::span<const std::string> folder, const std::string& name,
                             std::unique_ptr<OutputFile>& out) override {
    if (Refused(folder) || name.empty() || name == "." || name == "..") return FileError::LeadsOutside;
    Walk walk(*this, folder);
    if (std::error_code ec = walk.To(folder.size(), false)) return ec;
    const int dir = walk.fd();
    std::error_code ec;
    // Not O_TRUNC: the file is emptied only once the lock is ours. O_NOFOLLOW
    // refuses a link in the file's place; O_NONBLOCK keeps a FIFO there from
    // hanging the open, and has no effect on a regular file's writes.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // A fresh destination is the common case: a file made here and now is a
    // new, empty, regular file, with nothing to look at.
    int fd = Retry([&] { return ::openat(dir, name.c_str(), kFlags | O_EXCL, 0666); });
    const bool created = fd != -1;
    struct stat st {};
    if (!created) {
      if (errno != EEXIST) return LastError();
      fd = Retry([&] { return ::openat(dir, name.c_str(), kFlags, 0666); });
      if (fd == -1) return LastError();
      if (::fstat(fd, &st) != 0) {
        ec = LastError();
        ::close(fd);
        return ec;
      }
      if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileError::NotARegularFile;
      }
    }
    // Even a file just made: another extraction may open it the moment it
    // exists, and must find it locked.
    if (Retry([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
      ec = errno == EWOULDBLOCK ? std::error_code(FileError::InUse) : LastError();
      ::close(fd);
      return ec;
    }
    out = std::make_unique<DiskOutput>(fd, created ? nullptr : &st, *this,
                                       std::vector<std::string>(folder.begin(), folder.end()), name);
    return {};
  }

 private:
  struct Dir {
    int fd;
    std::uint64_t lastUse;
  };
  static constexpr std::size_t kOpenFolders = 64;
  // Longer than any path a system call takes whole.
  static constexpr std::size_t kLongestKey = 4096;

  static bool BadPiece(const std::string& p) { return p.empty() || p == "." || p == ".."; }
  static bool Refused(std::span<const std::string> pieces) {
    return std::any_of(pieces.begin(), pieces.end(), BadPiece);
  }

  // The folder this run holds open under key, or -1.
  int Kept(const std::string& key) {
    auto it = dirs_.find(key);
    if (it == dirs_.end()) return -1;
    it->second.lastUse = ++clock_;
    return it->second.fd;
  }

  // Holds fd open under key from now on, letting go of the least recently
  // used folder when too many are held.
  void Keep(const std::string& key, int fd) {
    if (dirs_.size() >= kOpenFolders) {
      auto oldest = std::min_element(dirs_.begin(), dirs_.end(), [](const auto& a, const auto& b) {
        return a.second.lastUse < b.second.lastUse;
      });
      ::close(oldest->second.fd);
      dirs_.erase(oldest);
    }
    dirs_.emplace(key, Dir{fd, ++clock_});
  }

  int Root(std::error_code& ec) {
    if (rootFd_ == -1) {
      // The chosen folder itself may be a link: the user chose it as it is.
      rootFd_ = Retry([&] { return ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
      if (rootFd_ == -1) ec = LastError();
    }
    return rootFd_;
  }

  std::string root_;
  int rootFd_ = -1;
  std::unordered_map<std::string, Dir> dirs_;
  std::uint64_t clock_ = 0;
};

void DiskOutput::Remove() {
  DiskDestination::Walk walk(dest_, folder_);
  if (walk.To(folder_.size(), false)) return;
  const int dir = walk.fd();
  // Only while the name is still ours: someone may have put another file there.
  struct stat mine {};
  struct stat named {};
  if (::fstat(fd_, &mine) != 0) return;
  if (::fstatat(dir, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (named.st_dev != mine.st_dev || named.st_ino != mine.st_ino) return;
  ::unlinkat(dir, name_.c_str(), 0);
}

std::error_code DiskOutput::MoveTo(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return FileError::LeadsOutside;
  }
  DiskDestination::Walk walk(dest_, folder_);
  if (std::error_code ec = walk.To(folder_.size(), false)) return ec;
  const int dir = walk.fd();
  // Only while the name is still ours, as for Remove.
  struct stat mine {};
  struct stat named {};
  if (::fstat(fd_, &mine) != 0) return LastError();
  if (::fstatat(dir, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
  if (named.st_dev != mine.st_dev || named.st_ino != mine.st_ino) return std::make_error_code(std::errc::no_such_file_or_directory);
  // What is written must be on the disk before the name says it is there.
  if (Retry([&] { return ::fsync(fd_); }) != 0) return LastError();
  if (::renameat(dir, name_.c_str(), dir, name.c_str()) != 0) return LastError();
  name_ = name;
  return {};
}

#else  // _WIN32

std::error_code LastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }

class DiskSource final : public SourceFile {
 public:
  explicit DiskSource(HANDLE h) : h_(h) {}
  ~DiskSource() override { CloseHandle(h_); }
  DiskSource(const DiskSource&) = delete;
  DiskSource& operator=(const DiskSource&) = delete;

  HANDLE handle() const { return h_; }
  bool SameFileAs(const SourceFile& other) const override;

  std::error_code Size(std::uint64_t& size) override {
    LARGE_INTEGER s{};
    if (!GetFileSizeEx(h_, &s)) return LastError();
    size = static_cast<std::uint64_t>(s.QuadPart);
    return {};
  }

  std::error_code ReadAt(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& got) override {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1u << 30));
    if (!ReadFile(h_, out.data(), want, &n, &ov)) {
      if (GetLastError() == ERROR_HANDLE_EOF) {
        got = 0;
        return {};
      }
      return LastError();
    }
    got = n;
    return {};
  }

 private:
  HANDLE h_;
};

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (!GetFileInformationByHandle(a, &ia) || !GetFileInformationByHandle(b, &ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

bool DiskSource::SameFileAs(const SourceFile& other) const {
  const auto* disk = dynamic_cast<const DiskSource*>(&other);
  return disk != nullptr && SameFile(h_, disk->handle());
}

class DiskOutput final : public OutputFile {
 public:
  DiskOutput(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  ~DiskOutput() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  DiskOutput(const DiskOutput&) = delete;
  DiskOutput& operator=(const DiskOutput&) = delete;

  bool SameFileAs(const SourceFile& source) const override {
    const auto* disk = dynamic_cast<const DiskSource*>(&source);
    return disk != nullptr && SameFile(h_, disk->handle());
  }

  std::error_code SetLength(std::uint64_t length) override {
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFileInformationByHandle(h_, FileEndOfFileInfo, &info, sizeof info)) return LastError();
    return {};
  }

  std::error_code WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                          std::size_t& written) override {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(h_, bytes.data(), want, &n, &ov)) return LastError();
    written = n;
    return {};
  }

  void Remove() override {
    // The handle was opened with delete access and shared with nobody, so
    // the name is still ours.
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = TRUE;
    SetFileInformationByHandle(h_, FileDispositionInfo, &info, sizeof info);
  }

  std::error_code MoveTo(const std::string& name) override {
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos) {
      return FileError::LeadsOutside;
    }
    if (!FlushFileBuffers(h_)) return LastError();
    // The new name in the same folder as the old one.
    const std::size_t cut = path_.find_last_of("\\/");
    const std::string target = (cut == std::string::npos ? std::string() : path_.substr(0, cut + 1)) + name;
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(WCHAR));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    const int wide = MultiByteToWideChar(CP_ACP, 0, target.c_str(), static_cast<int>(target.size()), info->FileName,
                                         static_cast<int>(target.size()));
    if (wide <= 0) return LastError();
    info->FileNameLength = static_cast<DWORD>(wide * sizeof(WCHAR));
    if (!SetFileInformationByHandle(h_, FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) return LastError();
    path_ = target;
    return {};
  }

 private:
  HANDLE h_;
  std::string path_;
};

class DiskDestination final : public Destination {
 public:
  explicit DiskDestination(std::string root) : root_(std::move(root)) {}

  std::error_code MakeFolder(std::span<const std::string> folder) override {
    if (folder.empty()) return {};
    if (Refused(folder)) return FileError::LeadsOutside;
    const std::string path = Join(folder, folder.size());
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      // A junction or link to a folder is not a folder of the tree.
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return {};
      return std::make_error_code(std::errc::not_a_directory);
    }
    if (!CreateDirectoryA(path.c_str(), nullptr)) return LastError();
    return {};
  }

  std::error_code CreateFile(std::span<const std::string> folder, const std::string& name,
                             std::unique_ptr<OutputFile>& out) override {
    if (Refused(folder) || name.empty() || name == "." || name == "..") return FileError::LeadsOutside;
    for (std::size_t n = 1; n <= folder.size(); ++n) {
      const DWORD a = GetFileAttributesA(Join(folder, n).c_str());
      if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return std::make_error_code(std::errc::not_a_directory);
      }
    }
    std::string path = Join(folder, folder.size());
    path.push_back('\\');
    path += name;
    // Share mode 0 is the lock: nobody else opens the file while we hold it.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      return GetLastError() == ERROR_SHARING_VIOLATION ? std::error_code(FileError::InUse) : LastError();
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
      CloseHandle(h);
      return FileError::NotARegularFile;
    }
    out = std::make_unique<DiskOutput>(h, std::move(path));
    return {};
  }

 private:
  static bool Refused(std::span<const std::string> pieces) {
    return std::any_of(pieces.begin(), pieces.end(),
                       [](const std::string& p) { return p.empty() || p == "." || p == ".."; });
  }

  std::string Join(std::span<const std::string> pieces, std::size_t n) const {
    std::string path = root_;
    for (std::size_t i = 0; i < n; ++i) {
      if (path.empty() || (path.back() != '\\' && path.back() != '/')) path.push_back('\\');
      path += pieces[i];
    }
    return path;
  }

  std::string root_;
};

#endif

}  // namespace

std::error_code DiskFileSystem::OpenSource(const std::string& path, std::unique_ptr<SourceFile>& out) {
  InputFile file;
  if (std::error_code ec = OpenInputFile(path, file, OthersMayWrite::Yes)) return ec;
#ifdef _WIN32
  out = std::make_unique<DiskSource>(file.handle);
#else
  struct stat st {};
  if (::fstat(file.handle, &st) != 0) {
    const std::error_code ec = LastError();
    ::close(file.handle);
    return ec;
  }
  out = std::make_unique<DiskSource>(file.handle, st);
#endif
  return {};
}

std::unique_ptr<Destination> DiskFileSystem::OpenDestination(const std::string& folder) {
  return std::make_unique<DiskDestination>(folder);
}

std::error_code WhyFolderRefusesWriting(const std::string& folder) {
#ifdef _WIN32
  (void)folder;
  return {};
#else
  // Making a file takes writing to the folder and passing through it.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return LastError();
  return {};
#endif
}

}  // namespace zindrel
