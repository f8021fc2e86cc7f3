// A read-only view of a file's bytes that the decoding core reads through.
//
// The core never assumes the bytes are in memory: a multi-gigabyte archive is
// read region by region, and a file that shrinks underneath us simply yields
// fewer bytes. Every read is therefore bounds-checked by the caller's request
// and reports how much it actually delivered.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zindrel {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Length of the source as it was when it was opened.
  virtual std::uint64_t Size() const = 0;

  // Copies bytes starting at offset into out and returns how many were
  // copied. Fewer than out.size() means the rest is not available (past the
  // end, or the underlying file could not deliver it); never more.
  virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

// True when exactly out.size() bytes at offset could be read.
inline bool ReadExact(const ByteSource& src, std::uint64_t offset, std::span<std::uint8_t> out) {
  const std::uint64_t size = src.Size();
  if (offset > size || size - offset < out.size()) return false;
  return src.ReadAt(offset, out) == out.size();
}

// As many of out.size() bytes at offset as the source holds, asking it for
// none past its end: for readers that stream up to a length a header gave,
// which a cut-off file need not hold.
inline std::size_t ReadAvailable(const ByteSource& src, std::uint64_t offset, std::span<std::uint8_t> out) {
  const std::uint64_t size = src.Size();
  if (offset >= size) return 0;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size - offset));
  return src.ReadAt(offset, out.first(n));
}

// As many of the n bytes at offset as the source holds: fewer, or none,
// where it ends first. n must be a length the caller is ready to hold.
std::vector<std::uint8_t> ReadUpTo(const ByteSource& src, std::uint64_t offset, std::uint64_t n);

// A source over bytes already in memory: tests, fuzzers and small inputs.
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// Reads through to a source that someone else owns and keeps open: a run
// handed bytes that are already open reads them, and never closes them.
class BorrowedByteSource final : public ByteSource {
 public:
  explicit BorrowedByteSource(const ByteSource& source) : source_(source) {}
  std::uint64_t Size() const override { return source_.Size(); }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    return source_.ReadAt(offset, out);
  }

 private:
  const ByteSource& source_;
};

}  // namespace zindrel
