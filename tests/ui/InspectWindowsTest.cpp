// The two windows that explain a file: "记录详情" (every field of a line,
// beside its bytes) and "结构检查" (what is wrong with the analysed files,
// its data verified on request), opened from the main window with the real
// workers. Labelled "threads": the check runs on a worker.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <QTest>
#include <filesystem>
#include <zlib.h>

#include "analysis/Render.h"
#include "support/Deflate.h"
#include "support/ZipWriter.h"
#include "tests/ui/WindowFixture.h"
#include "tests/worker/QtTestSupport.h"
#include "ui/HexModel.h"
#include "ui/RecordWindow.h"
#include "ui/ReportWindow.h"
#include "ui/ContentView.h"
#include "ui/WindowText.h"

namespace zindrel {
namespace {

using test::Crc;
using test::StoredArchive;

namespace fs = std::filesystem;
using test::Bytes;
using testing::ProcessEventsUntil;

template <typename Window>
Window* OnlyWindow(const TForm1& form) {
  const QList<Window*> found = form.findChildren<Window*>();
  return found.size() == 1 ? found.front() : nullptr;
}

class InspectWindowsTest : public uitest::WindowFixture {
 protected:
  // Double-clicks a cell of lv1 as a user would.
  void DoubleClickLine(int line, int column) {
    QTableView* list = form.lv1();
    const QModelIndex at = list->model()->index(line, column);
    list->scrollTo(at);
    const QPoint centre = list->visualRect(at).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
  }
  ReportWindow* OpenReport() {
    form.StructureCheck()->trigger();
    ReportWindow* report = OnlyWindow<ReportWindow>(form);
    if (report != nullptr) {
      EXPECT_TRUE(ProcessEventsUntil([&] { return !report->Running(); }, 30000));
    }
    return report;
  }
  // The findings' codes, file by file as shown, under each file's line.
  static std::vector<std::string> Codes(const ReportWindow& report) {
    std::vector<std::string> codes;
    const QAbstractItemModel* m = report.findings()->model();
    for (const auto& [path, line] : report.FileLines()) {
      for (int r = 0; r < m->rowCount(line); ++r) {
        codes.push_back(m->index(r, ReportWindow::kCode, line).data().toString().toStdString());
      }
    }
    return codes;
  }

};

// Picking a field lights up exactly its bytes in the hex view, and picking
// another moves the light.
TEST_F(InspectWindowsTest, RecordWindowShowsEveryFieldAndTheHighlightFollowsTheSelection) {
  const test::ZipWriter zip = StoredArchive({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", "<w:body/>"}});
  Analyse({dir.Write("a.docx", zip.bytes())});
  ASSERT_EQ(form.lv1Items().count(), 4);

  // Line 3 is the second local header.
  DoubleClickLine(3, 1);
  RecordWindow* window = OnlyWindow<RecordWindow>(form);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(window->font(), form.font());
  const std::uint64_t start = zip.localAt(1);
  EXPECT_EQ(window->decode().start, start);

  // The table holds every decoded field, at its offset and width.
  const QAbstractItemModel* table = window->fields()->model();
  ASSERT_EQ(static_cast<std::size_t>(table->rowCount()), window->decode().fields.size());
  ASSERT_GE(table->rowCount(), 12);  // 11 fixed fields, the name, the data
  EXPECT_EQ(table->index(0, RecordWindow::kOffset).data().toString(), QString::number(start));
  EXPECT_EQ(table->index(0, RecordWindow::kRaw).data().toString().remove(' '), QStringLiteral("504B0304"));
  const QString all = window->TableText();
  EXPECT_TRUE(all.contains(QStringLiteral("word/document.xml"))) << all.toStdString();

  HexModel& hex = window->hexModel();
  EXPECT_EQ(hex.first(), start);
  const auto lit = [&](std::uint64_t at) {
    const QModelIndex i = hex.IndexOf(at);
    return i.isValid() && hex.data(i, Qt::BackgroundRole).value<QBrush>().color() == HexModel::HighlightColour();
  };
  // Each field in turn: its own bytes lit, the bytes on either side not.
  for (const int row : {0, 3, table->rowCount() - 1}) {
    const RecordField& f = window->decode().fields[static_cast<std::size_t>(row)];
    window->fields()->setCurrentIndex(table->index(row, RecordWindow::kName));
    if (f.width == 0) continue;
    SCOPED_TRACE(row);
    EXPECT_TRUE(lit(f.offset));
    EXPECT_TRUE(lit(f.offset + f.width - 1));
    EXPECT_FALSE(lit(f.offset + f.width));
    if (f.offset > start) {
      EXPECT_FALSE(lit(f.offset - 1));
    }
  }

  // "复制" puts the table as text on the clipboard: a header and a line a field.
  window->copyButton()->click();
  const QString copied = QApplication::clipboard()->text();
  EXPECT_EQ(copied, all);
  EXPECT_EQ(copied.split('\n', Qt::SkipEmptyParts).size(), table->rowCount() + 1);
}

// What a record window says of itself: every cell's whole text on hover,
// the CRC-32 as a number, offsets of the dump in hexadecimal with the byte
// selected in it in decimal below, and an empty comment said as such.
TEST_F(InspectWindowsTest, RecordWindowWholeTextsCrcOffsetsAndAnEmptyComment) {
  const std::string name = "word/" + std::string(60, 'n') + ".xml";
  const test::ZipWriter zip = StoredArchive({{"a.xml", "1"}, {name, "<w:body/>"}});
  Analyse({dir.Write("a.docx", zip.bytes())});
  DoubleClickLine(2, 1);  // the second central line
  RecordWindow* window = OnlyWindow<RecordWindow>(form);
  ASSERT_NE(window, nullptr);
  const auto* table = static_cast<const QStandardItemModel*>(window->fields()->model());
  const auto fieldRow = [&](FieldId id) {
    for (std::size_t i = 0; i < window->decode().fields.size(); ++i) {
      if (window->decode().fields[i].id == id) return static_cast<int>(i);
    }
    return -1;
  };
  for (int r = 0; r < table->rowCount(); ++r) {
    for (int c = 0; c < RecordWindow::kColumns; ++c) {
      if (c == RecordWindow::kRaw) continue;
      EXPECT_EQ(table->item(r, c)->toolTip(), table->item(r, c)->text()) << r << "," << c;
    }
  }
  // The name's bytes: the cell shows their start, the tooltip all of them.
  const int nameRow = fieldRow(FieldId::Name);
  ASSERT_GE(nameRow, 0);
  const QString rawTip = table->item(nameRow, RecordWindow::kRaw)->toolTip();
  EXPECT_EQ(rawTip.split(' ').size(), static_cast<qsizetype>(name.size()));
  EXPECT_LT(table->item(nameRow, RecordWindow::kRaw)->text().size(), rawTip.size());

  const int crcRow = fieldRow(FieldId::Crc32);
  ASSERT_GE(crcRow, 0);
  EXPECT_EQ(table->item(crcRow, RecordWindow::kMeaning)->text(),
            QStringLiteral("0x") + QStringLiteral("%1").arg(Crc("<w:body/>"), 8, 16, QLatin1Char('0')).toUpper());
  const int commentRow = fieldRow(FieldId::Comment);
  ASSERT_GE(commentRow, 0);
  EXPECT_EQ(table->item(commentRow, RecordWindow::kMeaning)->text(), QStringLiteral("（空）"));

  // The dump's first line starts at the sixteen-byte boundary at or before
  // the record, written in hexadecimal as the columns 0 to F count.
  const HexModel& hex = window->hexModel();
  const std::uint64_t start = zip.centralAt(1);
  EXPECT_EQ(hex.headerData(HexModel::kOffsetColumn + 16, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("F"));
  EXPECT_EQ(hex.index(0, HexModel::kOffsetColumn).data().toString(),
            QStringLiteral("%1").arg(start - start % 16, 8, 16, QLatin1Char('0')).toUpper());
  const QModelIndex byte = hex.IndexOf(start + 10);
  window->hex()->setCurrentIndex(byte);
  EXPECT_TRUE(window->status()->text().contains(QString::number(start + 10))) << window->status()->text().toStdString();
}

// The fields read in the window's language, from the renderer the command
// line uses: in English a signature says which header it opens, which only
// the record window knows.
TEST_F(InspectWindowsTest, RecordWindowSpeaksTheWindowsLanguage) {
  SetWindowTextLanguage(text::Language::En);
  struct Restore {
    ~Restore() { SetWindowTextLanguage(text::Language::Zh); }
  } restore;
  Analyse({dir.Write("a.docx", StoredArchive({{"a.xml", "1"}}).bytes())});
  DoubleClickLine(0, 1);  // the central line
  RecordWindow* window = OnlyWindow<RecordWindow>(form);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(window->decode().kind, ResultRow::Kind::Central);
  const QAbstractItemModel* table = window->fields()->model();
  ASSERT_GE(table->rowCount(), 2);
  EXPECT_EQ(table->index(0, RecordWindow::kName).data().toString(), QStringLiteral("signature"));
  EXPECT_EQ(table->index(0, RecordWindow::kMeaning).data().toString(),
            QStringLiteral("central directory header (PK 01 02)"));
  EXPECT_EQ(table->index(1, RecordWindow::kName).data().toString(), QStringLiteral("version made by"));
}

// The list's mismatch marks carry over: a local CRC-32 that disagrees with
// the central one is bold dark red, the central value in its tooltip; the
// fields that agree are not marked.
TEST_F(InspectWindowsTest, RecordWindowMarksTheFieldsTheListMarks) {
  test::ZipWriter zip = StoredArchive({{"a.xml", "<a/>"}});
  zip.Poke32(zip.localAt(0) + 14, 0xA1B2C3D4);
  Analyse({dir.Write("a.zip", zip.bytes())});
  ASSERT_NE(form.lv1Items().row(1).mismatches(), 0u);
  DoubleClickLine(1, 2);
  RecordWindow* window = OnlyWindow<RecordWindow>(form);
  ASSERT_NE(window, nullptr);
  const auto* table = static_cast<const QStandardItemModel*>(window->fields()->model());
  int marked = 0;
  for (int r = 0; r < table->rowCount(); ++r) {
    const QStandardItem* item = table->item(r, RecordWindow::kValue);
    const bool crc = window->decode().fields[static_cast<std::size_t>(r)].id == FieldId::Crc32;
    EXPECT_EQ(item->font().bold(), crc) << r;
    if (!crc) continue;
    ++marked;
    EXPECT_EQ(item->foreground().color(), ResultListModel::MismatchColour());
    EXPECT_TRUE(item->toolTip().endsWith(QString::fromStdString(form.lv1Items().row(0).Cell(9))))
        << item->toolTip().toStdString();
  }
  EXPECT_EQ(marked, 1);
}

// The popup item opens the current line; a double-click on the serial
// number does not (that cell is edited in place).
TEST_F(InspectWindowsTest, PopupItemOpensTheCurrentLineAndAGoneFileGivesTheLoadBox) {
  const test::ZipWriter zip = StoredArchive({{"x.xml", "1"}});
  const std::string path = dir.Write("a.zip", zip.bytes());
  Analyse({path});
  form.lv1()->setCurrentIndex(form.lv1()->model()->index(0, 1));
  form.RecordDetails()->trigger();
  RecordWindow* window = OnlyWindow<RecordWindow>(form);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->decode().kind, ResultRow::Kind::Central);
  EXPECT_EQ(window->decode().start, zip.centralAt(0));
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(OnlyWindow<RecordWindow>(form), nullptr);

  fs::remove(path);
  form.RecordDetails()->trigger();
  EXPECT_EQ(OnlyWindow<RecordWindow>(form), nullptr);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("加载文件出错！"));
}

// A finding names its line; double-clicking it selects that line in the list.
TEST_F(InspectWindowsTest, ReportListsFindingsAndADoubleClickSelectsTheirLine) {
  Analyse({dir.Write("clean.zip", StoredArchive({{"a.xml", "1"}}).bytes()),
           dir.Write("dup.zip", StoredArchive({{"b.xml", "1"}, {"b.xml", "2"}}).bytes())});
  ASSERT_EQ(form.lv1Items().count(), 6);
  ReportWindow* report = OpenReport();
  ASSERT_NE(report, nullptr);
  const std::vector<std::string> codes = Codes(*report);
  ASSERT_EQ(codes, std::vector<std::string>{"duplicate-name"});
  EXPECT_TRUE(report->status()->text().startsWith(QStringLiteral("检查完毕：1个错误")))
      << report->status()->text().toStdString();
  EXPECT_FALSE(report->stop()->isEnabled());

  // The second "b.xml" is the second central line of the second file: line
  // 4 of the whole list, shown as 5.
  const Finding& f = report->FindingAt(0);
  ASSERT_TRUE(f.line.has_value());
  EXPECT_EQ(*f.line, 4u);
  EXPECT_EQ(report->IndexOfFinding(0, ReportWindow::kLine).data().toString(), QStringLiteral("5"));
  // The file column shows the file's name; its tooltip has the whole path.
  const QModelIndex file = report->IndexOfFinding(0, ReportWindow::kFile);
  EXPECT_EQ(file.data().toString(), QStringLiteral("dup.zip"));
  EXPECT_EQ(file.data(Qt::ToolTipRole).toString(), QString::fromStdString((dir.path() / "dup.zip").string()));

  QTreeView* table = report->findings();
  const QPoint cell = table->visualRect(report->IndexOfFinding(0)).center();
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell);
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell);
  EXPECT_EQ(form.lv1()->currentIndex().row(), 4);
  EXPECT_TRUE(form.lv1()->selectionModel()->isRowSelected(4, {}));

