#include "package/rules/Ooxml.h"

namespace zindrel::package::rules {

namespace {

// libxml2 keeps every namespace URI once in its dictionary for the whole
// parse, so one URI is one pointer until the parse ends: the answer for a
// pointer is remembered, and forgotten when the next part begins.
struct Remembered {
  const char* data = nullptr;
  std::size_t size = 0;
  bool in = false;
};
thread_local Remembered remembered[6][2];

bool Compare(std::string_view uri, Ns ns);

}  // namespace

void ForgetNamespaces() {
  for (auto& pair : remembered) pair[0] = pair[1] = Remembered{};
}

bool InNs(std::string_view uri, Ns ns) {
  Remembered* slots = remembered[static_cast<int>(ns)];
  for (int k = 0; k < 2; ++k) {
    if (slots[k].data == uri.data() && slots[k].size == uri.size() && uri.data() != nullptr) return slots[k].in;
  }
  const bool in = Compare(uri, ns);
  slots[1] = slots[0];
  slots[0] = Remembered{uri.data(), uri.size(), in};
  return in;
}

bool InNs(const char* uri, Ns ns) {
  if (uri == nullptr) return false;
  // The address alone decides while the part's parse lasts.
  Remembered* slots = remembered[static_cast<int>(ns)];
  for (int k = 0; k < 2; ++k) {
    if (slots[k].data == uri) return slots[k].in;
  }
  return InNs(std::string_view(uri), ns);
}

namespace {

bool Compare(std::string_view uri, Ns ns) {
  switch (ns) {
    case Ns::Word:
      return Named(uri, "http://schemas.openxmlformats.org/wordprocessingml/2006/main") ||
             Named(uri, "http://purl.oclc.org/ooxml/wordprocessingml/main");
    case Ns::WordDrawing:
      return Named(uri, "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing") ||
             Named(uri, "http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing");
    case Ns::Spreadsheet:
      return Named(uri, "http://schemas.openxmlformats.org/spreadsheetml/2006/main") ||
             Named(uri, "http://purl.oclc.org/ooxml/spreadsheetml/main");
    case Ns::Presentation:
      return Named(uri, "http://schemas.openxmlformats.org/presentationml/2006/main") ||
             Named(uri, "http://purl.oclc.org/ooxml/presentationml/main");
    case Ns::Relationships:
      return Named(uri, "http://schemas.openxmlformats.org/officeDocument/2006/relationships") ||
             Named(uri, "http://purl.oclc.org/ooxml/officeDocument/relationships");
    case Ns::Drawing:
      return Named(uri, "http://schemas.openxmlformats.org/drawingml/2006/main") ||
             Named(uri, "http://purl.oclc.org/ooxml/drawingml/main");
  }
  return false;
}

}  // namespace

std::optional<CellRef> ParseCellRef(std::string_view ref) {
  CellRef r;
  std::size_t i = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') {
    if (i >= 3) return std::nullopt;  // past XFD
    r.column = r.column * 26 + static_cast<std::uint64_t>(ref[i] - 'A' + 1);
    ++i;
  }
  if (i == 0 || i == ref.size()) return std::nullopt;
  if (ref[i] == '0') return std::nullopt;
  for (; i < ref.size(); ++i) {
    if (ref[i] < '0' || ref[i] > '9' || r.row > 100000000) return std::nullopt;
    r.row = r.row * 10 + static_cast<std::uint64_t>(ref[i] - '0');
  }
  return r;
}

std::optional<CellRange> ParseCellRange(std::string_view ref) {
  const std::size_t colon = ref.find(':');
  const std::optional<CellRef> a = ParseCellRef(ref.substr(0, colon));
  if (!a) return std::nullopt;
  std::optional<CellRef> b = a;
  if (colon != std::string_view::npos) b = ParseCellRef(ref.substr(colon + 1));
  if (!b) return std::nullopt;
  CellRange range;
  range.first = {std::min(a->column, b->column), std::min(a->row, b->row)};
  range.last = {std::max(a->column, b->column), std::max(a->row, b->row)};
  return range;
}

std::optional<std::uint64_t> ParseIndex(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\t' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

bool IsXmlNumber(std::string_view t) {
  // xsd:double allows white space around the lexical form.
  while (!t.empty() && (t.front() == ' ' || t.front() == '\n' || t.front() == '\t' || t.front() == '\r'))
    t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\n' || t.back() == '\t' || t.back() == '\r'))
    t.remove_suffix(1);
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == t.size();
}

std::uint64_t Utf16Length(std::string_view utf8) {
  std::uint64_t n = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++n;  // a character starts
    if ((c & 0xF8) == 0xF0) ++n;  // four bytes: a surrogate pair
  }
  return n;
}

std::string FoldCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace zindrel::package::rules
