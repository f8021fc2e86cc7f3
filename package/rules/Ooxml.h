// What the rules of every application share: the namespaces they match,
// cell references, and how an application counts a text's length.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "package/Xml.h"

namespace zindrel::package::rules {

// Each vocabulary in its transitional and its strict namespace.
enum class Ns : std::uint8_t { Word, WordDrawing, Spreadsheet, Presentation, Relationships, Drawing };
// Whether uri is that vocabulary's. Only for URIs the parser of the part
// being read handed over (it remembers them by their address); every part's
// run begins with ForgetNamespaces().
bool InNs(std::string_view uri, Ns ns);
// The same for an attribute's namespace as the parser keeps it
// (xml::Element::AttributeUri), null for none.
bool InNs(const char* uri, Ns ns);
void ForgetNamespaces();

// A name against a literal: with the length known, the comparison is a
// few instructions, not a call, and rules make it for every element.
template <std::size_t N>
bool Named(std::string_view name, const char (&literal)[N]) {
  return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}
template <std::size_t N>
bool Is(const xml::Element& e, Ns ns, const char (&localName)[N]) {
  return Named(e.localName, localName) && InNs(e.uri, ns);
}
template <std::size_t N>
bool Is(std::string_view localName, std::string_view uri, Ns ns, const char (&name)[N]) {
  return Named(localName, name) && InNs(uri, ns);
}
// And against names only known when the program runs.
inline bool Is(const xml::Element& e, Ns ns, std::string_view localName) {
  return e.localName == localName && InNs(e.uri, ns);
}
inline bool Is(std::string_view localName, std::string_view uri, Ns ns, std::string_view name) {
  return localName == name && InNs(uri, ns);
}

// A cell reference such as "AB12": column from 1, row from 1. Unset for
// anything else, "$" marks included.
struct CellRef {
  std::uint64_t column = 0;
  std::uint64_t row = 0;
};
std::optional<CellRef> ParseCellRef(std::string_view ref);
// "A1:C3" (or one cell), corners ordered.
struct CellRange {
  CellRef first, last;
};
std::optional<CellRange> ParseCellRange(std::string_view ref);

// An unsigned decimal, as an index attribute holds it; unset for anything
// else.
std::optional<std::uint64_t> ParseIndex(std::string_view text);

// Whether a number cell's value is a number as xsd:double writes one;
// Excel does not take NaN or INF there, nor a date written as text.
bool IsXmlNumber(std::string_view text);

// The length as Excel counts it: UTF-16 units of UTF-8 text.
std::uint64_t Utf16Length(std::string_view utf8);

// ASCII letters folded to lower case.
std::string FoldCase(std::string_view s);

}  // namespace zindrel::package::rules
