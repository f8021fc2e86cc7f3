// Extraction in the window, end to end: files analysed with "开始分析",
// lines checked, "提取选中的XML文件" with the folder chosen by the test, the
// real extraction worker writing to a temporary folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "platform/DiskFileSystem.h"
#include "platform/FileBytes.h"
#include "support/ZipWriter.h"
#include "tests/extraction/HoldingFileSystem.h"
#include "tests/ui/WindowFixture.h"
#include "tests/worker/QtTestSupport.h"

namespace zindrel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::SimpleArchive;
using testing::ProcessEventsUntil;

Bytes ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  Bytes b(fs::file_size(p));
  f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return b;
}

// Every regular file under root, relative to it, with its bytes.
std::map<std::string, Bytes> FilesUnder(const fs::path& root) {
  std::map<std::string, Bytes> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = ReadAll(e.path());
  }
  return out;
}

class ExtractInWindowTest : public uitest::WindowFixture {
 protected:
  void SetUp() override { fs::create_directories(out()); }

  void Extract() {
    chooser.folders = {QString::fromStdString(out().string())};
    form.N1()->trigger();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !workers.Extracting(); }, 60000));
  }
  fs::path out() const { return dir.path() / "out"; }
  // What the line's record is, cut straight from the bytes its file had.
  Bytes Expected(const Bytes& file, int line) {
    const ResultRow& r = form.lv1Items().row(line);
    return {file.begin() + static_cast<std::ptrdiff_t>(r.start()),
            file.begin() + static_cast<std::ptrdiff_t>(r.end() + 1)};
  }

};

// Two files analysed, then another one merely picked in the open dialog:
// every line still comes out of the file it was decoded from, under that
// file's name.
TEST_F(ExtractInWindowTest, LinesOfTwoFilesComeOutOfTheirOwnFiles) {
  const Bytes a = SimpleArchive({{"[Content_Types].xml", "<Types a/>"}, {"word/document.xml", "<w:body>a</w:body>"}}).bytes();
  const Bytes b = SimpleArchive({{"xl/workbook.xml", std::string(2000, 'b')}}).bytes();
  const std::string pa = dir.Write("a.docx", a);
  const std::string pb = dir.Write("b.xlsx", b);
  Analyse({pa, pb});
  ASSERT_EQ(form.lv1Items().count(), 6);
  chooser.answers = {uitest::FakeFileChooser::Confirm({QString::fromStdString(dir.Write("c.pptx", b))}, 1)};
  QTest::mouseDClick(form.edt1(), Qt::LeftButton);
  ASSERT_TRUE(form.edt1()->text().endsWith("c.pptx"));

  form.N2Click();
  Extract();
  EXPECT_TRUE(boxes.boxes.empty());
  const std::map<std::string, Bytes> expected = {
      {"a.docx/[Content_Types].xml-Root.Bin", Expected(a, 0)}, {"a.docx/[Content_Types].xml.Bin", Expected(a, 1)},
      {"a.docx/word/document.xml-Root.Bin", Expected(a, 2)},   {"a.docx/word/document.xml.Bin", Expected(a, 3)},
      {"b.xlsx/xl/workbook.xml-Root.Bin", Expected(b, 4)},     {"b.xlsx/xl/workbook.xml.Bin", Expected(b, 5)}};
  EXPECT_EQ(FilesUnder(out()), expected);
  // Nothing beside the sources and the destination.
  std::set<std::string> top;
  for (const auto& e : fs::directory_iterator(dir.path())) top.insert(e.path().filename().string());
  EXPECT_EQ(top, (std::set<std::string>{"a.docx", "b.xlsx", "c.pptx", "out"}));
}

TEST_F(ExtractInWindowTest, ADeletedSourceShowsItsLoadBoxOnce) {
  const Bytes a = SimpleArchive({{"x.xml", "1"}, {"y.xml", "2"}}).bytes();
  const std::string pa = dir.Write("a.docx", a);
  Analyse({pa});
  fs::remove(pa);
  form.N2Click();
  chooser.folders = {QString::fromStdString(out().string())};
  form.N1()->trigger();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.boxes.empty(); }));
  EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("加载文件出错！"));
  EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("错误0002"));
  boxes.CloseAll();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !workers.Extracting(); }));
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_TRUE(FilesUnder(out()).empty());
}

// The command used twice in quick succession with the same folder: both
// workers write the same files. One that meets a file the other holds shows
// its box and goes on; no file ends up with anything but its record.
TEST_F(ExtractInWindowTest, TwoExtractionsIntoOneFolderLeaveEveryFileWhole) {
  const Bytes big = test::ManySheets(3000).bytes();
  Analyse({dir.Write("big.xlsx", big)});
  form.N2Click();
  chooser.folders = {QString::fromStdString(out().string()), QString::fromStdString(out().string())};
  form.N1()->trigger();
  form.N1()->trigger();
  int collisions = 0;
  ASSERT_TRUE(ProcessEventsUntil(
      [&] {
        for (const auto& box : boxes.boxes) {
          EXPECT_EQ(box.text, QStringLiteral("保存出错!"));
          ++collisions;
        }
        boxes.CloseAll();
        return !workers.Extracting();
      },
      60000));
  const std::map<std::string, Bytes> written = FilesUnder(out());
  ASSERT_EQ(written.size(), 6000u);
  for (int line = 0; line < 6000; ++line) {
    const ResultRow& r = form.lv1Items().row(line);
    const std::string name =
        "big.xlsx/" + r.name() + (r.kind() == ResultRow::Kind::Central ? "-Root.Bin" : ".Bin");
    ASSERT_EQ(written.at(name), Expected(big, line)) << name;
  }
  std::printf("two extractions at once: %d collisions\n", collisions);
}