  // The list shows the files the other way round: the finding's record is
  // found on its new line. Without dup.zip, line 4 is another file's, and
  // nothing is selected.
  Analyse({(dir.path() / "dup.zip").string(), (dir.path() / "clean.zip").string()});
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell);
  EXPECT_EQ(form.lv1()->currentIndex().row(), 2);
  Analyse({(dir.path() / "clean.zip").string(), dir.Write("other.zip", StoredArchive({{"c.xml", "1"}, {"d.xml", "2"}}).bytes())});
  ASSERT_EQ(form.lv1Items().count(), 6);
  form.lv1()->setCurrentIndex({});
  form.lv1()->clearSelection();
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell);
  EXPECT_FALSE(form.lv1()->currentIndex().isValid());
  EXPECT_TRUE(report->status()->text().contains(QStringLiteral("已不在列表中"))) << report->status()->text().toStdString();
}

// A workbook as small as Excel's rules need: any entries `first`, then one
// sheet with its merged ranges `merges`.
test::Bytes Workbook(const std::string& merges, std::vector<std::pair<std::string, std::string>> first = {}) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  const std::string rels = "http://schemas.openxmlformats.org/package/2006/relationships";
  const std::string types =
      head + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/xl/workbook.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
             "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>";
  std::vector<std::pair<std::string, std::string>> entries = {
      {"[Content_Types].xml", types},
      {"_rels/.rels", head + "<Relationships xmlns=\"" + rels + "\"><Relationship Id=\"rId1\" "
                      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                      "Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml",
       head + "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
              "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       head + "<Relationships xmlns=\"" + rels + "\"><Relationship Id=\"rId1\" "
              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
              "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml",
       head + "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData/>" + merges +
           "</worksheet>"},
  };
  entries.insert(entries.begin(), first.begin(), first.end());
  return StoredArchive(entries).bytes();
}

