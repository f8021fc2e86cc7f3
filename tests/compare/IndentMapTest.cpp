// The indented page and the part as stored: a place a finding names in the
// stored part (its '<', a character inside a tag, a whole line) is found on
// the page, in parts written on one line, on many, in UTF-16, and in one
// of a hundred thousand tags.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "compare/XmlIndent.h"

namespace zindrel {
namespace {

struct Indented {
  std::string text;
  IndentMap map;
  bool sound = false;
};

std::span<const std::uint8_t> BytesOf(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Fed in small pieces, as the data reader hands a part over.
void IndentInto(Indented& out, std::string_view part, std::size_t piece = 7) {
  XmlIndenter indenter([&](std::string_view s) { out.text.append(s); }, &out.map);
  bool sound = true;
  for (std::size_t at = 0; at < part.size() && sound; at += piece) sound = indenter.Feed(BytesOf(part.substr(at, piece)));
  out.sound = indenter.Finish() && sound;
}

// What the page holds from a place on: the rest of its line.
std::string From(const std::string& text, TextPlace place) {
  std::size_t at = 0;
  for (std::uint64_t line = 1; line < place.line; ++line) {
    at = text.find('\n', at);
    if (at == std::string::npos) return "(no line " + std::to_string(place.line) + ")";
    ++at;
  }
  const std::size_t end = std::min(text.find('\n', at), text.size());
  for (std::uint64_t c = 1; c < place.column && at < end; ++c) {
    ++at;
    while (at < end && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(at, end - at);
}

std::string Utf16Le(std::string_view ascii) {
  std::string out("\xFF\xFE", 2);
  for (const char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

TEST(IndentMapTest, APlaceInThePartAsStoredIsFoundOnTheIndentedPage) {
  const std::string office =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<w:document xmlns:w=\"u\"><w:body><w:p><w:r><w:t>A</w:t></w:r></w:p><w:p/></w:body></w:document>";
  struct Case {
    const char* name;
    std::string part;
    TextPlace stored;
    std::optional<TextPlace> shown;  // none: nothing to find
    std::string startsWith;          // what the page holds there
  };
  const std::vector<Case> cases = {
      {"the root of a part on two lines", office, {2, 1}, TextPlace{2, 1}, "<w:document xmlns:w=\"u\">"},
      {"an empty element deep in the line", office, {2, 67}, TextPlace{9, 5}, "<w:p/>"},
      {"an element that holds text", office, {2, 43}, TextPlace{6, 9}, "<w:t>A</w:t>"},
      {"a character inside a tag keeps its distance", office, {2, 44}, TextPlace{6, 10}, "w:t>A</w:t>"},
      {"text after a tag on its line", office, {2, 48}, TextPlace{6, 14}, "A</w:t>"},
      {"the declaration is before every tag", office, {1, 3}, std::nullopt, ""},
      {"a whole line: its first tag", office, {2, 0}, TextPlace{2, 1}, "<w:document"},
      {"characters beyond one byte count once",
       "<a t=\"中文𝄞\"><b/></a>", {1, 12}, TextPlace{3, 3}, "<b/>"},
      {"a tag over several lines, indented as stored",
       "<a>\n  <b\n     x=\"1\"/>\n\t<c>text</c></a>", {2, 3}, TextPlace{3, 3}, "<b x=\"1\"/>"},
      {"the tag after it", "<a>\n  <b\n     x=\"1\"/>\n\t<c>text</c></a>", {4, 2}, TextPlace{4, 3}, "<c>text</c>"},
      {"a line holding no tag of its own: the tag before it",
       "<a>\n<b>one\ntwo</b>\n</a>", {3, 0}, TextPlace{3, 3}, "<b>one"},
      {"an element inside text stays on its line",
       "<p>one <i>two</i> three</p>", {1, 8}, TextPlace{2, 8}, "<i>two</i> three</p>"},
      {"after a byte-order mark", "\xEF\xBB\xBF<a>\n<b/></a>", {2, 1}, TextPlace{3, 3}, "<b/>"},
      {"in UTF-16", Utf16Le("<a>\n<b c=\"d\"/></a>"), {2, 1}, TextPlace{3, 3}, "<b c=\"d\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, c.part.size()}) {
      Indented indented;
      IndentInto(indented, c.part, piece);
      ASSERT_TRUE(indented.sound) << indented.text;
      const std::optional<TextPlace> shown = indented.map.Locate(c.stored);
      ASSERT_EQ(shown.has_value(), c.shown.has_value()) << indented.text;
      if (!shown) continue;
      EXPECT_EQ(shown->line, c.shown->line) << indented.text;
      EXPECT_EQ(shown->column, c.shown->column) << indented.text;
      EXPECT_EQ(From(indented.text, *shown).substr(0, c.startsWith.size()), c.startsWith) << indented.text;
    }
  }
}

// A part written on one line of a hundred thousand elements: every one is
// found on its own line of the page, the answer for a place is final once
// a later tag is in, and the table takes a few bytes a tag.
TEST(IndentMapTest, EveryTagOfALongLineIsFoundAndTheTableStaysSmall) {
  constexpr int kRows = 100'000;
  std::string part = "<?xml version=\"1.0\"?>\n<sheet><data>";
  const std::size_t lineStart = part.find('\n') + 1;
  std::vector<std::uint64_t> columns;
  for (int i = 0; i < kRows; ++i) {
    columns.push_back(part.size() - lineStart + 1);
    part += "<row r=\"" + std::to_string(i) + "\"><c>" + std::to_string(i * 7) + "</c></row>";
  }
  part += "</data></sheet>";
  Indented indented;
  IndentInto(indented, part, 4096);
  ASSERT_TRUE(indented.sound);
  EXPECT_EQ(indented.map.size(), 2u + 2u * kRows);
  // Well under the two whole places a tag would take written out.
  EXPECT_LT(indented.map.bytes(), indented.map.size() * 2 * sizeof(TextPlace) / 3);
  for (const int i : {0, 1, 63, 64, 65, 4097, kRows / 2, kRows - 1}) {
    SCOPED_TRACE(i);
    const TextPlace stored{2, columns[static_cast<std::size_t>(i)]};
    const std::optional<TextPlace> shown = indented.map.Locate(stored);
    ASSERT_TRUE(shown.has_value());
    // The declaration, <sheet>, <data>, then a row and its cell each.
    EXPECT_EQ(shown->line, 4u + 3u * static_cast<std::uint64_t>(i));
    EXPECT_EQ(From(indented.text, *shown), "<row r=\"" + std::to_string(i) + "\">");
  }
  EXPECT_GT(columns[kRows / 2], 2000u);

  // Half fed: a place before the last tag in is settled, one after it not;
  // a whole line as soon as a tag on it is in.
  Indented half;
  XmlIndenter indenter([&](std::string_view s) { half.text.append(s); }, &half.map);
  ASSERT_TRUE(indenter.Feed(BytesOf(std::string_view(part).substr(0, part.size() / 2))));
  EXPECT_TRUE(half.map.Settled({2, columns[10]}));
  EXPECT_FALSE(half.map.Settled({2, columns[kRows - 1]}));
  EXPECT_TRUE(half.map.Settled({2, 0}));
  EXPECT_TRUE(half.map.Settled({1, 0}));
  EXPECT_FALSE(half.map.Settled({3, 0}));
}

}  // namespace
}  // namespace zindrel
