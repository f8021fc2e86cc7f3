// The window for a day's work: what it keeps from one start to the next,
// where the windows beside it open, copying and finding lines, and what the
// memo says once a command has ended. The real workers run behind a window
// whose boxes and dialogs the test answers; labelled "threads".
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QTableView>
#include <QTreeView>
#include <QTest>
#include <filesystem>
#include <set>

#include "support/ZipWriter.h"
#include "tests/ui/WindowFixture.h"
#include "tests/worker/QtTestSupport.h"
#include "ui/FindBar.h"
#include "ui/RecordWindow.h"
#include "ui/ReportWindow.h"
#include "ui/WindowSettings.h"

namespace zindrel {
namespace {

namespace fs = std::filesystem;
using test::SimpleArchive;
using testing::ProcessEventsUntil;

template <typename Window>
Window* OnlyWindow(const TForm1& form) {
  const QList<Window*> found = form.findChildren<Window*>();
  return found.size() == 1 ? found.front() : nullptr;
}

// Every regular file below root, relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).string());
  }
  return out;
}

class EverydayTest : public uitest::WindowFixture {
 protected:
  std::string Archive(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
    return dir.Write(name, SimpleArchive(entries).bytes());
  }
  QString Path(const fs::path& p) const { return QString::fromStdString(p.string()); }
  // Waits for the workers, closing every box they raise meanwhile.
  bool Settle() {
    return ProcessEventsUntil([&] {
      boxes.CloseAll();
      return !workers.Analysing() && !workers.Extracting() && !workers.Exporting();
    }, 60000);
  }
  void AnalyseClosingBoxes(const std::vector<std::string>& paths) {
    QStringList files;
    for (const std::string& p : paths) files << QString::fromStdString(p);
    form.dlgOpen1().Files = files;
    QTest::mouseClick(form.btn1(), Qt::LeftButton);
    ASSERT_TRUE(Settle());
  }
  QStringList Memo() const { return form.mmo1()->toPlainText().split(QLatin1Char('\n')); }
  void Activate(QWidget* window) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }
};

// The open dialog opens where it was last confirmed, the folder dialog at
// the last folder chosen; the window comes back at its size with the
// column widths the user gave, and the record window at its size.
TEST_F(EverydayTest, FoldersSizesAndColumnWidthsAreKeptBetweenStarts) {
  const QString file = Path(dir.path() / "zindrel.conf");
  fs::create_directories(dir.path() / "docs");
  const std::string doc = Archive("docs/a.docx", {{"word/document.xml", "<w/>"}});
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  {
    WindowSettings settings(file);
    form.setSettings(&settings);
    chooser.answers = {uitest::FakeFileChooser::Confirm({QString::fromStdString(doc)}, 4)};
    form.edt1DblClick();
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_TRUE(chooser.requests[0].directory.isEmpty());  // nothing kept yet
    AnalyseClosingBoxes({doc});
    form.N2Click();
    chooser.folders = {Path(out)};
    form.N1Click();
    ASSERT_TRUE(Settle());
    ASSERT_EQ(chooser.folderRequests.size(), 1u);
    EXPECT_TRUE(chooser.folderRequests[0].startFolder.isEmpty());

    form.SelectLine(0);
    form.RecordDetails()->trigger();
    QPointer<RecordWindow> record = OnlyWindow<RecordWindow>(form);
    ASSERT_NE(record, nullptr);
    record->resize(520, 310);
    record->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(record.isNull());

    form.resize(600, 450);
    form.lv1()->horizontalHeader()->resizeSection(20, 333);
    form.close();
  }

  WindowSettings settings(file);
  uitest::FakeFileChooser chooser2;
  TForm1 again(boxes, chooser2);
  EXPECT_NE(again.size(), QSize(600, 450));
  again.setSettings(&settings);
  EXPECT_EQ(again.size(), QSize(600, 450));
  EXPECT_EQ(again.lv1()->horizontalHeader()->sectionSize(20), 333);
  EXPECT_EQ(again.lv1()->horizontalHeader()->sectionSize(19), ResultListModel::kColumnWidths[19]);
  again.edt1DblClick();
  ASSERT_EQ(chooser2.requests.size(), 1u);
  EXPECT_EQ(chooser2.requests[0].directory, Path(dir.path() / "docs"));
  again.lv1Items().AppendRows(uitest::Lines(2));
  again.N2Click();
  again.N1Click();  // cancelled: no folder left to answer with
  ASSERT_EQ(chooser2.folderRequests.size(), 1u);
  EXPECT_EQ(chooser2.folderRequests[0].startFolder, Path(out));
  again.lv1Items().SetSources({doc});
  again.SelectLine(0);
  again.RecordDetails()->trigger();
  RecordWindow* record = OnlyWindow<RecordWindow>(again);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->size(), QSize(520, 310));
}

