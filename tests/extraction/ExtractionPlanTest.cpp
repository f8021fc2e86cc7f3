// Where a checked line goes: folders, output path, byte range, refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extraction/ExtractionPlan.h"

namespace zindrel {
namespace {

using namespace std::string_literals;

// Checks how PlanExtraction turns six texts (type, first and last byte, entry name, source path,
// destination) into the folders, output path and byte range of one output file, without touching a
// disk. Tables of rows drive the layout and range tests; the remaining tests cover refused names
// and the text helpers. A result's status has to be read before its plan. Plans join their pieces
// with a backslash whatever the platform, and NativeFullPath and NativeBelow turn those joins into
// the system's separators afterwards.
constexpr const char* kCentral = "504B0102";
// The type text is compared whole and by case: the central text earns the "-Root" before ".Bin",
// while the lower-case and the longer text in the table are named like a local line.
constexpr const char* kLocal = "504B0304";

struct LayoutCase {
  const char* what;
  std::string type;
  std::string name;
  std::string source;
  std::string dest;
  // Full paths rather than single names, parents before children, because folders have to be made
  // in that order.
  std::vector<std::string> folders;
  std::string output;
};

class PlanLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PlanLayout, FoldersAndOutputPath) {
  const LayoutCase& c = GetParam();
  const PlanResult r = PlanExtraction(c.type, "100", "457", c.name, c.source, c.dest);
  // A fatal check, so that a refused row does not go on to compare a plan it never got.
  ASSERT_EQ(r.status, PlanStatus::Planned) << c.what;
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < r.plan.FolderCount(); ++i) folders.emplace_back(r.plan.Folder(i));
  EXPECT_EQ(folders, c.folders) << c.what;
  EXPECT_EQ(r.plan.OutputPath, c.output) << c.what;
  EXPECT_EQ(r.plan.DestLength, c.dest.size() + 1) << c.what;
}

const std::string B = R"(D:\out\b.docx)";

INSTANTIATE_TEST_SUITE_P(
    WorkedExampleAndEdges, PlanLayout,
    ::testing::Values(
        LayoutCase{"worked example, central line", kCentral, "word/_rels/document.xml.rels", R"(C:\a\b.docx)", R"(D:\out)",
                   {B, B + R"(\word)", B + R"(\word\_rels)"}, B + R"(\word\_rels\document.xml.rels-Root.Bin)"},
        LayoutCase{"worked example, local line", kLocal, "word/_rels/document.xml.rels", R"(C:\a\b.docx)", R"(D:\out)",
                   {B, B + R"(\word)", B + R"(\word\_rels)"}, B + R"(\word\_rels\document.xml.rels.Bin)"},
        LayoutCase{"no folder", kLocal, "[Content_Types].xml", R"(C:\a\b.docx)", R"(D:\out)", {B},
                   B + R"(\[Content_Types].xml.Bin)"},
        LayoutCase{"folder entry", kLocal, "word/", R"(C:\a\b.docx)", R"(D:\out)", {B, B + R"(\word)"},
                   B + R"(\word\.Bin)"},
        LayoutCase{"leading slash", kLocal, "/x.xml", R"(C:\a\b.docx)", R"(D:\out)", {B, B + R"(\)"},
                   B + R"(\\x.xml.Bin)"},
        LayoutCase{"double slash", kLocal, "a//b.xml", R"(C:\a\b.docx)", R"(D:\out)",
                   {B, B + R"(\a)", B + R"(\a\)"}, B + R"(\a\\b.xml.Bin)"},
        LayoutCase{"backslash is no split point", kLocal, R"(a\b.xml)", R"(C:\a\b.docx)", R"(D:\out)", {B},
                   B + R"(\a\b.xml.Bin)"},
        LayoutCase{"empty name", kLocal, "", R"(C:\a\b.docx)", R"(D:\out)", {B}, B + R"(\.Bin)"},
        LayoutCase{"central line of the same name", kCentral, "[Content_Types].xml", R"(C:\a\b.docx)", R"(D:\out)",
                   {B}, B + R"(\[Content_Types].xml-Root.Bin)"},
        LayoutCase{"lower-case type text", "504b0102", "a.xml", R"(C:\a\b.docx)", R"(D:\out)", {B}, B + R"(\a.xml.Bin)"},
        LayoutCase{"type text with more after it", "504B01020", "a.xml", R"(C:\a\b.docx)", R"(D:\out)", {B},
                   B + R"(\a.xml.Bin)"},
        LayoutCase{"source without separator", kLocal, "[Content_Types].xml", "b.docx", R"(D:\out)", {R"(D:\out\)"},
                   R"(D:\out\\[Content_Types].xml.Bin)"},
        LayoutCase{"source ending in a separator", kLocal, "a.xml", R"(C:\a\)", R"(D:\out)", {R"(D:\out\)"},
                   R"(D:\out\\a.xml.Bin)"},
        LayoutCase{"destination is a drive's root", kLocal, "a.xml", R"(C:\a\b.docx)", R"(D:\)", {R"(D:\\b.docx)"},
                   R"(D:\\b.docx\a.xml.Bin)"},
        LayoutCase{"Linux source path", kCentral, "xl/workbook.xml", "/home/ann/q3 report.xlsx", "/tmp/out",
                   {R"(/tmp/out\q3 report.xlsx)", R"(/tmp/out\q3 report.xlsx\xl)"},
                   R"(/tmp/out\q3 report.xlsx\xl\workbook.xml-Root.Bin)"},
        LayoutCase{"zero byte kept in every text", kLocal, "a\0b/c.xml"s, R"(C:\a\b.docx)", R"(D:\out)",
                   {B, B + "\\a\0b"s}, B + "\\a\0b\\c.xml.Bin"s}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return "case" + std::to_string(info.index); });

