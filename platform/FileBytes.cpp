#include "platform/FileBytes.h"

#include "platform/InputFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace zindrel {

namespace {

using Handle = NativeHandle;

#ifdef _WIN32
// Reads up to n bytes at offset; returns the count read (0 at end or on error).
std::size_t ReadSome(Handle h, std::uint64_t offset, std::uint8_t* out, std::size_t n) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!ReadFile(h, out, static_cast<DWORD>(n), &got, &ov)) return 0;
  return got;
}
#else
std::size_t ReadSome(Handle h, std::uint64_t offset, std::uint8_t* out, std::size_t n) {
  for (;;) {
    const ssize_t got = ::pread(h, out, n, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}
#endif

// A handful of cached blocks serves the two streams a walk reads: the
// central directory, front to back, and the local headers, also mostly front
// to back. Least recently used blocks are dropped first.
constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::size_t kBlockCount = 8;

class FileByteSource final : public ByteSource {
 public:
  FileByteSource(Handle h, std::uint64_t size) : handle_(h), size_(size) {}
  ~FileByteSource() override { CloseNativeHandle(handle_); }
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  std::uint64_t Size() const override { return size_; }

  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    std::size_t done = 0;
    while (done < out.size() && offset < size_) {
      const std::uint64_t index = offset / kBlockSize;
      const Block& b = Fetch(index);
      const std::size_t within = static_cast<std::size_t>(offset - index * kBlockSize);
      if (within >= b.length) break;  // the file delivered less than it promised
      const std::size_t n = std::min(out.size() - done, b.length - within);
      std::memcpy(out.data() + done, b.data.data() + within, n);
      done += n;
      offset += n;
    }
    return done;
  }

 private:
  struct Block {
    std::uint64_t index = UINT64_MAX;
    std::size_t length = 0;
    std::uint64_t lastUse = 0;
    std::vector<std::uint8_t> data;
  };

  const Block& Fetch(std::uint64_t index) const {
    ++clock_;
    // A walk reads many small records from one block before it moves on.
    if (last_->index == index) {
      last_->lastUse = clock_;
      return *last_;
    }
    Block* victim = &blocks_[0];
    for (Block& b : blocks_) {
      if (b.index == index) {
        b.lastUse = clock_;
        last_ = &b;
        return b;
      }
      if (b.lastUse < victim->lastUse) victim = &b;
    }
    Block& b = *victim;
    last_ = &b;
    b.data.resize(kBlockSize);
    b.index = index;
    b.lastUse = clock_;
    b.length = 0;
    const std::uint64_t start = index * kBlockSize;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, size_ - start));
    while (b.length < want) {
      const std::size_t got = ReadSome(handle_, start + b.length, b.data.data() + b.length, want - b.length);
      if (got == 0) break;
      b.length += got;
    }
    return b;
  }

  Handle handle_;
  std::uint64_t size_;
  mutable std::array<Block, kBlockCount> blocks_;
  mutable Block* last_ = &blocks_[0];  // the block the last read was served from
  mutable std::uint64_t clock_ = 0;
};

}  // namespace

OpenResult OpenFileBytes(const std::string& path) {
  OpenResult result;
  InputFile file;
  if (std::error_code ec = OpenInputFile(path, file)) {
    result.error = ec;
    if (ec == std::errc::is_a_directory) {
      result.reason = "is a folder";
    } else {
      result.reason = ec.message();
    }
    return result;
  }
  result.bytes = std::make_unique<FileByteSource>(file.handle, file.size);
  return result;
}

}  // namespace zindrel