// However the main window lies on the screen, the windows beside it open
// inside the screen's available area, and Esc closes them.
TEST_F(EverydayTest, WindowsBesideTheMainOneOpenOnTheScreenAndEscClosesThem) {
  AnalyseClosingBoxes({Archive("a.zip", {{"a.xml", "1"}, {"b.xml", "2"}})});
  Activate(&form);
  const QRect available = form.screen()->availableGeometry();
  const QPoint corners[] = {available.bottomRight() - QPoint(80, 60), available.topLeft() - QPoint(300, 200),
                            available.center()};
  for (const QPoint& at : corners) {
    SCOPED_TRACE(at.x());
    form.move(at);
    form.SelectLine(1);
    form.RecordDetails()->trigger();
    QPointer<RecordWindow> record = OnlyWindow<RecordWindow>(form);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(available.contains(record->frameGeometry())) << record->frameGeometry().x() << ","
                                                            << record->frameGeometry().y();
    form.StructureCheck()->trigger();
    QPointer<ReportWindow> report = OnlyWindow<ReportWindow>(form);
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(available.contains(report->frameGeometry()));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !report->Running(); }, 30000));

    // Esc in a table of each: the table lets it go, the window closes.
    QTest::keyClick(record->fields(), Qt::Key_Escape);
    EXPECT_FALSE(record->isVisible());
    EXPECT_TRUE(report->isVisible());
    QTest::keyClick(report->findings(), Qt::Key_Escape);
    EXPECT_FALSE(report->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(record.isNull());
    EXPECT_TRUE(report.isNull());
  }
}

// Ctrl+C in the list copies the selected lines, every column, with the
// header line; Ctrl+A then Ctrl+C copies them all.
TEST_F(EverydayTest, CtrlCCopiesTheSelectedLinesWithTheHeader) {
  AnalyseClosingBoxes({Archive("a.zip", {{"a.xml", "1"}, {"word/b.xml", "22"}})});
  ASSERT_EQ(form.lv1Items().count(), 4);
  // The bars say how far they got; over one file the file bar is not used.
  EXPECT_EQ(form.pb2()->text(), QStringLiteral("100%"));
  EXPECT_FALSE(form.pb1()->isTextVisible());
  QTableView* list = form.lv1();
  Activate(&form);
  list->setFocus();
  list->selectionModel()->select(form.lv1Items().index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  list->selectionModel()->select(form.lv1Items().index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QApplication::clipboard()->clear();
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);

  const auto expectLines = [&](const std::vector<int>& lines) {
    const QStringList copied = QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(copied.size(), static_cast<qsizetype>(lines.size() + 1));
    EXPECT_TRUE(copied[0].startsWith(QStringLiteral("SN\t类型\tStartOFF\t")));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const QStringList cells = copied[static_cast<qsizetype>(i + 1)].split(QLatin1Char('\t'));
      ASSERT_EQ(cells.size(), 23);
      for (int c = 0; c < 23; ++c) EXPECT_EQ(cells[c], form.lv1Items().index(lines[i], c).data().toString());
    }
  };
  expectLines({1, 3});
  QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  expectLines({0, 1, 2, 3});
}

