// What the fuzz targets share: a check that aborts with a line libFuzzer
// keeps next to the reproducer, a strict UTF-8 test, and a source that
// refuses reads past its end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "analysis/ByteSource.h"

namespace zindrel::fuzz {

[[noreturn]] inline void Fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: property violated: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

// Never compiled out: a fuzz build is a debugging build whatever its type.
#define FUZZ_CHECK(cond)                                           \
  do {                                                             \
    if (!(cond)) ::zindrel::fuzz::Fail(__FILE__, __LINE__, #cond); \
  } while (0)

// Well-formed UTF-8 as a reader would insist on it: shortest forms only, no
// surrogates, nothing beyond U+10FFFF. Written apart from the decoder under
// test, so the two cannot share a mistake.
inline bool IsUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t more;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      more = 1;
    } else if (b == 0xE0) {
      more = 2, lo = 0xA0;
    } else if (b == 0xED) {
      more = 2, hi = 0x9F;
    } else if (b >= 0xE1 && b <= 0xEF) {
      more = 2;
    } else if (b == 0xF0) {
      more = 3, lo = 0x90;
    } else if (b == 0xF4) {
      more = 3, hi = 0x8F;
    } else if (b >= 0xF1 && b <= 0xF3) {
      more = 3;
    } else {
      return false;
    }
    if (n - i <= more) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k <= more; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

// The file's bytes, refusing any read that reaches past their end: the
// core asks only for bytes it has checked are there.
class BoundedSource final : public ByteSource {
 public:
  explicit BoundedSource(std::span<const std::uint8_t> bytes) : bytes_(bytes), inner_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    FUZZ_CHECK(offset <= bytes_.size() && out.size() <= bytes_.size() - offset);
    return inner_.ReadAt(offset, out);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  MemoryByteSource inner_;
};

}  // namespace zindrel::fuzz
