// The two number renderings every row cell and memo line uses.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace zindrel {

// Plain base 10: no sign, grouping or padding.
inline void AppendDecimal(std::string& out, std::uint64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

inline std::string Decimal(std::uint64_t value) {
  std::string s;
  AppendDecimal(s, value);
  return s;
}

// Two upper-case digits per byte, in file order. A 16-bit time stored as
// 3C 5A therefore reads 3C5A, the way a hex dump shows it.
inline void AppendHexBytes(std::string& out, const std::uint8_t* p, std::size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[p[i] >> 4]);
    out.push_back(kDigits[p[i] & 0x0F]);
  }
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
