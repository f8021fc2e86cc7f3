#include "platform/TextCodec.h"

#include <cstdint>

#include "analysis/TextDecode.h"

namespace zindrel {

namespace {

void AppendByteEscape(std::string& out, unsigned char b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out.push_back(kDigits[b >> 4]);
  out.push_back(kDigits[b & 0x0F]);
}

template <typename Decoder>
std::string Render(std::string_view raw, Decoder decode, EscapeMode mode, bool stopAtZero) {
  if (ShowsAsIs(raw, mode)) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(raw.data());
  std::size_t n = raw.size();
  std::size_t i = 0;
  while (i < n) {
    if (p[i] == 0 && stopAtZero) break;
    const CodePoint d = decode(p + i, n - i);
    if (d.cp == kNoCharacter) {
      AppendByteEscape(out, p[i]);
    } else if (mode == EscapeMode::Terminal &&
               (d.cp < 0x20 || d.cp == 0x7F || (d.cp >= 0x80 && d.cp < 0xA0) || d.cp == '\\')) {
      switch (d.cp) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default:
          for (std::size_t k = 0; k < d.length; ++k) AppendByteEscape(out, p[i + k]);
      }
    } else {
      AppendUtf8(out, d.cp);
    }
    i += d.length;
  }
  return out;
}

}  // namespace

std::string NameForDisplay(std::string_view raw, bool utf8, EscapeMode mode) {
  return utf8 ? Render(raw, Utf8At, mode, true) : Render(raw, GbkAt, mode, true);
}

std::string Utf8ForDisplay(std::string_view raw, EscapeMode mode) {
  return Render(raw, Utf8At, mode, false);
}

}  // namespace zindrel
