// The window's commands: choosing files, starting an analysis, checking all
// lines, the controls that do nothing, and failures escaping a handler.
#include <gtest/gtest.h>

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QUrl>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <optional>
#include <stdexcept>
#include <thread>

#include "support/ZipWriter.h"
#include "tests/ui/UiFakes.h"
#include "ui/TApplication.h"
#include "ui/TForm1.h"

namespace zindrel {
namespace {

using uitest::FakeFileChooser;

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  }
  void DoubleClickPathBox() { QTest::mouseDClick(form.edt1(), Qt::LeftButton); }

  uitest::FakeMessageBoxes boxes;
  FakeFileChooser chooser;
  TForm1 form{boxes, chooser};
};

const QStringList kThree = {"/data/a.docx", "/data/b.xlsx", "/data/c.pptx"};

TEST_F(FormTest, FirstCancelEmptiesThePathBox) {
  chooser.answers = {FakeFileChooser::Cancel()};
  DoubleClickPathBox();
  ASSERT_EQ(chooser.requests.size(), 1u);
  EXPECT_EQ(form.edt1()->text(), QString());  // the hint does not come back
  EXPECT_TRUE(form.dlgOpen1().Files.isEmpty());
  EXPECT_EQ(form.dlgOpen1().FilterIndex, 1);
}

TEST_F(FormTest, ThreeFilesConfirmedThenACancel) {
  chooser.answers = {FakeFileChooser::Confirm(kThree, 2), FakeFileChooser::Cancel()};

  DoubleClickPathBox();
  const FileChooser::Request& first = chooser.requests.at(0);
  EXPECT_TRUE(first.multiSelect);
  EXPECT_TRUE(first.resizable);
  EXPECT_EQ(first.filterIndex, 1);
  EXPECT_TRUE(first.fileName.isEmpty());
  ASSERT_EQ(first.filters.size(), 4u);
  const char* expected[4][2] = {
      {"Word2007", "*.docx"}, {"Excel2007", "*.xlsx"}, {"PPt2007", "*.pptx"}, {"所有文件", "*.*"}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(first.filters[static_cast<std::size_t>(i)].label, QString::fromUtf8(expected[i][0]));
    EXPECT_EQ(first.filters[static_cast<std::size_t>(i)].pattern, QString::fromUtf8(expected[i][1]));
  }
  EXPECT_EQ(form.edt1()->text(), kThree[0]);
  EXPECT_EQ(form.dlgOpen1().Files, kThree);
  EXPECT_EQ(form.dlgOpen1().FilterIndex, 2);

  DoubleClickPathBox();
  ASSERT_EQ(chooser.requests.size(), 2u);
  // The dialog reopens on the last name and the last filter entry.
  EXPECT_EQ(chooser.requests[1].fileName, kThree[0]);
  EXPECT_EQ(chooser.requests[1].filterIndex, 2);
  EXPECT_EQ(form.edt1()->text(), kThree[0]);
  EXPECT_TRUE(form.dlgOpen1().Files.isEmpty());
  EXPECT_EQ(form.dlgOpen1().FilterIndex, 2);
}

TEST_F(FormTest, StartAnalysisWithNoAnalysisPluggedInOnlyClears) {
  chooser.answers = {FakeFileChooser::Confirm(kThree, 1)};
  DoubleClickPathBox();
  form.mmo1()->setPlainText(QStringLiteral("old summary"));
  form.lv1Items().AppendRows(uitest::Lines(4));
  form.pb1()->setValue(40);

  QTest::mouseClick(form.btn1(), Qt::LeftButton);
  EXPECT_TRUE(form.mmo1()->toPlainText().isEmpty());
  EXPECT_EQ(form.lv1()->model()->rowCount(), 0);
  // Nothing else changes: the path box and the bars keep what they show.
  EXPECT_EQ(form.edt1()->text(), kThree[0]);
  EXPECT_EQ(form.pb1()->value(), 40);
  EXPECT_TRUE(form.btn1()->isEnabled());
  EXPECT_TRUE(boxes.boxes.empty());
}

// With the analysis plugged in, the buttons hand over to it: it decides when
// the window is cleared, since a running scan must end first.
TEST_F(FormTest, StartAndStopButtonsRunTheAnalysisCommands) {
  int starts = 0;
  int stops = 0;
  form.setAnalysisCommands([&] { ++starts; }, [&] { ++stops; });
  form.lv1Items().AppendRows(uitest::Lines(2));
  QTest::mouseClick(form.btn1(), Qt::LeftButton);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(stops, 0);
  EXPECT_EQ(form.lv1Items().count(), 2);
  QTest::mouseClick(form.btn2(), Qt::LeftButton);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(stops, 1);
}