// Overlapping merged ranges: two of the three overlap the first.
const std::string kOverlapping =
    "<mergeCells count=\"3\"><mergeCell ref=\"A1:B2\"/><mergeCell ref=\"B2:C3\"/><mergeCell ref=\"A2:A3\"/>"
    "</mergeCells>";

class CheckVerdictTest : public InspectWindowsTest {
 protected:
  // Three workbooks of one folder, listed out of their names' order: one
  // Excel would offer to repair, which has a damaged container too; one
  // sound; one with a damaged container only.
  void SetUp() override {
    const std::pair<std::string, std::string> twice = {"docProps/x.xml", "<x/>"};
    Analyse({dir.Write("b.xlsx", Workbook(kOverlapping, {twice, twice})),
             dir.Write("a.xlsx", Workbook("<mergeCells count=\"1\"><mergeCell ref=\"A1:B2\"/></mergeCells>")),
             dir.Write("c.xlsx", Workbook("", {twice, twice}))});
    report = OpenReport();
    ASSERT_NE(report, nullptr);
  }
  QString Path(const std::string& name) const { return QString::fromStdString((dir.path() / name).string()); }
  // What the table shows, file line by file line, as the cells' texts: the
  // file line's file column, and under it its findings' column `column`.
  std::vector<std::pair<QString, QStringList>> Shown(int column) const {
    std::vector<std::pair<QString, QStringList>> shown;
    const QAbstractItemModel* m = report->findings()->model();
    for (int r = 0; r < m->rowCount(); ++r) {
      const QModelIndex file = m->index(r, ReportWindow::kFile);
      QStringList cells;
      for (int c = 0; c < m->rowCount(file.siblingAtColumn(0)); ++c) {
        const QModelIndex finding = m->index(c, column, file.siblingAtColumn(0));
        // A finding under the line of another file would be a lie.
        EXPECT_EQ(finding.siblingAtColumn(ReportWindow::kFile).data(Qt::ToolTipRole), file.data(Qt::ToolTipRole));
        EXPECT_GE(report->FindingRowOf(finding), 0);
        cells << finding.data().toString();
      }
      shown.emplace_back(file.data().toString(), cells);
    }
    return shown;
  }

