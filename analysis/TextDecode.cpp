/*
 * Decodes name bytes one character at a time and writes code points back out as UTF-8. UTF-8 is
 * checked by hand from the range of its lead byte, while two-byte code page 936 pairs go through
 * Cp936Pair to the platform's converter, MultiByteToWideChar on Windows and iconv elsewhere. Bytes
 * that form no character come back as a default CodePoint of length 1, so a caller that advances
 * by length skips one byte and tries again at the next.
 */
#include "analysis/TextDecode.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace zindrel {

namespace {

#ifdef _WIN32
char32_t Cp936Pair(std::uint8_t lead, std::uint8_t trail) {
  const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  wchar_t w[2];
  // The flag makes an invalid pair fail instead of turning into a default character; a count of 2
  // would mean two separate characters, not one pair.
  if (MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, in, 2, w, 2) != 1) return kNoCharacter;
  return static_cast<char32_t>(w[0]);
}
#else
// One converter per thread: a name is decoded a character at a time, and
// opening a converter costs far more than using it.
class Cp936Converter {
 public:
  Cp936Converter() : cd_(iconv_open("UTF-32LE", "CP936")) {}
  ~Cp936Converter() {
    if (usable()) iconv_close(cd_);
  }
  Cp936Converter(const Cp936Converter&) = delete;
  Cp936Converter& operator=(const Cp936Converter&) = delete;

  char32_t Pair(std::uint8_t lead, std::uint8_t trail) {
    if (!usable()) return kNoCharacter;
    // Resets the conversion state, so a pair that failed earlier leaves nothing behind for this
    // one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    unsigned char out[8];
    char* inp = in;
    char* outp = reinterpret_cast<char*>(out);
    std::size_t inLeft = sizeof in;
    std::size_t outLeft = sizeof out;
    // Exactly one UTF-32 unit must come out. Two bytes that convert separately would give 8 bytes,
    // which out has room for, and are refused here.
    if (iconv(cd_, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0 ||
        sizeof out - outLeft != 4) {
      return kNoCharacter;
    }
    return out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
  }

 private:
  // iconv_open reports failure as -1, not as null.
  bool usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t cd_;
};

char32_t Cp936Pair(std::uint8_t lead, std::uint8_t trail) {
  thread_local Cp936Converter converter;
  return converter.Pair(lead, trail);
}
#endif

}  // namespace

CodePoint Utf8At(const std::uint8_t* p, std::size_t n) {
  const std::uint8_t lead = p[0];
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t cp;
  char32_t least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return {};
  }
  if (n < length) return {};
  for (std::size_t k = 1; k < length; ++k) {
    if ((p[k] & 0xC0) != 0x80) return {};
    cp = cp << 6 | (p[k] & 0x3F);
  }
  // least catches overlong forms: E0 80 AF gathers to 0x2F, below 0x800. F4 90 80 80 passes the
  // lead test but gives 0x110000.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, length};
}

CodePoint GbkAt(const std::uint8_t* p, std::size_t n) {
  if (p[0] < 0x80) return {p[0], 1};
  if (p[0] == 0x80 || p[0] == 0xFF || n < 2) return {};
  const char32_t cp = Cp936Pair(p[0], p[1]);
  if (cp == kNoCharacter) return {};
  return {cp, 2};
}

// Handle kNoCharacter before calling this, as no range is checked. U+4E2D becomes E4 B8 AD.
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

}  // namespace zindrel
