// What the fuzz targets share: a check that aborts with a line libFuzzer
// keeps next to the reproducer, and a strict UTF-8 test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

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

}  // namespace zindrel::fuzz
