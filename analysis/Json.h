// The one JSON string writer of every JSON the program writes: the command
// line's outputs and the reports the window saves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zindrel {

// The room WriteJsonString needs for n bytes of text: each byte may become
// a six-character \u00XX, and the quotes go around.
constexpr std::size_t JsonStringRoom(std::size_t n) { return 6 * n + 2; }

namespace json_detail {

// Bytes that go out as they are: everything from the space on but the
// quote, the backslash and DEL. Bytes 0x80 and up are UTF-8 already.
inline constexpr auto kAsIs = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 256; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\' && c != 0x7F;
  return t;
}();

}  // namespace json_detail

// utf8 as a JSON string, quotes included, at out, which has room for
// JsonStringRoom(utf8.size()) characters; returns where it ends. The texts
// handed here are UTF-8 already (display forms of names and paths); only
// what JSON forbids or what a terminal would act on is escaped.
inline char* WriteJsonString(char* out, std::string_view utf8) {
  static constexpr char kDigits[] = "0123456789abcdef";
  *out++ = '"';
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if (json_detail::kAsIs[c]) {
      *out++ = ch;
      continue;
    }
    *out++ = '\\';
    switch (c) {
      case '"': *out++ = '"'; break;
      case '\\': *out++ = '\\'; break;
      case '\n': *out++ = 'n'; break;
      case '\r': *out++ = 'r'; break;
      case '\t': *out++ = 't'; break;
      default:  // the other control bytes and DEL
        *out++ = 'u';
        *out++ = '0';
        *out++ = '0';
        *out++ = kDigits[c >> 4];
        *out++ = kDigits[c & 0x0F];
    }
  }
  *out++ = '"';
  return out;
}

inline void AppendJsonString(std::string& out, std::string_view utf8) {
  const std::size_t old = out.size();
  out.resize(old + JsonStringRoom(utf8.size()));
  char* end = WriteJsonString(out.data() + old, utf8);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace zindrel
