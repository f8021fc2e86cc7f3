#include "platform/TextCodec.h"

#include <cstdint>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace zindrel {

namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

struct Decoded {
  char32_t cp;      // kInvalid when the bytes do not decode
  std::size_t len;  // bytes consumed (1 for an invalid byte)
};

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
Decoded DecodeUtf8(const unsigned char* p, std::size_t n) {
  const unsigned char b = p[0];
  if (b < 0x80) return {b, 1};
  std::size_t len;
  char32_t cp;
  char32_t min;
  if (b >= 0xC2 && b <= 0xDF) { len = 2; cp = b & 0x1F; min = 0x80; }
  else if (b >= 0xE0 && b <= 0xEF) { len = 3; cp = b & 0x0F; min = 0x800; }
  else if (b >= 0xF0 && b <= 0xF4) { len = 4; cp = b & 0x07; min = 0x10000; }
  else return {kInvalid, 1};
  if (n < len) return {kInvalid, 1};
  for (std::size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return {kInvalid, 1};
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kInvalid, 1};
  return {cp, len};
}

// One code page 936 character: ASCII, or a lead byte 81..FE with a trail byte.
Decoded DecodeGbk(const unsigned char* p, std::size_t n) {
  if (p[0] < 0x80) return {p[0], 1};
  if (p[0] == 0x80 || p[0] == 0xFF || n < 2) return {kInvalid, 1};
#ifdef _WIN32
  wchar_t w[2];
  const int got = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(p),
                                      2, w, 2);
  if (got != 1) return {kInvalid, 1};
  return {static_cast<char32_t>(w[0]), 2};
#else
  thread_local iconv_t cd = iconv_open("UTF-32LE", "CP936");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {kInvalid, 1};
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[2] = {static_cast<char>(p[0]), static_cast<char>(p[1])};
  unsigned char out[8];
  char* inp = in;
  char* outp = reinterpret_cast<char*>(out);
  std::size_t inLeft = 2;
  std::size_t outLeft = sizeof out;
  if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0 ||
      sizeof out - outLeft != 4) {
    return {kInvalid, 1};
  }
  const char32_t cp = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<char32_t>(out[3]) << 24);
  return {cp, 2};
#endif
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendByteEscape(std::string& out, unsigned char b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out.push_back(kDigits[b >> 4]);
  out.push_back(kDigits[b & 0x0F]);
}

template <typename Decoder>
std::string Render(std::string_view raw, Decoder decode, EscapeMode mode, bool stopAtZero) {
  std::string out;
  out.reserve(raw.size());
  const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
  std::size_t n = raw.size();
  std::size_t i = 0;
  while (i < n) {
    if (p[i] == 0 && stopAtZero) break;
    const Decoded d = decode(p + i, n - i);
    if (d.cp == kInvalid) {
      AppendByteEscape(out, p[i]);
    } else if (mode == EscapeMode::Terminal &&
               (d.cp < 0x20 || d.cp == 0x7F || (d.cp >= 0x80 && d.cp < 0xA0) || d.cp == '\\')) {
      switch (d.cp) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default:
          for (std::size_t k = 0; k < d.len; ++k) AppendByteEscape(out, p[i + k]);
      }
    } else {
      AppendUtf8(out, d.cp);
    }
    i += d.len;
  }
  return out;
}

}  // namespace

std::string NameForDisplay(std::string_view raw, bool utf8, EscapeMode mode) {
  return utf8 ? Render(raw, DecodeUtf8, mode, true) : Render(raw, DecodeGbk, mode, true);
}

std::string Utf8ForDisplay(std::string_view raw, EscapeMode mode) {
  return Render(raw, DecodeUtf8, mode, false);
}

}  // namespace zindrel