TEST_F(FormTest, SelectAllOnEmptyAndMixedLists) {
  QSignalSpy changes(&form.lv1Items(), &QAbstractItemModel::dataChanged);
  form.N2()->trigger();
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(form.lv1Items().count(), 0);

  ResultListModel& items = form.lv1Items();
  items.AppendRows(uitest::Lines(5));
  items.setChecked(1, true);
  items.setChecked(4, true);
  form.lv1()->selectRow(2);
  form.N2()->trigger();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(items.isChecked(i)) << i;
  // The selection is not touched.
  const QModelIndexList selected = form.lv1()->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected[0].row(), 2);
}

// "取消全选" takes every mark off; "勾选所选行" puts one on each selected
// line, the others as they were, and goes by lines where a find hides some.
TEST_F(FormTest, UncheckAllAndCheckTheSelectedLines) {
  ResultListModel& items = form.lv1Items();
  items.AppendRows(uitest::Lines(8));
  const auto marks = [&] {
    std::string m;
    for (int i = 0; i < items.count(); ++i) m += items.isChecked(i) ? 'x' : '-';
    return m;
  };
  form.N2()->trigger();
  form.UncheckAll()->trigger();
  EXPECT_EQ(marks(), "--------");

  items.setChecked(7, true);
  QItemSelectionModel* selection = form.lv1()->selectionModel();
  selection->select(items.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  selection->select(QItemSelection(items.index(4, 0), items.index(5, 0)),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  form.CheckSelected()->trigger();
  EXPECT_EQ(marks(), "-x--xx-x");

  // Ctrl+A with only part3's lines shown: those two are checked, the
  // hidden ones keep their marks.
  form.UncheckAll()->trigger();
  items.SetFilter(QStringLiteral("part3"));
  ASSERT_EQ(items.rowCount(), 2);
  form.lv1()->selectAll();
  form.CheckSelected()->trigger();
  EXPECT_EQ(marks(), "------xx");
}

TEST_F(FormTest, StopButtonWithNothingRunningAndACancelledExportChangeNothing) {
  chooser.answers = {FakeFileChooser::Confirm(kThree, 3)};
  DoubleClickPathBox();
  form.mmo1()->setPlainText(QStringLiteral("summary"));
  form.lv1Items().AppendRows(uitest::Lines(3));
  form.lv1Items().setChecked(0, true);
  form.pb2()->setValue(7);

  auto snapshot = [&] {
    QStringList s{form.edt1()->text(), form.mmo1()->toPlainText(),
                  QString::number(form.lv1Items().count()), QString::number(form.pb1()->value()),
                  QString::number(form.pb2()->value()), form.dlgOpen1().Files.join('|'),
                  QString::number(form.dlgOpen1().FilterIndex)};
    for (int i = 0; i < form.lv1Items().count(); ++i) s << (form.lv1Items().isChecked(i) ? "x" : "-");
    return s;
  };
  const QStringList before = snapshot();
  QTest::mouseClick(form.btn2(), Qt::LeftButton);
  form.Excel1()->trigger();
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(chooser.requests.size(), 1u);
}

// The extraction command: it looks at every line for a check mark, asks for
// a folder modal to the window, and hands the folder to the worker side.
TEST_F(FormTest, ExtractionCommandChecksForAMarkThenAsksForAFolder) {
  std::vector<std::string> started;
  form.setExtractionCommand([&](const std::string& folder) { started.push_back(folder); });

  // An empty list (the command is off then, but its handler still looks),
  // then a list with no mark: a box, no folder dialog.
  form.N1Click();
  form.lv1Items().AppendRows(uitest::Lines(40000));
  form.N1()->trigger();
  ASSERT_EQ(boxes.boxes.size(), 2u);
  for (const auto& box : boxes.boxes) {
    EXPECT_EQ(box.text, QStringLiteral("请选择要保存的选项！"));
    EXPECT_EQ(box.caption, QStringLiteral("无法保存"));
    EXPECT_EQ(box.icon, BoxIcon::None);
  }
  EXPECT_TRUE(chooser.folderRequests.empty());
  boxes.boxes.clear();

  // Only the very last line checked: the dialog opens, modal to the window,
  // with an empty title. Cancelled: a box and no worker.
  form.lv1Items().setChecked(39999, true);
  form.N1()->trigger();
  ASSERT_EQ(chooser.folderRequests.size(), 1u);
  EXPECT_EQ(chooser.folderRequests[0].owner, &form);
  EXPECT_TRUE(chooser.folderRequests[0].title.isEmpty());
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("请设置保存路径"));
  EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("路径出错"));
  EXPECT_TRUE(started.empty());
  boxes.boxes.clear();

  // Confirmed: the worker side gets the folder's path bytes, and the command
  // can be used again at once.
  chooser.folders = {QStringLiteral("/srv/out/提取"), QStringLiteral("/")};
  form.N1()->trigger();
  form.N1()->trigger();
  EXPECT_EQ(started, (std::vector<std::string>{"/srv/out/提取", "/"}));
  EXPECT_TRUE(boxes.boxes.empty());
}