  ReportWindow* report = nullptr;
};

// Every file has its line, in the order checked, with its verdict in words
// and its findings under it; the file column tells files of one folder
// apart by their names, the tooltip holding the whole path.
TEST_F(CheckVerdictTest, EachFileHasItsVerdictLineWithItsFindingsUnderIt) {
  struct Case {
    std::string name;
    QString severity;  // the worst of its findings
    QString code;
    QString verdict;
    QStringList codes;  // its findings'
  };
  const Case cases[] = {
      // A damaged container comes before what the rules find in its parts.
      {"b.xlsx", QStringLiteral("错误"), QStringLiteral("verdict/broken"),
       QStringLiteral("读取程序会拒绝打开或读法不一：共2个错误（首个：条目重名）"),
       {QStringLiteral("duplicate-name"), QStringLiteral("xlsx-merge-overlap")}},
      {"a.xlsx", QString(), QStringLiteral("verdict/sound"), QStringLiteral("可以打开：无错误、无警告"), {}},
      {"c.xlsx", QStringLiteral("错误"), QStringLiteral("verdict/broken"),
       QStringLiteral("读取程序会拒绝打开或读法不一：共1个错误（首个：条目重名）"), {QStringLiteral("duplicate-name")}},
  };
  const std::vector<std::pair<std::string, QModelIndex>> lines = report->FileLines();
  ASSERT_EQ(lines.size(), std::size(cases));
  const QAbstractItemModel* m = report->findings()->model();
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    const QModelIndex line = lines[k].second;
    EXPECT_EQ(lines[k].first, (dir.path() / c.name).string());
    EXPECT_EQ(line.siblingAtColumn(ReportWindow::kFile).data().toString().toStdString(), c.name);
    EXPECT_EQ(line.siblingAtColumn(ReportWindow::kFile).data(Qt::ToolTipRole).toString(), Path(c.name));
    EXPECT_EQ(line.siblingAtColumn(ReportWindow::kSeverity).data().toString(), c.severity);
    EXPECT_EQ(line.siblingAtColumn(ReportWindow::kCode).data().toString(), c.code);
    EXPECT_EQ(line.siblingAtColumn(ReportWindow::kText).data().toString(), c.verdict);
    EXPECT_EQ(report->FindingRowOf(line), -1);
    // The file's line stands out above its findings; an error is red there
    // as on a finding.
    EXPECT_TRUE(line.siblingAtColumn(ReportWindow::kText).data(Qt::FontRole).value<QFont>().bold());
    const QVariant red = line.data(Qt::ForegroundRole);
    EXPECT_EQ(red.isValid(), c.severity == QStringLiteral("错误"));
    QStringList codes;
    for (int r = 0; r < m->rowCount(line); ++r) {
      const QModelIndex finding = m->index(r, ReportWindow::kCode, line);
      codes << finding.data().toString();
      EXPECT_EQ(finding.siblingAtColumn(ReportWindow::kFile).data().toString().toStdString(), c.name);
      EXPECT_FALSE(finding.siblingAtColumn(ReportWindow::kText).data(Qt::FontRole).value<QFont>().bold());
      EXPECT_TRUE(report->findings()->isExpanded(line)) << "findings are shown, not folded away";
    }
    EXPECT_EQ(codes, c.codes);
  }
  EXPECT_TRUE(report->status()->text().startsWith(QStringLiteral("检查完毕：3个错误"))) << report->status()->text().toStdString();

  // A file gone before the check is not judged by its absence.
  Analyse({(dir.path() / "a.xlsx").string(), dir.Write("gone.xlsx", Workbook(kOverlapping))});
  std::filesystem::remove(dir.path() / "gone.xlsx");
  report->Run(false);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !report->Running(); }, 30000));
  const auto again = report->FileLines();
  ASSERT_EQ(again.size(), 2u);
  const QString gone = again[1].second.siblingAtColumn(ReportWindow::kText).data().toString();
  EXPECT_TRUE(gone.startsWith(QStringLiteral("未分析：无法读取文件："))) << gone.toStdString();
  EXPECT_EQ(again[1].second.siblingAtColumn(ReportWindow::kCode).data().toString(), QStringLiteral("verdict/not-analysed"));
}

