// Analysis in the window: "开始分析" with the real scan worker behind it, its
// boxes answered by the test, while the window's event loop keeps running.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "platform/DiskFileSystem.h"
#include "platform/FileBytes.h"
#include "support/ZipWriter.h"
#include "tests/ui/WindowFixture.h"
#include "tests/worker/HoldingFileOpener.h"
#include "tests/worker/QtTestSupport.h"
#include "ui/TForm1.h"
#include "ui/WindowWorkers.h"

namespace zindrel {
namespace {

using test::SimpleArchive;
using test::ZipWriter;
using testing::ProcessEventsUntil;

class ScanInWindowTest : public uitest::HeldWindowFixture {
 protected:
  void Choose(const std::vector<std::string>& paths) {
    QStringList files;
    for (const std::string& p : paths) files << QString::fromStdString(p);
    form.dlgOpen1().Files = files;
  }
  void ClickStart() { QTest::mouseClick(form.btn1(), Qt::LeftButton); }
  bool RunToEnd() { return ProcessEventsUntil([&] { return !analysis.Analysing(); }); }
  QStringList Memo() const { return form.mmo1()->toPlainText().split('\n'); }
  std::string Good(const char* name) {
    return dir.Write(name, SimpleArchive({{"[Content_Types].xml", "<T/>"}, {"word/document.xml", "<d/>"}}).bytes());
  }
};

TEST_F(ScanInWindowTest, NoFileChosenClearsAndListsNothing) {
  form.lv1Items().AppendRows(uitest::Lines(3));
  form.mmo1()->setPlainText("old");
  ClickStart();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(form.lv1Items().count(), 0);
  EXPECT_TRUE(form.mmo1()->toPlainText().isEmpty());
  // The run's range 0 to 0 shows as an empty bar, not a busy one.
  EXPECT_EQ(form.pb2()->value(), 0);
  EXPECT_GT(form.pb2()->maximum(), form.pb2()->minimum());
  EXPECT_EQ(form.pb1()->maximum(), 100);
}

TEST_F(ScanInWindowTest, ThreeFilesFillMemoListAndBars) {
  const std::vector<std::string> files = {Good("a.docx"), Good("b.docx"), Good("c.docx")};
  Choose(files);
  ClickStart();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(form.pb1()->maximum(), 2);
  EXPECT_EQ(form.pb1()->value(), 2);
  EXPECT_EQ(form.pb2()->maximum(), 1);
  EXPECT_EQ(form.edt1()->text().toStdString(), files[2]);
  const QStringList memo = Memo();
  ASSERT_EQ(memo.size(), 33);
  EXPECT_EQ(memo[1].toStdString(), "开始分析:" + files[0]);
  EXPECT_EQ(memo[23].toStdString(), "开始分析:" + files[2]);
  ASSERT_EQ(form.lv1Items().count(), 12);
  const QAbstractItemModel* list = form.lv1()->model();
  for (int f = 0; f < 3; ++f) {
    EXPECT_EQ(list->index(f * 4, 0).data().toString(), "1");
    EXPECT_EQ(list->index(f * 4 + 1, 0).data().toString(), "");
    EXPECT_EQ(list->index(f * 4 + 2, 0).data().toString(), "2");
    EXPECT_EQ(list->index(f * 4 + 3, 20).data().toString(), "word/document.xml");
  }
  EXPECT_TRUE(boxes.boxes.empty());
}

// The worker waits for its box; the window goes on meanwhile, and the next
// file is analysed only once the user has closed the box.
TEST_F(ScanInWindowTest, ABoxHoldsOnlyTheWorker) {
  ZipWriter broken = SimpleArchive({{"a.xml", "1"}});
  broken.Poke32(broken.centralAt(0) + 42, static_cast<std::uint32_t>(broken.size()) + 100);
  Choose({dir.Write("broken.docx", broken.bytes()), Good("good.docx")});
  ClickStart();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.boxes.empty(); }));
  EXPECT_EQ(boxes.boxes[0].text, "解析PKRecord出错！");
  EXPECT_EQ(boxes.boxes[0].caption, "错误0003");
  EXPECT_EQ(boxes.boxes[0].icon, BoxIcon::None);
  EXPECT_EQ(form.lv1Items().count(), 1);  // the central row stays

  // The window stays usable while the box is up.
  form.lv1Items().setChecked(0, true);
  QTest::qWait(50);
  EXPECT_TRUE(analysis.Analysing());
  EXPECT_EQ(form.lv1Items().count(), 1);

  boxes.CloseAll();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(form.lv1Items().count(), 5);
}

// Stopped while the worker is held before its second file: the first file
// is listed whole, and not one line of the second is added.
TEST_F(ScanInWindowTest, StopButtonEndsTheRun) {
  const std::string big = dir.Write("big.xlsx", test::ManySheets(20000).bytes());
  Choose(std::vector<std::string>(10, big));
  opener.HoldBefore(2);
  ClickStart();
  ASSERT_TRUE(ProcessEventsUntil([&] { return opener.hold.Held(); }, 60000));
  ASSERT_EQ(form.lv1Items().count(), 40000);
  QTest::mouseClick(form.btn2(), Qt::LeftButton);
  opener.hold.Release();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(form.lv1Items().count(), 40000);
}

TEST_F(ScanInWindowTest, SecondStartListsOnlyTheSecondRun) {
  const std::string big = dir.Write("big.xlsx", test::ManySheets(20000).bytes());
  const std::string small = Good("small.docx");
  Choose(std::vector<std::string>(10, big));
  opener.HoldBefore(2);
  ClickStart();
  // The first run is surely still going: held before its second file.
  ASSERT_TRUE(ProcessEventsUntil([&] { return opener.hold.Held(); }, 60000));
  ASSERT_EQ(form.lv1Items().count(), 40000);
  Choose({small});
  ClickStart();
  opener.hold.Release();
  ASSERT_TRUE(RunToEnd());
  ASSERT_EQ(form.lv1Items().count(), 4);
  EXPECT_EQ(Memo().size(), 11);
  EXPECT_EQ(form.edt1()->text().toStdString(), small);
}

// Closing the window: the worker is released even while its box is open,
// and the window can go away at once.
TEST(ScanInWindowClose, ClosingWhileAWorkerWaitsOnItsBox) {
  test::TempDir dir;
  uitest::FakeMessageBoxes boxes;
  uitest::FakeFileChooser chooser;
  auto form = std::make_unique<TForm1>(boxes, chooser);
  auto analysis = std::make_unique<WindowWorkers>(*form);
  form->dlgOpen1().Files = {QString::fromStdString((dir.path() / "missing.docx").string()),
                            QString::fromStdString(dir.Write("big.xlsx", test::ManySheets(20000).bytes()))};
  form->btn1Click();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.boxes.empty(); }));
  EXPECT_EQ(boxes.boxes[0].text, "加载文件出错！");
  EXPECT_EQ(boxes.boxes[0].caption, "错误0002");
  form->close();
  analysis.reset();  // what the application's end does
  form.reset();
  QCoreApplication::processEvents();
  boxes.CloseAll();  // the user closes the orphaned box later: harmless
}

}  // namespace
}  // namespace zindrel
