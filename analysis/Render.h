// The two number renderings every row cell and memo line uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace zindrel {

// The renderings below come in two forms: Write* puts the text at a pointer
// the caller has made room at and returns where it ends, Append* adds it to
// a string. The list's writers fill a whole row through one pointer after a
// single reservation, which is what keeps a listing of many thousand rows
// from being a string growing one character at a time.

// The longest base-10 text of a 64-bit value (18446744073709551615).
inline constexpr std::size_t kMaxDecimalLen = 20;

namespace render_detail {

// "00" "01" ... "99": two digits a step halves the divisions.
inline constexpr auto kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// A byte b's two hex digits at 2 * b: one load a byte, not two.
template <bool Upper>
inline constexpr auto kHexPairs = [] {
  constexpr const char* digits = Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::array<char, 512> t{};
  for (int b = 0; b < 256; ++b) {
    t[static_cast<std::size_t>(2 * b)] = digits[b >> 4];
    t[static_cast<std::size_t>(2 * b + 1)] = digits[b & 0x0F];
  }
  return t;
}();

inline std::size_t DecimalLength(std::uint64_t value) {
  std::size_t n = 1;
  // Most cells are 16-bit fields: four compares at most before the loop.
  for (;;) {
    if (value < 10) return n;
    if (value < 100) return n + 1;
    if (value < 1000) return n + 2;
    if (value < 10000) return n + 3;
    value /= 10000;
    n += 4;
  }
}

}  // namespace render_detail

// Plain base 10: no sign, grouping or padding. out has room for
// kMaxDecimalLen characters.
inline char* WriteDecimal(char* out, std::uint64_t value) {
  const std::size_t n = render_detail::DecimalLength(value);
  char* p = out + n;
  while (value >= 100) {
    const std::size_t pair = static_cast<std::size_t>(value % 100) * 2;
    value /= 100;
    p -= 2;
    std::memcpy(p, render_detail::kDigitPairs.data() + pair, 2);
  }
  if (value >= 10) {
    std::memcpy(p - 2, render_detail::kDigitPairs.data() + value * 2, 2);
  } else {
    p[-1] = static_cast<char>('0' + value);
  }
  return out + n;
}

inline void AppendDecimal(std::string& out, std::uint64_t value) {
  char buf[kMaxDecimalLen];
  out.append(buf, WriteDecimal(buf, value));
}

inline std::string Decimal(std::uint64_t value) {
  std::string s;
  AppendDecimal(s, value);
  return s;
}

// Two upper-case digits per byte, in file order. A 16-bit time stored as
// 3C 5A therefore reads 3C5A, the way a hex dump shows it. out has room for
// 2 * n characters.
template <bool Upper = true>
inline char* WriteHexBytes(char* out, const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, out += 2) {
    std::memcpy(out, render_detail::kHexPairs<Upper>.data() + 2 * std::size_t{p[i]}, 2);
  }
  return out;
}

// The same in lower case, the form byte dumps in JSON take.
inline char* WriteLowerHexBytes(char* out, const std::uint8_t* p, std::size_t n) {
  return WriteHexBytes<false>(out, p, n);
}

inline void AppendHexBytes(std::string& out, const std::uint8_t* p, std::size_t n) {
  const std::size_t old = out.size();
  out.resize(old + 2 * n);
  WriteHexBytes(out.data() + old, p, n);
}

// A CRC-32 as a number, the way ZIP tools and the field decoder show it:
// 0x and eight upper-case digits, most significant first ("0xD456B7B9").
inline std::string CrcAsNumber(std::uint32_t crc) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) s.push_back(kDigits[(crc >> shift) & 0x0F]);
  return s;
}

// A CRC-32 as the list shows it: its four bytes in file order ("B9B756D4").
inline std::string CrcAsListed(std::uint32_t crc) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                                 static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)};
  std::string s;
  AppendHexBytes(s, bytes, 4);
  return s;
}

}  // namespace zindrel