struct RangeCase {
  std::string start, end;
  PlanStatus status;
  std::uint64_t startValue, count;
};

// The end is the last byte taken, so the count is end - start + 1: 773 - 700 + 1 = 74. An end one
// below the start therefore means zero bytes, and two below is a bad range. Digits must fill the
// whole text: a sign, a blank, a hex prefix or an empty text fails as a number.
TEST(PlanRange, SixtyFourBitOffsetsAndCounts) {
  const RangeCase cases[] = {
      {"700", "773", PlanStatus::Planned, 700, 74},
      {"100", "457", PlanStatus::Planned, 100, 358},
      {"0", "0", PlanStatus::Planned, 0, 1},
      {"10", "9", PlanStatus::Planned, 10, 0},  // an empty output file
      // The 2 GiB and 4 GiB limits are gone.
      {"0", "2147483647", PlanStatus::Planned, 0, 2147483648ull},
      {"2147483648", "4294967295", PlanStatus::Planned, 2147483648ull, 2147483648ull},
      {"4831838208", "7979593727", PlanStatus::Planned, 4831838208ull, 3147755520ull},
      {"0", "18446744073709551614", PlanStatus::Planned, 0, 18446744073709551615ull},
      {"10", "8", PlanStatus::BadRange, 0, 0},
      {"1", "18446744073709551615", PlanStatus::BadRange, 0, 0},  // end + 1 does not fit
      {"18446744073709551616", "0", PlanStatus::NumberFailure, 0, 0},
      {"0", "99999999999999999999", PlanStatus::NumberFailure, 0, 0},
      {"", "5", PlanStatus::NumberFailure, 0, 0},
      {"-1", "5", PlanStatus::NumberFailure, 0, 0},
      {"+1", "5", PlanStatus::NumberFailure, 0, 0},
      {"1 ", "5", PlanStatus::NumberFailure, 0, 0},
      {"0x10", "5", PlanStatus::NumberFailure, 0, 0},
  };
  for (const RangeCase& c : cases) {
    const PlanResult r = PlanExtraction(kLocal, c.start, c.end, "a.xml", "/x/b.docx", "/out");
    EXPECT_EQ(r.status, c.status) << c.start << ".." << c.end;
    if (c.status == PlanStatus::Planned) {
      EXPECT_EQ(r.plan.Start, c.startValue) << c.start;
      EXPECT_EQ(r.plan.ByteCount, c.count) << c.start << ".." << c.end;
    }
  }
}

