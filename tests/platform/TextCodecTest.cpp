// Decoding stored name bytes for display.
#include <gtest/gtest.h>

#include <string>

#include "platform/TextCodec.h"

namespace zindrel {
namespace {

using namespace std::string_literals;

TEST(NameForDisplay, Decoding) {
  const struct {
    const char* what;
    std::string raw;
    bool utf8;
    std::string expected;
  } kCases[] = {
      {"ASCII, no flag", "word/document.xml", false, "word/document.xml"},
      {"ASCII, UTF-8 flag", "word/document.xml", true, "word/document.xml"},
      {"GBK Chinese", "\xD6\xD0\xCE\xC4.txt", false, "中文.txt"},
      {"GBK extension range", "\x81\x40", false, "丂"},
      {"GBK bytes under the UTF-8 flag", "\xD6\xD0\xCE\xC4", true, R"(\xd6\xd0\xce\xc4)"},
      {"UTF-8 Chinese", "\xE4\xB8\xAD\xE6\x96\x87/a", true, "中文/a"},
      {"UTF-8 four bytes", "\xF0\x9F\x98\x80", true, "😀"},
      {"GBK: 80 and FF are not lead bytes", "\x80x\xFF", false, R"(\x80x\xff)"},
      {"GBK: lead byte at the end", "A\x81", false, R"(A\x81)"},
      {"GBK: lead byte before a blank", "\x81 b", false, R"(\x81 b)"},
      {"UTF-8: bad continuation", "\xC3(", true, R"(\xc3()"},
      {"UTF-8: overlong slash", "\xC0\xAF", true, R"(\xc0\xaf)"},
      {"UTF-8: surrogate", "\xED\xA0\x80", true, R"(\xed\xa0\x80)"},
      {"UTF-8: above U+10FFFF", "\xF4\x90\x80\x80", true, R"(\xf4\x90\x80\x80)"},
      {"UTF-8: cut short", "x\xE4\xB8", true, R"(x\xe4\xb8)"},
      {"stops at a zero byte", "ab\0cd"s, false, "ab"},
      {"stops at a zero byte, UTF-8", "ab\0cd"s, true, "ab"},
      {"zero byte first", "\0abc"s, false, ""},
      {"zero byte between GBK characters", "\xD6\xD0\0\xCE\xC4"s, false, "中"},
      {"controls kept outside a terminal", "a\tb\nc\\d", false, "a\tb\nc\\d"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NameForDisplay(c.raw, c.utf8), c.expected);
  }
}

TEST(NameForDisplay, TerminalEscapes) {
  const struct {
    const char* what;
    std::string raw;
    bool utf8;
    std::string expected;
  } kCases[] = {
      {"tab, newline, return, backslash", "a\tb\nc\rd\\e", false, R"(a\tb\nc\rd\\e)"},
      {"other C0 controls and DEL", "\x01x\x1B[31m\x7F", false, R"(\x01x\x1b[31m\x7f)"},
      {"C1 control in UTF-8", "a\xC2\x85z", true, R"(a\xc2\x85z)"},
      {"Chinese stays readable", "\xD6\xD0\t\xCE\xC4", false, R"(中\t文)"},
      {"invalid bytes as in display", "\xFF\\", true, R"(\xff\\)"},
      {"still stops at a zero byte", "a\n\0\n"s, false, R"(a\n)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NameForDisplay(c.raw, c.utf8, EscapeMode::Terminal), c.expected);
  }
}

TEST(Utf8ForDisplay, KeepsZeroBytesAndEscapesInvalidOnes) {
  const struct {
    std::string raw;
    EscapeMode mode;
    std::string expected;
  } kCases[] = {
      {"开始分析:/tmp/a.zip", EscapeMode::Display, "开始分析:/tmp/a.zip"},
      {"a\0b"s, EscapeMode::Display, "a\0b"s},
      {"a\0b"s, EscapeMode::Terminal, R"(a\x00b)"},
      {"\xD6\xD0.zip", EscapeMode::Display, R"(\xd6\xd0.zip)"},
      {R"(C:\docs\r.docx)", EscapeMode::Display, R"(C:\docs\r.docx)"},
      {R"(C:\docs\r.docx)", EscapeMode::Terminal, R"(C:\\docs\\r.docx)"},
      {"new\nline", EscapeMode::Terminal, R"(new\nline)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(Utf8ForDisplay(c.raw, c.mode), c.expected);
  }
}

}  // namespace
}  // namespace zindrel
