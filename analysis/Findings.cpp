/*
 * Names severities, makes entry names printable, and adjusts or classifies findings; each function
 * works on its arguments alone and keeps no state.
 */
#include "analysis/Findings.h"

namespace zindrel {

std::string_view SeverityName(Severity severity) {
  switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Note: return "note";
  }
  return "note";
}

std::string EscapedName(std::string_view raw, bool) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : raw) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 0x0F]);
    }
  }
  return out;
}

void ClipToFile(Finding& f, std::uint64_t size) {
  if (!f.start) return;
  // With a size of 0 this holds for every start, so size - 1 below cannot wrap.
  if (*f.start >= size) {
    f.start.reset();
    f.end.reset();
    return;
  }
  if (!f.end || *f.end >= size) f.end = size - 1;
}

bool IsCrcValue(const Finding& f, std::string_view key) {
  if (key != "found" && key != "expected") return false;
  if (f.code == "data-crc-mismatch") return true;
  // A descriptor mismatch can concern other fields, so its "field" value decides; a number there,
  // or no such value, gives false.
  const FindingValue* field = f.code == "data-descriptor-mismatch" ? f.Value("field") : nullptr;
  const auto* name = field != nullptr ? std::get_if<std::string>(&field->value) : nullptr;
  return name != nullptr && *name == "crc-32";
}

}  // namespace zindrel