// Sorted by a column, files sort among files and each file's findings
// among themselves, by number where the column holds numbers; a double-click
// then still finds each finding's own line, and on a file's line selects
// nothing.
TEST_F(CheckVerdictTest, SortingKeepsEveryFindingUnderItsFile) {
  using Shown = std::vector<std::pair<QString, QStringList>>;
  const QString dup = QStringLiteral("duplicate-name"), merge = QStringLiteral("xlsx-merge-overlap");
  struct Case {
    int column;
    Qt::SortOrder order;
    Shown codes;  // file by file, its findings' codes
  };
  const Case cases[] = {
      // In b.xlsx the name found twice comes first, on a line below 10;
      // the sheet is its last entry, on a line above: as texts, the
      // sheet's would sort first.
      {ReportWindow::kLine, Qt::DescendingOrder, {{"b.xlsx", {merge, dup}}, {"a.xlsx", {}}, {"c.xlsx", {dup}}}},
      {ReportWindow::kLine, Qt::AscendingOrder, {{"b.xlsx", {dup, merge}}, {"a.xlsx", {}}, {"c.xlsx", {dup}}}},
      {ReportWindow::kFile, Qt::AscendingOrder, {{"a.xlsx", {}}, {"b.xlsx", {dup, merge}}, {"c.xlsx", {dup}}}},
      {ReportWindow::kFile, Qt::DescendingOrder, {{"c.xlsx", {dup}}, {"b.xlsx", {dup, merge}}, {"a.xlsx", {}}}},
      // Worst first; a file without findings after every file with one;
      // alike lines in the order they were in.
      {ReportWindow::kSeverity, Qt::AscendingOrder, {{"c.xlsx", {dup}}, {"b.xlsx", {dup, merge}}, {"a.xlsx", {}}}},
      // b.xlsx and c.xlsx are both "verdict/broken": they keep the order
      // the sort before left them in.
      {ReportWindow::kCode, Qt::DescendingOrder, {{"a.xlsx", {}}, {"c.xlsx", {dup}}, {"b.xlsx", {merge, dup}}}},
  };
  // The order checked, before any caption is clicked.
  EXPECT_EQ(this->Shown(ReportWindow::kCode), (Shown{{"b.xlsx", {dup, merge}}, {"a.xlsx", {}}, {"c.xlsx", {dup}}}));
  QTreeView* table = report->findings();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "column " << c.column << (c.order == Qt::AscendingOrder ? " up" : " down"));
    table->sortByColumn(c.column, c.order);
    EXPECT_EQ(this->Shown(ReportWindow::kCode), c.codes);
  }

  // A click on a caption sorts as the user expects.
  QHeaderView* header = table->header();
  const auto click = [&](int column) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
  };
  click(ReportWindow::kFile);
  const Shown byName = this->Shown(ReportWindow::kCode);
  click(ReportWindow::kFile);
  const Shown byNameBack = this->Shown(ReportWindow::kCode);
  ASSERT_EQ(byName.size(), 3u);
  EXPECT_EQ(Shown(byName.rbegin(), byName.rend()), byNameBack);
  EXPECT_TRUE(byName.front().first == QStringLiteral("a.xlsx") || byName.front().first == QStringLiteral("c.xlsx"));

  // Sorted, a double-click on a finding selects its own line in the list.
  table->sortByColumn(ReportWindow::kLine, Qt::DescendingOrder);
  for (int k = 0; k < static_cast<int>(report->FindingCount()); ++k) {
    SCOPED_TRACE(k);
    const QModelIndex at = report->IndexOfFinding(k);
    ASSERT_TRUE(at.isValid());
    EXPECT_EQ(report->FindingRowOf(at), k);
    form.lv1()->setCurrentIndex({});
    const QPoint cell = table->visualRect(at).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell);
    EXPECT_EQ(form.lv1()->currentIndex().row(), static_cast<int>(*report->FindingAt(k).line));
  }
  // A file's line is about no one record.
  form.lv1()->setCurrentIndex({});
  const QPoint fileLine = table->visualRect(report->FileLines()[0].second.siblingAtColumn(ReportWindow::kText)).center();
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, fileLine);
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, fileLine);
  EXPECT_FALSE(form.lv1()->currentIndex().isValid());
}

