// Two files at once, through the comparison on all three layers: records,
// package parts and canonical XML. The input is a little-endian 16-bit
// length, then that many bytes of the first file, then the second file.
//
// Beyond surviving (libxml2 parsing whatever a part holds, inflate of any
// data), each pair is held to what the comparison promises:
//   - every offset a difference gives lies inside its side's file, or where
//     it ends, and every list row and entry it names exists;
//   - entries pair up with central rows of their own side;
//   - nothing the scan, the parts or the content layer does reads past the
//     end of either file;
//   - a file compared with itself has no difference at all, on any layer,
//     however damaged it is;
//   - every difference and entry is put into words in both languages, as
//     the window shows them and as the terminal does.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "analysis/ByteSource.h"
#include "analysis/ResultRow.h"
#include "analysis/ScanRun.h"
#include "compare/Compare.h"
#include "compare/Side.h"
#include "fuzz/FuzzCheck.h"
#include "text/CompareText.h"

namespace {

using namespace zindrel;

using fuzz::BoundedSource;

// "a" and "b" are the two files; nothing else exists.
class PairOpener final : public FileOpener {
 public:
  PairOpener(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) : a_(a), b_(b) {}
  OpenResult Open(const std::string& path) override {
    FUZZ_CHECK(path == "a" || path == "b");
    return {std::make_unique<BoundedSource>(path == "a" ? a_ : b_), "", {}};
  }

 private:
  std::span<const std::uint8_t> a_, b_;
};

std::string Named(std::string_view, bool) { return "N"; }

CompareSide Open(const std::string& path, PairOpener& opener) {
  OpenedSide opened = OpenSide(path, opener, Named);
  FUZZ_CHECK(opened.side.has_value());
  return std::move(*opened.side);
}

void CheckSide(const DiffSide& side, const CompareSide& file) {
  if (side.offset) FUZZ_CHECK(*side.offset <= file.file->Size());
  if (side.row) FUZZ_CHECK(*side.row < file.rows.size());
}

// The window's escaping and the terminal's, each in both languages.
void Render(const Comparison& c) {
  for (const EscapeMode escape : {EscapeMode::Display, EscapeMode::Terminal}) {
    text::CompareStyle style;
    style.escape = escape;
    for (const text::Language language : {text::Language::Zh, text::Language::En}) {
      // An entry's name may be empty, and so may its heading.
      for (const EntryPair& e : c.entries) (void)text::EntryHeading(language, style, e);
      for (const Difference& d : c.differences) {
        FUZZ_CHECK(!text::DifferenceTitle(language, style, d).empty());
        (void)text::FirstDifference(language, d);
        for (const DiffSide* side : {&d.a, &d.b}) {
          (void)text::SideValue(language, style, d, *side);
          (void)text::SidePlace(language, style, d, *side);
          const std::string line = text::SideLine(language, style, d, *side);
          if (!side->present()) FUZZ_CHECK(line == text::NoSide(language));
        }
      }
      FUZZ_CHECK(!text::Verdict(language, c, Summarise(c, 0xFF)).empty());
    }
  }
}

void CheckComparison(const Comparison& c, const CompareSide& a, const CompareSide& b) {
  FUZZ_CHECK(!c.stopped);
  for (const EntryPair& e : c.entries) {
    FUZZ_CHECK(e.a.has_value() || e.b.has_value());
    if (e.a) FUZZ_CHECK(*e.a < a.rows.size() && a.rows[*e.a].kind() == ResultRow::Kind::Central);
    if (e.b) FUZZ_CHECK(*e.b < b.rows.size() && b.rows[*e.b].kind() == ResultRow::Kind::Central);
  }
  for (const Difference& d : c.differences) {
    if (d.entry) FUZZ_CHECK(*d.entry < c.entries.size());
    FUZZ_CHECK(d.count >= 1);
    CheckSide(d.a, a);
    CheckSide(d.b, b);
  }
  Render(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::span<const std::uint8_t> rest(data + 2, size - 2);
  const std::size_t split = std::min<std::size_t>(data[0] | (std::size_t{data[1]} << 8), rest.size());
  PairOpener opener(rest.first(split), rest.subspan(split));

  const CompareSide a = Open("a", opener);
  const CompareSide b = Open("b", opener);
  CheckComparison(Compare(a, b), a, b);

  // The same bytes on both sides: whatever is wrong with them is wrong
  // alike, so nothing may differ.
  const CompareSide again = Open("a", opener);
  const Comparison self = Compare(a, again);
  CheckComparison(self, a, again);
  FUZZ_CHECK(self.differences.empty());
  return 0;
}
