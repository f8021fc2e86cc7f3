// Turning stored name bytes into text a person can read.
//
// Entry names are kept byte for byte everywhere; these functions only make a
// copy for showing. Names flagged as UTF-8 (general-purpose bit 11) decode as
// UTF-8, all others as code page 936, the code page the archives our users
// inspect were usually written in.
#pragma once

#include <string>
#include <string_view>

namespace zindrel {

enum class EscapeMode {
  Display,   // bytes that do not decode show as \xNN; everything else as is
  Terminal,  // also \t \n \r \\ and other control characters escaped
};

// Whether both functions below give raw back unchanged in mode: true when it
// is all printable ASCII, the space to the tilde (in Terminal mode, the
// backslash apart). Most names are; a writer of many rows skips the copy.
inline bool ShowsAsIs(std::string_view raw, EscapeMode mode) {
  for (const char ch : raw) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E || (c == '\\' && mode == EscapeMode::Terminal)) return false;
  }
  return true;
}

// UTF-8 text for a name: stops at the first zero byte, as every control that
// shows a name does.
std::string NameForDisplay(std::string_view raw, bool utf8, EscapeMode mode = EscapeMode::Display);

// UTF-8 text for bytes that are expected to be UTF-8 already (paths, memo
// lines); any byte that is not shows as \xNN. Does not stop at a zero byte.
std::string Utf8ForDisplay(std::string_view raw, EscapeMode mode = EscapeMode::Display);

}  // namespace zindrel
