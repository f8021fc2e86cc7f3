// Deflating and CRC-32 for tests that build archives with real data (the
// test target links zlib).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/ZipWriter.h"

namespace zindrel::test {

// Raw deflate, as ZIP entries hold it.
inline std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& raw, int level = Z_DEFAULT_COMPRESSION) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(raw.size())));
  z.next_in = const_cast<Bytef*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

inline std::uint32_t Crc(const std::vector<std::uint8_t>& b) {
  return static_cast<std::uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
}

inline std::uint32_t Crc(const std::string& s) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Stored entries with their true CRC-32, so that verification finds only
// what a test breaks on purpose.
inline ZipWriter StoredArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
  return SimpleArchive(entries, [](const std::string& data) { return Crc(data); });
}

}  // namespace zindrel::test
