// What is wrong, odd or worth knowing about a file, as values.
//
// The core says what it found with a stable code and the numbers behind it;
// the window and the command line turn that into sentences of their own
// (Chinese in the window, English on the command line), and a script keys
// on the code.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zindrel {

enum class Severity : std::uint8_t {
  Error,    // readers will refuse the file, or read it differently from each other
  Warning,  // legal, but a sign of damage, tampering or a writer's mistake
  Note,     // worth knowing; many sound files have it
};

// "error", "warning", "note".
std::string_view SeverityName(Severity severity);

// A code a check can give, with the one severity it always has.
struct CheckCode {
  std::string_view code;
  Severity severity;
};

struct FindingValue {
  std::string_view key;                          // e.g. "expected", "found", "offset"
  std::variant<std::uint64_t, std::string> value;  // a number, or a text such as a name (UTF-8 for display)
};

struct Finding {
  std::string_view code;  // stable, lower case with hyphens, e.g. "overlapping-records"
  Severity severity = Severity::Note;
  // The bytes it concerns, inclusive, as the list gives offsets; unset when
  // it concerns no bytes (a count that disagrees, say).
  std::optional<std::uint64_t> start;
  std::optional<std::uint64_t> end;
  // The line of the file's list it concerns, counted from 0 within the file;
  // unset when it concerns no one line.
  std::optional<std::uint64_t> line;
  std::vector<FindingValue> values;

  // The value of key, if the finding has it.
  const FindingValue* Value(std::string_view key) const {
    for (const FindingValue& v : values) {
      if (v.key == key) return &v;
    }
    return nullptr;
  }
};

// Turns a stored entry name into the UTF-8 text a finding carries; utf8 is
// the entry's flag bit 11. The core knows no code pages, so a caller that
// does hands one in; without it, EscapedName is used.
using NameText = std::function<std::string(std::string_view raw, bool utf8)>;

// Printable ASCII as it is, every other byte as \xNN.
std::string EscapedName(std::string_view raw, bool utf8);

// Keeps a finding's range inside a file of `size` bytes: one that runs past
// the last byte ends there, one that starts past it is dropped. What lay
// beyond the end stays in the finding's values.
void ClipToFile(Finding& f, std::uint64_t size);

// Whether the value under key is a CRC-32: the edges show those as CRC-32s
// (Render.h's CrcAsNumber, and in the window the list's form beside it),
// not as decimal numbers.
bool IsCrcValue(const Finding& f, std::string_view key);

}  // namespace zindrel