// A package whose ZIP file is sound but whose main part is cut off: the
// report names the part on its local line, with the parser's place, and a
// double-click selects that line.
TEST_F(InspectWindowsTest, ReportNamesABrokenPartOnItsLocalLine) {
  const std::string types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/></Relationships>";
  Analyse({dir.Write("cut.docx", StoredArchive({{"[Content_Types].xml", types},
                                                {"_rels/.rels", rels},
                                                {"word/document.xml", "<w:document xmlns:w=\"urn:w\">\n<w:bo"}})
                                     .bytes())});
  ReportWindow* report = OpenReport();
  ASSERT_NE(report, nullptr);
  ASSERT_EQ(Codes(*report), std::vector<std::string>{"package-xml-malformed"});
  const Finding& f = report->FindingAt(0);
  // word/document.xml is the third entry: its local header is line 5 of the list.
  ASSERT_TRUE(f.line.has_value());
  EXPECT_EQ(*f.line, 5u);
  ASSERT_NE(f.Value("part"), nullptr);
  EXPECT_EQ(std::get<std::string>(f.Value("part")->value), "word/document.xml");
  ASSERT_NE(f.Value("xml_line"), nullptr);
  EXPECT_EQ(std::get<std::uint64_t>(f.Value("xml_line")->value), 2u);
  const QString text = report->IndexOfFinding(0).data().toString();
  EXPECT_TRUE(text.contains(QStringLiteral("word/document.xml")) && text.contains(QStringLiteral("第2行")))
      << text.toStdString();

  QTreeView* table = report->findings();
  const QPoint cell = table->visualRect(report->IndexOfFinding(0)).center();
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell);
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell);
  EXPECT_EQ(form.lv1()->currentIndex().row(), 5);
  // And the part opens where the parser stopped: its record's window on
  // the content page, the second line marked.
  RecordWindow* window = OnlyWindow<RecordWindow>(form);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(window->content(), nullptr);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !window->content()->Running(); }, 30000));
  EXPECT_TRUE(window->content()->isVisible());
  EXPECT_EQ(window->content()->view()->currentIndex().row(), 1);
}