// Closing the window mid-extraction: the worker is held half-way through one
// record, the window closed, the worker let go. It ends after the record in
// hand, before any later one: a small record, written in one piece, is
// finished; a large one, copied in pieces, stops at the next piece and is
// removed. Every file left is whole, and the run was cut short there.
TEST(ExtractInWindowClose, ClosingMidExtractionLeavesOnlyWholeRecords) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 10; ++i) {
    entries.emplace_back("xl/worksheets/sheet" + std::to_string(i) + ".xml", std::string(1000, static_cast<char>('a' + i)));
  }
  // Larger than one piece of a copy, whether the kernel copies or we do.
  std::string large(6u << 20, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 2654435761u) >> 13);
  entries.emplace_back("xl/media/large.bin", large);
  for (int i = 10; i < 20; ++i) entries.emplace_back("xl/worksheets/sheet" + std::to_string(i) + ".xml", "<x/>");
  const Bytes archive = SimpleArchive(entries).bytes();

  struct Case {
    const char* what;
    std::string heldIn;  // below the destination
    std::uint64_t heldAt;
    bool heldRecordStays;
  };
  for (const Case& c : {Case{"a small record in hand is finished", "big.xlsx/xl/worksheets/sheet4.xml.Bin", 500, true},
                        Case{"a large record in hand is removed", "big.xlsx/xl/media/large.bin.Bin", 1u << 20, false}}) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    uitest::FakeMessageBoxes boxes;
    uitest::FakeFileChooser chooser;
    DiskFileOpener opener;
    DiskFileSystem disk;
    test::HoldingFileSystem holding(disk, c.heldIn, c.heldAt);
    auto form = std::make_unique<TForm1>(boxes, chooser);
    auto workers = std::make_unique<WindowWorkers>(*form, opener, holding);
    // Lets the worker go before it is joined, should the test end early.
    const std::unique_ptr<test::HoldingFileSystem, void (*)(test::HoldingFileSystem*)> releaseOnExit(
        &holding, [](test::HoldingFileSystem* h) { h->hold.Release(); });
    form->dlgOpen1().Files = {QString::fromStdString(dir.Write("big.xlsx", archive))};
    form->btn1Click();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !workers->Analysing(); }));
    std::vector<ResultRow> rows;
    for (int i = 0; i < form->lv1Items().count(); ++i) rows.push_back(form->lv1Items().row(i));
    ASSERT_EQ(rows.size(), 2 * entries.size());

    // Lines go out in list order: every one before the held line, and the
    // held one if it is finished.
    std::map<std::string, Bytes> expected;
    bool reached = false;
    for (const ResultRow& r : rows) {
      const std::string name = "big.xlsx/" + r.name() + (r.kind() == ResultRow::Kind::Central ? "-Root.Bin" : ".Bin");
      const Bytes record(archive.begin() + static_cast<std::ptrdiff_t>(r.start()),
                         archive.begin() + static_cast<std::ptrdiff_t>(r.end() + 1));
      if (name == c.heldIn) {
        ASSERT_GT(record.size(), c.heldAt);
        reached = true;
        if (c.heldRecordStays) expected[name] = record;
        break;
      }
      expected[name] = record;
    }
    ASSERT_TRUE(reached);

    form->N2Click();
    chooser.folders = {QString::fromStdString(out.string())};
    form->N1Click();
    ASSERT_TRUE(ProcessEventsUntil([&] { return holding.hold.Held(); }, 60000));
    // Part of the record stands under its name now.
    EXPECT_EQ(fs::file_size(out / c.heldIn), c.heldAt);
    form->close();
    holding.hold.Release();
    // The close alone ends the worker.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !workers->Extracting(); }, 60000));
    workers.reset();  // what the application's end does
    form.reset();

    // Names first: a difference in six MiB of bytes would drown the message.
    const std::map<std::string, Bytes> written = FilesUnder(out);
    std::set<std::string> names, wanted;
    for (const auto& [name, bytes] : written) names.insert(name);
    for (const auto& [name, bytes] : expected) wanted.insert(name);
    EXPECT_EQ(names, wanted);
    for (const auto& [name, bytes] : written) {
      EXPECT_TRUE(expected.count(name) == 1 && bytes == expected.at(name))
          << name << " should not be there, or is not its whole record";
    }
    EXPECT_TRUE(boxes.boxes.empty());
  }
}

}  // namespace
}  // namespace zindrel