// Files and folders dropped on the window become the chosen files and are
// analysed.
TEST_F(FormTest, DroppedFilesAreChosenAndAnalysed) {
  test::TempDir dir;
  const std::string a = dir.Write("a.docx", {});
  const std::string b = dir.Write("b.xlsx", {});
  int starts = 0;
  form.setAnalysisCommands([&] { ++starts; }, [] {});
  const auto drop = [&](const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &dropped);
    return true;
  };

  ASSERT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(a)), QUrl::fromLocalFile(QString::fromStdString(b))}));
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(form.dlgOpen1().Files, (QStringList{QString::fromStdString(a), QString::fromStdString(b)}));
  EXPECT_EQ(form.dlgOpen1().FileName, QString::fromStdString(a));
  EXPECT_EQ(form.edt1()->text(), QString::fromStdString(a));
  EXPECT_TRUE(boxes.boxes.empty());

  // A folder is chosen as it is, beside the files: the scan worker walks it.
  // A trailing slash does not make it a second spelling of the folder.
  const QString folder = QString::fromStdString(dir.path().string());
  ASSERT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(b)), QUrl::fromLocalFile(folder + '/')}));
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(form.dlgOpen1().Files, (QStringList{QString::fromStdString(b), folder}));
  EXPECT_TRUE(boxes.boxes.empty());

  // Text or a web address is not taken at all.
  EXPECT_FALSE(drop({QUrl(QStringLiteral("https://example.org/a.docx"))}));
  EXPECT_EQ(starts, 2);
}

// The file "与另一文件对比…" and "修复并另存为…" act on: the current line's,
// else the first file that listed lines, else the path box's file (its hint
// is no file), else the last whose analysis failed. The commands are on
// whenever there is one.
TEST_F(FormTest, TheCommandsActOnTheCurrentLinesFileElseThePathBoxElseAFailedFile) {
  test::TempDir dir;
  const std::string listed = dir.Write("listed.docx", {});
  const std::string second = dir.Write("second.docx", {});
  const std::string boxed = dir.Write("boxed.docx", {});
  const std::string failed = (dir.path() / "failed.docx").string();
  struct Case {
    const char* what;
    bool lines;
    int current;  // a line of the second file made current; -1: none
    std::string box;
    bool failure;
    std::optional<std::string> expected;
  };
  const QString hint = form.edt1()->text();
  const std::vector<Case> cases = {
      {"nothing at all, the box holding its hint", false, -1, hint.toStdString(), false, std::nullopt},
      {"a failure only", false, -1, hint.toStdString(), true, failed},
      {"the path box over a failure", false, -1, boxed, true, boxed},
      {"a path box naming no file", false, -1, (dir.path() / "gone.docx").string(), false, std::nullopt},
      {"lines over the path box", true, -1, boxed, true, listed},
      {"the current line's file", true, 3, boxed, false, second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form.ClearResults();
    form.edt1()->setText(QString::fromStdString(c.box));
    if (c.failure) form.NoteFailedFile(failed);
    if (c.lines) {
      form.lv1Items().SetSources({listed, second});
      std::vector<ResultRow> rows = uitest::Lines(4);
      rows[2].setSource(1);
      rows[3].setSource(1);
      form.lv1Items().AppendRows(std::move(rows));
    }
    if (c.current >= 0) form.SelectLine(c.current);
    EXPECT_EQ(form.CommandFile(), c.expected);
    EXPECT_EQ(form.RepairSaveAs()->isEnabled(), c.expected.has_value());
    EXPECT_EQ(form.CompareWithAnother()->isEnabled(), c.expected.has_value());
  }
}

TEST(FailureBoxText, FullStopAppendedWhenTheLastCharacterSortsAfterIt) {
  // '.' is 0x2E: '!' (0x21), '-' (0x2D) and ' ' come before it; '/' (0x2F),
  // digits, letters and Chinese characters after it.
  const std::pair<const char*, const char*> cases[] = {
      {"abc", "abc."},   {"abc.", "abc."}, {"abc!", "abc!"}, {"abc-", "abc-"},
      {"abc ", "abc "},  {"abc/", "abc/."}, {"404", "404."}, {"文件出错", "文件出错."},
      {"出错！", "出错！."},  // a full-width mark is far above '.'
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(FailureBoxText(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
  }
}

TEST_F(FormTest, FailureInAHandlerShowsAnErrorBoxAndTheWindowGoesOn) {
  int calls = 0;
  form.setAnalysisCommands(
      [&] {
        ++calls;
        form.ClearResults();
        throw std::runtime_error("disk on fire");
      },
      {});
  form.mmo1()->setPlainText(QStringLiteral("x"));
  QTest::mouseClick(form.btn1(), Qt::LeftButton);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("disk on fire."));
  EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("Office2007 2010Zindrel"));
  EXPECT_EQ(boxes.boxes[0].icon, BoxIcon::Error);
  EXPECT_TRUE(form.mmo1()->toPlainText().isEmpty());  // what ran before the failure stays done

  boxes.CloseAll();
  form.setAnalysisCommands({}, {});
  form.lv1Items().AppendRows(uitest::Lines(2));
  QTest::mouseClick(form.btn1(), Qt::LeftButton);
  EXPECT_EQ(form.lv1Items().count(), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(boxes.boxes.empty());
}

// An object whose event handling fails, standing for any handler that is not
// connected through the window's own guard.
class Failing : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("Unhandled in event");
    return QObject::event(e);
  }
};

