// The parser's places for start tags, which every rule finding points
// with, and the verdict a file's findings come to. What each rule finds in
// real producers' documents is tested from the command line
// (tests/cli/test_rules.py).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "package/Xml.h"
#include "package/rules/Rule.h"
#include "package/rules/Verdict.h"

namespace zindrel::package {
namespace {

struct Starts final : xml::Listener {
  std::vector<std::pair<std::string, rules::Place>> tags;
  void Start(const xml::Element& e) override {
    const xml::Element::Place p = e.Spot();
    tags.emplace_back(std::string(e.localName), rules::Place{p.line, p.column});
  }
};

// Where each tag of text starts, the text pushed in pieces of `piece` bytes.
std::vector<std::pair<std::string, rules::Place>> TagPlaces(std::string_view text, std::size_t piece) {
  Starts starts;
  xml::PushParser parser({}, &starts);
  for (std::size_t at = 0; at < text.size(); at += piece) {
    const std::string_view chunk = text.substr(at, piece);
    parser.Push({reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()});
  }
  parser.Finish();
  EXPECT_FALSE(parser.problem());
  return starts.tags;
}

// The place of the n-th '<' that opens an element, counted the parser's way:
// lines from 1, columns in characters from 1.
rules::Place Expected(std::string_view text, std::string_view tag) {
  const std::size_t at = text.find("<" + std::string(tag));
  rules::Place p{1, 1};
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++p.column;
    }
  }
  return p;
}

TEST(TagPlaces, EveryStartTagIsPlacedAtItsOpeningBracketInAnyPieces) {
  const std::string longLine = "<a>" + std::string(3000, ' ') + "<deep x=\"1\"/></a>";
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> tags;  // each appears once
  } kCases[] = {
      {"the root after the declaration", "<?xml version=\"1.0\"?>\n<root><child/></root>", {"root", "child"}},
      {"one long line", longLine, {"a", "deep"}},
      {"after characters of two and three bytes", "<r>\xc3\xa9\xe4\xb8\xad<s/>\xe4\xb8\xad\n  <t/></r>", {"r", "s", "t"}},
      {"attributes over lines", "<r>\n  <s a=\"1\"\n     b=\"2\"\n  >x</s><t\nc=\"3\"/></r>", {"r", "s", "t"}},
      {"a '>' inside a value", "<r><s a=\"x>y\"/><t/></r>", {"r", "s", "t"}},
  };
  for (const auto& c : kCases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const auto got = TagPlaces(c.text, piece);
      ASSERT_EQ(got.size(), c.tags.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, c.tags[i]);
        const rules::Place want = Expected(c.text, c.tags[i]);
        EXPECT_EQ(got[i].second.line, want.line) << c.tags[i];
        EXPECT_EQ(got[i].second.column, want.column) << c.tags[i];
      }
    }
  }
}

Finding Found(std::string_view code, Severity severity, std::string part = {}, std::uint64_t count = 0) {
  Finding f;
  f.code = code;
  f.severity = severity;
  if (!part.empty()) f.values.push_back({"part", part});
  if (count != 0) f.values.push_back({"count", count});
  return f;
}

TEST(Verdicts, TheWorstConsequenceDecidesAndItsPlacesAreCounted) {
  using K = rules::Verdict::Kind;
  using A = rules::Application;
  const std::string sheet = "xl/worksheets/sheet1.xml";
  const struct {
    const char* name;
    std::vector<Finding> findings;
    std::string path;
    K kind;
    A application;
    std::string code;
    std::uint64_t count;
  } kCases[] = {
      {"nothing", {}, "a.xlsx", K::Sound, A::Office, "", 0},
      {"a note only", {Found("data-descriptors", Severity::Note)}, "a.zip", K::Sound, A::Office, "", 0},
      {"a warning no rule names", {Found("gap", Severity::Warning)}, "a.zip", K::Warnings, A::Office, "", 0},
      {"a rule's places in one part add up",
       {Found("xlsx-merge-overlap", Severity::Error, sheet, 3), Found("xlsx-merge-overlap", Severity::Error, sheet)},
       "a.xlsx", K::Repair, A::Excel, "xlsx-merge-overlap", 4},
      {"a refusal outweighs a repair prompt",
       {Found("xlsx-merge-overlap", Severity::Error, sheet), Found("ooxml-main-relationship", Severity::Error, "x")},
       "a.docx", K::Refuses, A::Word, "ooxml-main-relationship", 1},
      {"a broken container outweighs a repair prompt, which may be its echo",
       {Found("docx-cell-without-paragraph", Severity::Error, "word/document.xml"),
        Found("data-crc-mismatch", Severity::Error)},
       "a.docx", K::Broken, A::Word, "data-crc-mismatch", 1},
      {"a repair prompt where the container is sound",
       {Found("gap", Severity::Warning), Found("docx-cell-without-paragraph", Severity::Error, "word/document.xml")},
       "a.docx", K::Repair, A::Word, "docx-cell-without-paragraph", 1},
      {"a broken container where no rule speaks", {Found("data-crc-mismatch", Severity::Error)}, "a.zip", K::Broken,
       A::Office, "data-crc-mismatch", 1},
      {"dropped content is said, as the application's",
       {Found("docx-element-order", Severity::Warning, "word/document.xml", 2)}, "a.docx", K::DropsContent, A::Word,
       "docx-element-order", 2},
      {"a rule of every package speaks for the file's application",
       {Found("ooxml-relationship-id-missing", Severity::Error, "ppt/slides/slide1.xml")}, "deck.PPTX", K::Repair,
       A::PowerPoint, "ooxml-relationship-id-missing", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const rules::Verdict v = rules::VerdictOf(c.findings, true, c.path);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.code, c.code);
    EXPECT_EQ(v.count, c.count);
    if (!c.code.empty()) {
      EXPECT_EQ(v.application, c.application);
    }
  }
  EXPECT_EQ(rules::VerdictOf({}, false, "a.docx").kind, K::NotAnalysed);
}

TEST(Rules, EveryRuleNamesItsEvidenceAndIsFoundByItsCode) {
  for (const rules::Rule* r : rules::AllRules()) {
    SCOPED_TRACE(r->code);
    EXPECT_EQ(rules::RuleOf(r->code), r);
    // An error or a warning rests on what an application is shown to do.
    if (r->severity != Severity::Note) {
      EXPECT_FALSE(r->thread.empty());
    }
    if (r->severity == Severity::Error) {
      EXPECT_NE(r->consequence, rules::Consequence::Opens);
    }
  }
}

}  // namespace
}  // namespace zindrel::package
