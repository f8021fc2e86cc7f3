// Characters out of name bytes, one at a time: strict UTF-8, and code page
// 936 (GBK), the two encodings ZIP names come in for our users. Pure; the
// display forms and the field decoder build on these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zindrel {

// What the bytes at p decode to: a code point and how many bytes it took,
// or kNoCharacter and 1 when they are no character of the encoding.
inline constexpr char32_t kNoCharacter = 0xFFFFFFFF;
struct CodePoint {
  char32_t cp = kNoCharacter;
  std::size_t length = 1;
};

// No overlong forms, no surrogates, nothing past U+10FFFF. n >= 1.
CodePoint Utf8At(const std::uint8_t* p, std::size_t n);

// ASCII, or a lead byte 81..FE and a trail byte the code page knows. A lone
// 80 or FF is no character, whatever some converters make of it. n >= 1.
CodePoint GbkAt(const std::uint8_t* p, std::size_t n);

void AppendUtf8(std::string& out, char32_t cp);

}  // namespace zindrel