// Whether the start of a row's first mark is inside the content page's
// viewport: the row scrolled to and the text scrolled sideways to it.
bool MarkInSight(const ContentView& content, int row) {
  const QModelIndex cell = content.textModel().index(row, ContentModel::kText);
  const QVariantList marks = cell.data(ContentModel::kMarksRole).toList();
  if (marks.isEmpty()) return false;
  const QRect rect = content.view()->visualRect(cell);
  const QFontMetrics fm(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  const int x = rect.left() + fm.horizontalAdvance(content.textModel().RowText(row).left(marks.front().toPoint().x()));
  return content.view()->viewport()->rect().contains(QPoint(x + 2, rect.center().y()));
}

// A double-click on a finding about a place in a part's XML opens the
// record window of the part's local line on its content page, the place
// marked and in sight, and still selects the line in the list: in a part
// written on many lines, in one written on a single long line (shown
// indented), and in one the parser refuses (shown as stored, the column
// far along its line reached on a wrapped row).
TEST_F(InspectWindowsTest, ADoubleClickOnAPlaceInAPartOpensTheContentPageThere) {
  const std::string types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  const auto relationship = [](const std::string& id, const std::string& kind) {
    return "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
           kind + "\" Target=\"word/document.xml\"/>";
  };
  const std::string relsOpen = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  std::string body;
  for (int i = 0; i < 60; ++i) body += "<w:p><w:r><w:t>paragraph " + std::to_string(i) + "</w:t></w:r></w:p>";
  const std::string document = declaration + "<w:document xmlns:w=\"urn:w\"><w:body>" + body + "</w:body></w:document>";

  // As a person writes it: a relationship a line, the second one's id taken.
  const std::string manyLines = declaration + relsOpen + "\n  " + relationship("rId1", "officeDocument") + "\n  " +
                                relationship("rId1", "custom-properties") + "\n</Relationships>";
  // As Office writes it: one line after the declaration, the taken id deep in it.
  std::string oneLine = declaration + relsOpen + relationship("rId1", "officeDocument");
  for (int i = 2; i < 30; ++i) oneLine += relationship("rId" + std::to_string(i), "custom-properties");
  const std::uint64_t deep = oneLine.size() - declaration.size() + 1;
  oneLine += relationship("rId7", "custom-properties") + "</Relationships>";
  ASSERT_GT(deep, 2000u);
  // A bare '&' far along the only line of the body.
  std::string broken = document;
  broken.insert(broken.find("paragraph 40"), "&");

  struct Case {
    const char* what;
    std::string rels, document;
    std::string code;
    std::uint64_t column;  // the column the check must give; 0: not asserted
    int entry;             // whose local line the finding is on
    ContentKind shown;
    QString markedText;    // what the page marks
  };
  const Case cases[] = {
      {"a part on many lines", manyLines, document, "ooxml-rels-duplicate-id", 0, 1, ContentKind::Xml,
       QString::fromStdString(relationship("rId1", "custom-properties"))},
      {"a part on one long line", oneLine, document, "ooxml-rels-duplicate-id", deep, 1, ContentKind::Xml,
       QString::fromStdString(relationship("rId7", "custom-properties"))},
      {"a part that is not well-formed", manyLines, broken, "package-xml-malformed", 0, 2, ContentKind::Text,
       QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::ZipWriter zip = StoredArchive({{"[Content_Types].xml", types}, {"_rels/.rels", c.rels},
                                               {"word/document.xml", c.document}});
    const std::string path = dir.Write("spot.docx", zip.bytes());
    Analyse({path});
    ReportWindow* report = OpenReport();
    ASSERT_NE(report, nullptr);
    int row = -1;
    for (int r = 0; r < static_cast<int>(report->FindingCount()); ++r) {
      if (report->FindingAt(r).code == c.code && row < 0) row = r;
    }
    ASSERT_GE(row, 0) << ::testing::PrintToString(Codes(*report));
    Finding f = report->FindingAt(row);
    ASSERT_TRUE(f.line.has_value());
    EXPECT_EQ(*f.line, static_cast<std::uint64_t>(2 * c.entry + 1));
    ASSERT_NE(f.Value("xml_line"), nullptr);
    if (c.column != 0) {
      // The check points at the relationship's '<', deep in line 2.
      EXPECT_EQ(std::get<std::uint64_t>(f.Value("xml_line")->value), 2u);
      ASSERT_NE(f.Value("xml_column"), nullptr);
      EXPECT_EQ(std::get<std::uint64_t>(f.Value("xml_column")->value), c.column);
    }
    const std::uint64_t line = std::get<std::uint64_t>(f.Value("xml_line")->value);
    const FindingValue* column = f.Value("xml_column");

    form.lv1()->setCurrentIndex({});
    QTreeView* table = report->findings();
    table->scrollTo(report->IndexOfFinding(row));
    const QPoint cell = table->visualRect(report->IndexOfFinding(row)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell);
    EXPECT_EQ(form.lv1()->currentIndex().row(), 2 * c.entry + 1);

    RecordWindow* window = OnlyWindow<RecordWindow>(form);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->decode().start, zip.localAt(static_cast<std::size_t>(c.entry)));
    ContentView* content = window->content();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(window->pages()->currentWidget(), content);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !content->Running(); }, 30000));
    EXPECT_EQ(content->kind(), c.shown);
    const ContentModel& m = content->textModel();
    const int at = content->view()->currentIndex().row();
    ASSERT_GE(at, 0);
    const QVariantList marks = m.index(at, ContentModel::kText).data(ContentModel::kMarksRole).toList();
    ASSERT_FALSE(marks.isEmpty()) << m.RowText(at).toStdString();
    const QPoint mark = marks.front().toPoint();
    if (c.shown == ContentKind::Xml) {
      // The start tag whole, on its own line of the page.
      EXPECT_EQ(m.RowText(at).mid(mark.x(), mark.y()), c.markedText);
      EXPECT_EQ(m.RowText(at).trimmed(), c.markedText);
    } else {
      // As stored: the parser's column on the row of line 2 that holds it.
      ASSERT_NE(column, nullptr);
      const std::uint64_t where = std::get<std::uint64_t>(column->value);
      EXPECT_GT(where, 1000u);
      EXPECT_EQ(m.LineOfRow(at), line);
      const std::uint64_t rowsIn = (where - 1) / ContentModel::kRowChars;
      EXPECT_EQ(m.LineOfRow(at - static_cast<int>(rowsIn)), line);
      EXPECT_EQ(static_cast<std::uint64_t>(mark.x()), (where - 1) % ContentModel::kRowChars);
      EXPECT_TRUE(QString::fromUtf8(m.LineText(line)).mid(static_cast<int>(where) - 12, 12).contains(QLatin1Char('&')))
          << QString::fromUtf8(m.LineText(line)).mid(static_cast<int>(where) - 20, 40).toStdString();
    }
    EXPECT_TRUE(MarkInSight(*content, at));
    window->close();
    report->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// One flipped data byte: the structure is sound, the data is not.
