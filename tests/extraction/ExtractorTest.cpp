// One extraction run over lines of real scans: each line cut out of its own
// source, a failed source reported once, refusals and number failures.
#include <gtest/gtest.h>

#include <map>

#include "extraction/Extractor.h"
#include "support/ScanResults.h"
#include "support/ZipWriter.h"
#include "tests/extraction/FakeFileSystem.h"

namespace zindrel {
namespace {

using test::Bytes;
using test::FakeFileSystem;
using test::SimpleArchive;

// The rows a scan of in-memory files lists, each tagged with its file.
std::vector<ResultRow> ScanRows(const std::map<std::string, Bytes>& files, const std::vector<std::string>& paths) {
  test::FakeOpener opener;
  for (const auto& [path, bytes] : files) opener.Add(path, bytes);
  test::CollectingSink sink;
  RunScan(paths, opener, sink);
  // Moved explicitly, because returning a member of a local would otherwise copy the rows.
  return std::move(sink.rows);
}

// Takes the last byte as part of the range, as the rows state it, so one is added for the
// iterator: 0..159 gives 160 bytes.
Bytes Slice(const Bytes& b, std::uint64_t start, std::uint64_t end) {
  return {b.begin() + static_cast<std::ptrdiff_t>(start), b.begin() + static_cast<std::ptrdiff_t>(end + 1)};
}

const CopyProgress kGoOn = [](std::uint64_t) { return true; };

// Both files hold an entry of the same name, at different offsets thanks to the padding entry, so
// bytes cut from the wrong source would not match.
TEST(Extractor, EveryLineComesOutOfItsOwnFile) {
  const Bytes a = SimpleArchive({{"word/document.xml", "<document of a/>"}}).bytes();
  const Bytes b = SimpleArchive({{"pad", std::string(500, 'p')}, {"word/document.xml", "<document of b, longer/>"}}).bytes();
  const std::map<std::string, Bytes> files = {{"/in/a.docx", a}, {"/in/b.docx", b}};
  const std::vector<std::string> paths = {"/in/a.docx", "/in/b.docx"};
  const std::vector<ResultRow> rows = ScanRows(files, paths);
  // The scan lists two lines for an entry, the central one first: a gives rows 0 and 1, b's
  // padding 2 and 3, b's document 4 and 5.
  ASSERT_EQ(rows.size(), 6u);

  FakeFileSystem fs;
  fs.sources = files;
  Extractor extractor(fs, "/out");
  for (const ResultRow& row : rows) {
    // The empty third argument is the callback that would be told the plan.
    const LineOutcome out = extractor.Extract(row, paths[row.source()], {}, kGoOn);
    EXPECT_EQ(out.status, LineStatus::Written) << row.name();
  }
  EXPECT_EQ(fs.destinations, (std::vector<std::string>{"/out"}));
  // Each source opened once, however many lines it has.
  EXPECT_EQ(fs.opened, paths);
  const auto& out = fs.tree.files;
  EXPECT_EQ(out.at("a.docx/word/document.xml-Root.Bin"), Slice(a, rows[0].start(), rows[0].end()));
  EXPECT_EQ(out.at("a.docx/word/document.xml.Bin"), Slice(a, rows[1].start(), rows[1].end()));
  EXPECT_EQ(out.at("b.docx/word/document.xml-Root.Bin"), Slice(b, rows[4].start(), rows[4].end()));
  EXPECT_EQ(out.at("b.docx/word/document.xml.Bin"), Slice(b, rows[5].start(), rows[5].end()));
}

// A local header whose sizes hold the ZIP64 mark: its record ends where its
// ZIP64 block says, not 4 GiB on, and is copied whole, no more.
TEST(Extractor, ALocalRecordEndsWhereItsZip64BlockSays) {
  test::LocalHeader l;
  l.name = "xl/big.bin";
  l.data = Bytes(100, 'b');
  l.compressedSize = l.uncompressedSize = 0xFFFFFFFF;
  // Block id 1, a length of 16, then the two real sizes of 8 bytes each: 20 bytes in all, which
  // the expected end below counts.
  l.extra = test::Cat({test::Le(1, 2), test::Le(16, 2), test::Le(100, 8), test::Le(100, 8)});
  test::ZipWriter w;
  const std::uint64_t at = w.Local(l);
  test::CentralHeader c = test::ZipWriter::CentralFor(l, static_cast<std::uint32_t>(at));
  // The central header gives the real sizes, so the mark stands in the local header alone.
  c.compressedSize = c.uncompressedSize = 100;
  w.Central(c);
  w.End();
  const std::map<std::string, Bytes> files = {{"/in/z.xlsx", w.bytes()}};
  const std::vector<ResultRow> rows = ScanRows(files, {"/in/z.xlsx"});
  ASSERT_EQ(rows.size(), 2u);
  // Fixed header 30, name 10, block 20 and data 100 make 160 bytes; the record starts at 0, so its
  // last byte is 159.
  EXPECT_EQ(rows[1].Cell(ResultRow::kEndCell), std::to_string(30 + 10 + 20 + 100 - 1));

  FakeFileSystem fs;
  fs.sources = files;
  Extractor extractor(fs, "/out");
  EXPECT_EQ(extractor.Extract(rows[1], "/in/z.xlsx", {}, kGoOn).status, LineStatus::Written);
  EXPECT_EQ(fs.tree.files.at("z.xlsx/xl/big.bin.Bin"), Slice(w.bytes(), at, at + 30 + 10 + 20 + 100 - 1));
}

TEST(Extractor, AFailedSourceIsReportedOnceAndItsLinesSkipped) {
  const Bytes a = SimpleArchive({{"x.xml", "1"}, {"y.xml", "2"}}).bytes();
  // Scanned from a good archive in memory, so the lines themselves are fine and the failure comes
  // from opening /in/gone.docx.
  const std::vector<ResultRow> rows = ScanRows({{"gone", a}}, {"gone"});
  FakeFileSystem fs;  // no sources at all: every open fails
  Extractor extractor(fs, "/out");
  std::vector<LineStatus> seen;
  for (const ResultRow& row : rows) seen.push_back(extractor.Extract(row, "/in/gone.docx", {}, kGoOn).status);
  EXPECT_EQ(seen, (std::vector<LineStatus>{LineStatus::SourceFailed, LineStatus::SourceSkipped,
                                           LineStatus::SourceSkipped, LineStatus::SourceSkipped}));
  // One attempt serves all four lines: the extractor remembers the failure and does not try again.
  EXPECT_EQ(fs.opened.size(), 1u);
  EXPECT_TRUE(fs.tree.folders.empty());
  EXPECT_TRUE(fs.tree.files.empty());
  // A line that belongs to no analysed file fails the same way.
  Extractor other(fs, "/out");
  // A fresh Extractor has no failure remembered yet, so it reports SourceFailed and not
  // SourceSkipped.
  EXPECT_EQ(other.Extract(rows[0], "", {}, kGoOn).status, LineStatus::SourceFailed);
}

TEST(Extractor, RefusedLinesMakeNothingAndThePlanIsToldBeforeWriting) {
  const Bytes a = SimpleArchive({{"../evil.xml", "1"}, {"ok.xml", "22"}}).bytes();
  const std::vector<ResultRow> rows = ScanRows({{"a", a}}, {"a"});
  FakeFileSystem fs;
  fs.sources["/in/a.zip"] = a;
  Extractor extractor(fs, "/out");
  std::vector<std::uint64_t> planned;
  std::vector<LineStatus> seen;
  // Both lines of "../evil.xml" are refused before the callback is reached, so planned gets two
  // counts from four lines.
  for (const ResultRow& row : rows) {
    seen.push_back(extractor.Extract(row, "/in/a.zip", [&](const ExtractionPlan& p) { planned.push_back(p.ByteCount); },
                                     kGoOn).status);
  }
  EXPECT_EQ(seen, (std::vector<LineStatus>{LineStatus::Refused, LineStatus::Refused, LineStatus::Written,
                                           LineStatus::Written}));
  // The local record is 30 bytes of fixed header, 6 of name and 2 of stored data: 38.
  EXPECT_EQ(planned, (std::vector<std::uint64_t>{rows[2].end() - rows[2].start() + 1, 30 + 6 + 2}));
  EXPECT_EQ(fs.tree.files.size(), 2u);
  EXPECT_EQ(fs.tree.folders, (std::set<std::string>{"a.zip"}));
}

}  // namespace
}  // namespace zindrel