// Ctrl+F: the list shows only the lines with what is typed, by name or by
// offset; hidden lines keep their marks and extraction still follows every
// mark; Esc shows every line again.
TEST_F(EverydayTest, FindHidesAndShowsLinesAndExtractionFollowsEveryMark) {
  const std::string a = Archive("a.docx", {{"word/document.xml", "<w/>"}, {"word/styles.xml", "<s/>"},
                                           {"docProps/app.xml", "<a/>"}});
  AnalyseClosingBoxes({a});
  ResultListModel& items = form.lv1Items();
  ASSERT_EQ(items.count(), 6);
  items.setChecked(4, true);  // docProps/app.xml, central and local
  items.setChecked(5, true);
  Activate(&form);
  const QRect listAsLaidOut = form.lv1()->geometry();
  QTest::keyClick(form.lv1(), Qt::Key_F, Qt::ControlModifier);
  FindBar* bar = form.findBar();
  ASSERT_TRUE(bar->isVisible());
  EXPECT_TRUE(bar->edit()->hasFocus());
  // The bar takes its room from the list, below it.
  EXPECT_EQ(form.lv1()->geometry().bottom() + 1, bar->geometry().top());
  EXPECT_EQ(bar->geometry().bottom(), listAsLaidOut.bottom());

  const auto shownLines = [&] {
    std::vector<int> lines;
    for (int r = 0; r < form.lv1()->model()->rowCount(); ++r) lines.push_back(items.lineAt(r));
    return lines;
  };
  QTest::keyClicks(bar->edit(), QStringLiteral("WORD/"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return form.lv1()->model()->rowCount() == 4; }));
  EXPECT_EQ(shownLines(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(bar->count()->text(), QStringLiteral("4 / 6 行"));

  // By offset: the local header of styles.xml covers its first byte.
  const QString offset = QString::number(items.row(3).start());
  bar->edit()->setText(offset);
  ASSERT_TRUE(ProcessEventsUntil([&] { return shownLines() == std::vector<int>{3}; }));

  // Extraction goes by every mark, the hidden lines' too.
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  chooser.folders = {Path(out)};
  form.N1()->trigger();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(FilesUnder(out), (std::set<std::string>{"a.docx/docProps/app.xml-Root.Bin", "a.docx/docProps/app.xml.Bin"}));

  QTest::keyClick(bar->edit(), Qt::Key_Escape);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(shownLines(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(form.lv1()->geometry(), listAsLaidOut);
  EXPECT_TRUE(items.isChecked(4));
  EXPECT_TRUE(items.isChecked(5));
}

// A file that cannot be analysed gets its box and a memo line naming it and
// the reason, after its summary; an extraction and an export end with a
// line that says what they did.
TEST_F(EverydayTest, TheMemoSaysWhatFailedAndWhatWasDone) {
  const std::string missing = (dir.path() / "missing.docx").string();
  test::ZipWriter counted = SimpleArchive({{"a.xml", "1"}});
  counted.Poke16(counted.endAt() + 10, 2);  // one entry more than there is
  const std::string broken = dir.Write("broken.zip", counted.bytes());
  const std::string good = Archive("good.docx", {{"word/document.xml", "<w/>"}});
  AnalyseClosingBoxes({missing, broken, good});

  const QStringList memo = Memo();
  const QString loadLine = QStringLiteral("无法加载文件 %1：文件不存在").arg(QString::fromStdString(missing));
  const QString walkLine = QStringLiteral("无法分析文件 %1：第 2 个条目的目录区记录（偏移 %2）超出文件末尾")
                               .arg(QString::fromStdString(broken))
                               .arg(counted.endAt());
  ASSERT_TRUE(memo.contains(loadLine)) << form.mmo1()->toPlainText().toStdString();
  ASSERT_TRUE(memo.contains(walkLine)) << form.mmo1()->toPlainText().toStdString();
  // Each after the lines its file's summary wrote, before the next file's.
  EXPECT_EQ(memo.indexOf(loadLine), 0);
  const qsizetype walk = memo.indexOf(walkLine);
  EXPECT_EQ(memo[walk - 1], QStringLiteral("ZIP 文件注释长度:0"));
  EXPECT_EQ(memo[walk + 2], QStringLiteral("开始分析:") + QString::fromStdString(good));
  ASSERT_EQ(form.lv1Items().count(), 4);

  // Two lines of broken.zip, whose file is gone by now, and two of good.docx.
  fs::remove(broken);
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  form.N2Click();
  chooser.folders = {Path(out)};
  form.N1()->trigger();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Memo().back(), QStringLiteral("已提取 2 个记录到 %1，2 行失败").arg(Path(out)));
  EXPECT_EQ(form.pb1()->text(), QStringLiteral("100%"));

  const fs::path book = dir.path() / "list.xlsx";
  chooser.saveAnswers = {uitest::FakeFileChooser::Confirm({Path(book)}, 1)};
  form.Excel1()->trigger();
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(fs::exists(book));
  EXPECT_EQ(Memo().back(), QStringLiteral("已保存 Excel 表 %1（4 行）").arg(Path(book)));
}

}  // namespace
}  // namespace zindrel