TEST_F(InspectWindowsTest, VerifyingFindsAFlippedDataByteOnlyWhenAsked) {
  test::ZipWriter zip = StoredArchive({{"a.xml", "<a>first</a>"}, {"b.xml", "<b>second</b>"}});
  zip.Poke(zip.localAt(1) + 30 + 5 + 3, 'S');
  Analyse({dir.Write("flipped.zip", zip.bytes())});
  ReportWindow* report = OpenReport();
  ASSERT_NE(report, nullptr);
  EXPECT_TRUE(Codes(*report).empty());

  report->verify()->setChecked(true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !report->Running(); }, 30000));
  // Against the central header and against the local one, on b.xml's local line.
  ASSERT_EQ(Codes(*report), (std::vector<std::string>{"data-crc-mismatch", "data-crc-mismatch"}));
  // Each names the entry, and shows CRC-32s as numbers with the bytes the
  // list's CRC32 column shows beside them.
  const std::uint32_t recorded = Crc("<b>second</b>");
  const std::uint32_t actual = Crc("<b>Second</b>");
  const auto shown = [](std::uint32_t crc) { return CrcAsNumber(crc) + "（" + CrcAsListed(crc) + "）"; };
  const char* headers[] = {"目录区记录", "本地记录头"};
  for (const int i : {0, 1}) {
    const Finding& f = report->FindingAt(i);
    EXPECT_EQ(*f.line, 3u);
    ASSERT_NE(f.Value("expected"), nullptr);
    EXPECT_EQ(std::get<std::uint64_t>(f.Value("expected")->value), recorded);
    EXPECT_EQ(report->IndexOfFinding(i).data().toString().toStdString(),
              "“b.xml”的数据CRC32为" + shown(actual) + "，" + headers[i] + "记载为" + shown(recorded));
  }
  EXPECT_EQ(report->bar()->value(), report->bar()->maximum());
}

// Stopped at once, or closed while it runs: the worker ends, says so, and
// nothing reaches a window that has gone.
TEST_F(InspectWindowsTest, StoppingOrClosingAVerificationEndsItsWorker) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 3000; ++i) entries.emplace_back("p/" + std::to_string(i) + ".xml", std::string(4000, 'x'));
  const std::string path = dir.Write("many.zip", StoredArchive(entries).bytes());
  Analyse({path, path, path, path});

  ReportWindow* report = OpenReport();
  ASSERT_NE(report, nullptr);
  report->verify()->setChecked(true);
  ASSERT_TRUE(report->Running());
  report->stop()->click();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !workers.Checking(); }, 30000));
  EXPECT_FALSE(report->Running());
  EXPECT_FALSE(report->stop()->isEnabled());
  EXPECT_TRUE(report->status()->text().startsWith(QStringLiteral("已停止：")))
      << report->status()->text().toStdString();

  report->verify()->setChecked(false);
  report->verify()->setChecked(true);
  ASSERT_TRUE(report->Running());
  report->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(OnlyWindow<ReportWindow>(form), nullptr);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !workers.Checking(); }, 30000));
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace zindrel
