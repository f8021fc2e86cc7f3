/*
 * Copies ranges out of a byte source, cutting them short at its end instead of failing.
 */
#include "analysis/ByteSource.h"

#include <algorithm>
#include <cstring>

namespace zindrel {

std::vector<std::uint8_t> ReadUpTo(const ByteSource& src, std::uint64_t offset, std::uint64_t n) {
  std::vector<std::uint8_t> out;
  const std::uint64_t size = src.Size();
  if (offset >= size || n == 0) return out;
  out.resize(static_cast<std::size_t>(std::min(n, size - offset)));
  // A short read trims the buffer, so no zero-filled tail passes for file bytes.
  out.resize(src.ReadAt(offset, out));
  return out;
}

std::size_t MemoryByteSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (offset >= bytes_.size()) return 0;
  const std::size_t n = static_cast<std::size_t>(
      std::min<std::uint64_t>(out.size(), bytes_.size() - offset));
  // An empty span may hold a null pointer, which memcpy must not get even for zero bytes.
  if (n != 0) std::memcpy(out.data(), bytes_.data() + offset, n);
  return n;
}

}  // namespace zindrel