// One piece equal to ".." is enough to refuse, even where the path would stay inside: "a/b/.." is
// refused though it would lead to a. Backslashes cut here although they make no folders, so
// "x/..\y" gives x, .. and y.
TEST(PlanRefusal, ParentPiecesAfterCuttingAtBothSeparators) {
  const std::string refused[] = {"..", "../x.xml", R"(a\..\..\x.xml)", "a/../../e", "foo/..", R"(..\e)",
                                 R"(..\/hello)", "a/b/..", "..\\", "x/..\\y"};
  for (const std::string& name : refused) {
    EXPECT_EQ(PlanExtraction(kLocal, "0", "9", name, R"(C:\a\b.docx)", R"(D:\out)").status, PlanStatus::Refused)
        << name;
  }
  // Pieces that only look like a step up stay, and so do absolute names:
  // every path still begins with the base folder.
  const std::string kept[] = {"...", "..a", "a..", ".", "./x", "/etc/passwd", R"(\\srv\share\x)", R"(C:\x)",
                              "..\0/x"s, ". ."};
  // Whole pieces are compared: "..\0" is three characters long and passes here, and WritePlan
  // refuses such a name later, once the zero byte has cut it to "..".
  for (const std::string& name : kept) {
    EXPECT_EQ(PlanExtraction(kLocal, "0", "9", name, R"(C:\a\b.docx)", R"(D:\out)").status, PlanStatus::Planned)
        << name;
  }
  // A source file whose name is ".." after its last separator.
  EXPECT_EQ(PlanExtraction(kLocal, "0", "9", "a.xml", R"(/home/ann/x\..)", "/out").status, PlanStatus::Refused);
  // The number failure comes first, as the range is read before anything else.
  EXPECT_EQ(PlanExtraction(kLocal, "x", "9", "../a", "/b.docx", "/out").status, PlanStatus::NumberFailure);
}

TEST(PlanText, BaseNameTakesWhatFollowsTheLastSeparatorOfEitherKind) {
  EXPECT_EQ(BaseName(R"(C:\a\b.docx)"), "b.docx");
  EXPECT_EQ(BaseName("/home/ann/b.docx"), "b.docx");
  EXPECT_EQ(BaseName(R"(/home/ann/folder\b.docx)"), "b.docx");
  EXPECT_EQ(BaseName("b.docx"), "");
  EXPECT_EQ(BaseName("/home/ann/"), "");
}

TEST(PlanText, NativePathsTurnOnlyThePlansJoinsIntoSeparators) {
#ifndef _WIN32
  // The destination keeps its own backslashes: it names the folder chosen.
  // A name's backslash, its own or that of a byte shown as \xNN, stays in
  // its piece where the separator is '/'.
  const PlanResult r = PlanExtraction(kLocal, "0", "1", R"(w\x/a\xc0.xml)", "/in/b.docx", R"(/tmp/odd\name)");
  ASSERT_EQ(r.status, PlanStatus::Planned);
  EXPECT_EQ(NativeFullPath(r.plan, r.plan.OutputPath), R"(/tmp/odd\name/b.docx/w\x/a\xc0.xml.Bin)");
  // The second argument is a length within OutputPath, which works because folders are prefixes of
  // it. Folder(1) is 24 characters long; dropping the first 14 (the destination and its join)
  // leaves b.docx\w\x, where just the plan's own join becomes '/'.
  EXPECT_EQ(NativeBelow(r.plan, r.plan.Folder(1).size()), R"(b.docx/w\x)");
  EXPECT_EQ(NativeBelow(r.plan, r.plan.Folder(0).size()), "b.docx");
  // Empty pieces leave separators in a row, for NativePieces to drop.
  const PlanResult empty = PlanExtraction(kLocal, "0", "1", "/x.xml", "b.docx", "/out");
  ASSERT_EQ(empty.status, PlanStatus::Planned);
  // The source has no separator and so an empty base name, and "/x.xml" starts with an empty
  // piece: hence two slashes.
  EXPECT_EQ(NativeBelow(empty.plan, empty.plan.OutputPath.size()), "//x.xml.Bin");
  // The file system sees nothing past a zero byte.
  const PlanResult zero = PlanExtraction(kLocal, "0", "1", "a\0b/c.xml"s, "/in/b.docx", "/out");
  ASSERT_EQ(zero.status, PlanStatus::Planned);
  EXPECT_EQ(NativeBelow(zero.plan, zero.plan.OutputPath.size()), "b.docx/a");
  EXPECT_EQ(NativePieces("/b.docx//w/./x/"), (std::vector<std::string>{"b.docx", "w", "x"}));
  // Unlike empty and "." pieces, a ".." is kept, so that a caller can still see the step up and
  // refuse it.
  EXPECT_EQ(NativePieces("/b.docx/../x"), (std::vector<std::string>{"b.docx", "..", "x"}));
  EXPECT_EQ(NativePieces(R"(b.docx/a\..\b)"), (std::vector<std::string>{"b.docx", R"(a\..\b)"}));
#endif
}

}  // namespace
}  // namespace zindrel