TEST(TApplication, CatchesAFailureEscapingAnyEventHandler) {
  auto* app = static_cast<TApplication*>(QCoreApplication::instance());
  uitest::FakeMessageBoxes boxes;
  app->setFailureBoxes(&boxes);
  Failing target;
  QEvent event(QEvent::User);
  EXPECT_NO_THROW(QCoreApplication::sendEvent(&target, &event));
  app->setFailureBoxes(nullptr);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Unhandled in event."));
  EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("Office2007 2010Zindrel"));
  EXPECT_EQ(boxes.boxes[0].icon, BoxIcon::Error);
}

QMessageBox* OpenBox() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

TEST(QtMessageBoxes, OwnerlessModelessBoxThatReportsItsClosing) {
  QtMessageBoxes boxes;
  int closed = 0;
  boxes.Show(QStringLiteral("加载文件出错！"), QStringLiteral("错误0002"), BoxIcon::None,
             [&] { ++closed; });
  QMessageBox* box = OpenBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->parentWidget(), nullptr);
  EXPECT_EQ(box->windowModality(), Qt::NonModal);
  EXPECT_EQ(box->text(), QStringLiteral("加载文件出错！"));
  EXPECT_EQ(box->windowTitle(), QStringLiteral("错误0002"));
  EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
  EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
  EXPECT_FALSE(box->testAttribute(Qt::WA_QuitOnClose));
  EXPECT_EQ(closed, 0);

  QPointer<QMessageBox> watch(box);
  box->button(QMessageBox::Ok)->click();
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }));
}

TEST(QtMessageBoxes, AQuestionAnswersYesOnlyForItsYesButton) {
  QtMessageBoxes boxes;
  for (const auto button : {QMessageBox::Yes, QMessageBox::No}) {
    std::vector<bool> answers;
    boxes.Ask(QStringLiteral("是否分析该文件？"), QStringLiteral("修复并另存为"), [&](bool yes) { answers.push_back(yes); });
    QMessageBox* box = OpenBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), nullptr);
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    box->button(button)->click();
    EXPECT_EQ(answers, std::vector<bool>{button == QMessageBox::Yes});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST(QtMessageBoxes, ShownFromAnotherThreadOpensOnTheUiThread) {
  QtMessageBoxes boxes;
  bool closedOnUiThread = false;
  std::thread worker([&] {
    boxes.Show(QStringLiteral("解析PKROOT出错！"), QStringLiteral("错误0003"), BoxIcon::Error, [&] {
      closedOnUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
  });
  worker.join();
  ASSERT_TRUE(QTest::qWaitFor([] { return OpenBox() != nullptr; }));
  QMessageBox* box = OpenBox();
  EXPECT_EQ(box->icon(), QMessageBox::Critical);
  EXPECT_EQ(box->thread(), QCoreApplication::instance()->thread());
  box->button(QMessageBox::Ok)->click();
  EXPECT_TRUE(closedOnUiThread);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace zindrel
