// The renderings every list writer builds on: numbers, hex, JSON strings,
// whole rows of cells, and which names show as they are stored. The writers
// lay rows out through a pointer into room reserved beforehand, so beside
// the texts these check that the room given for the widest text is enough.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/Json.h"
#include "analysis/Render.h"
#include "analysis/ResultRow.h"
#include "platform/TextCodec.h"

namespace zindrel {
namespace {

TEST(Render, DecimalAtEveryChangeOfLength) {
  // Each power of ten and the number before it, up to the largest value:
  // where the length changes is where a digit table writer goes wrong.
  std::vector<std::uint64_t> values = {0, UINT16_MAX, UINT32_MAX, UINT64_MAX};
  for (std::uint64_t p = 10;; p *= 10) {
    values.push_back(p - 1);
    values.push_back(p);
    if (p > UINT64_MAX / 10) break;
  }
  for (const std::uint64_t v : values) {
    char buf[kMaxDecimalLen + 1];
    buf[kMaxDecimalLen] = '#';
    char* end = WriteDecimal(buf, v);
    EXPECT_EQ(std::string(buf, end), std::to_string(v));
    EXPECT_EQ(buf[kMaxDecimalLen], '#') << v;  // nothing past the room
    EXPECT_EQ(Decimal(v), std::to_string(v));
  }
}

TEST(Render, HexBytesInFileOrder) {
  const std::uint8_t bytes[] = {0x00, 0x09, 0x0A, 0x7F, 0x80, 0xC3, 0xFF};
  std::string upper = "x";
  AppendHexBytes(upper, bytes, sizeof bytes);
  EXPECT_EQ(upper, "x00090A7F80C3FF");
  char lower[2 * sizeof bytes];
  EXPECT_EQ(std::string(lower, WriteLowerHexBytes(lower, bytes, sizeof bytes)), "00090a7f80c3ff");
  EXPECT_EQ(CrcAsListed(0xD456B7B9), "B9B756D4");
}

TEST(Render, JsonStringEscapesOnlyWhatItMust) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"", R"("")"},
      {"plain/name.xml", R"("plain/name.xml")"},
      {"q\"b\\s", R"("q\"b\\s")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {" ~\x7f", R"(" ~\u007f")"},
      {"\xe4\xb8\xad\xc3", "\"\xe4\xb8\xad\xc3\""},  // high bytes are the caller's UTF-8
  };
  for (const auto& c : cases) {
    std::string out = "[";
    AppendJsonString(out, c.in);
    EXPECT_EQ(out, "[" + std::string(c.out)) << c.in;
  }
}

TEST(Render, JsonStringRoomHoldsTheWorstText) {
  // Every byte a \u00XX: the text fills the room exactly.
  const std::string worst(40, '\x01');
  std::string room(JsonStringRoom(worst.size()), '#');
  char* end = WriteJsonString(room.data(), worst);
  EXPECT_EQ(end, room.data() + room.size());
}

// A row whose every cell is at its widest: each 16- and 32-bit field all
// ones, and start and end offsets of twenty digits.
ResultRow WidestRow(ResultRow::Kind kind) {
  std::array<std::uint8_t, kCentralHeaderLen> fixed;
  fixed.fill(0xFF);
  const std::uint64_t start = 10'000'000'000'000'000'000u;
  return kind == ResultRow::Kind::Central ? ResultRow::Central(start, UINT32_MAX, fixed.data(), "n")
                                          : ResultRow::Local(start, fixed.data(), "n");
}

// Cells first..last-1 the slow way, one Cell() at a time.
std::string QuotedOneByOne(const ResultRow& row, int first, int last) {
  std::string s;
  for (int k = first; k < last; ++k) s += (k == first ? "\"" : ",\"") + row.Cell(k) + "\"";
  return s;
}

TEST(Render, QuotedCellsAreTheCellsAndFitTheirRoom) {
  for (const auto kind : {ResultRow::Kind::Central, ResultRow::Kind::Local}) {
    const ResultRow row = WidestRow(kind);
    ASSERT_EQ(row.Cell(ResultRow::kStartCell).size(), kMaxDecimalLen);
    for (const auto& [first, last] : {std::pair{0, ResultRow::kNameCell},
                                      std::pair{ResultRow::kNameCell + 1, ResultRow::kCellCount},
                                      std::pair{3, 4}, std::pair{5, 5}}) {
      std::string room(ResultRow::kQuotedCellsRoom, '#');
      char* end = row.WriteQuotedCells(first, last, room.data());
      ASSERT_LE(end, room.data() + room.size());
      EXPECT_EQ(std::string(room.data(), end), QuotedOneByOne(row, first, last)) << first << ".." << last;
    }
    char caption[ResultRow::kMaxFixedCellLen];
    EXPECT_EQ(std::string(caption, row.WriteCaption(caption)), row.Caption());
  }
  EXPECT_EQ(WidestRow(ResultRow::Kind::Central).Caption(), "4294967295");
}

TEST(Render, ShowsAsIsOnlyWhereTheDisplayFormsCopy) {
  const struct {
    std::string_view raw;
    bool display;
    bool terminal;
  } cases[] = {
      {"", true, true},
      {"word/document.xml", true, true},
      {" !\"~", true, true},
      {"back\\slash", true, false},
      {"tab\there", false, false},
      {"del\x7f", false, false},
      {std::string_view("zero\0x", 6), false, false},
      {"\xe4\xb8\xad", false, false},
      {"\xd6\xd0", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShowsAsIs(c.raw, EscapeMode::Display), c.display) << c.raw;
    EXPECT_EQ(ShowsAsIs(c.raw, EscapeMode::Terminal), c.terminal) << c.raw;
    // Where it says so, every display form is the bytes themselves.
    for (const auto mode : {EscapeMode::Display, EscapeMode::Terminal}) {
      if (!ShowsAsIs(c.raw, mode)) continue;
      EXPECT_EQ(NameForDisplay(c.raw, true, mode), c.raw);
      EXPECT_EQ(NameForDisplay(c.raw, false, mode), c.raw);
      EXPECT_EQ(Utf8ForDisplay(c.raw, mode), c.raw);
    }
  }
}

}  // namespace
}  // namespace zindrel
