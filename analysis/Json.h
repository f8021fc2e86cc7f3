// The one JSON string writer of every JSON the program writes: the command
// line's outputs and the reports the window saves.
#pragma once

#include <string>
#include <string_view>

namespace zindrel {

// utf8 as a JSON string, quotes included. The texts handed here are UTF-8
// already (display forms of names and paths); only what JSON forbids or
// what a terminal would act on is escaped.
inline void AppendJsonString(std::string& out, std::string_view utf8) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out.push_back(kDigits[c >> 4]);
          out.push_back(kDigits[c & 0x0F]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

}  // namespace zindrel
