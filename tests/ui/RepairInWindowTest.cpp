// "修复并另存为…" from the list's popup menu and from the check window,
// with the real repair worker: the copy's name comes through the save
// dialog, the account fills a report window with each entry's action and
// reason, a double-click selects the entry's line while the list still
// holds it, the account is copied and saved as the command line prints it,
// and once written the window offers to analyse the copy. A file that lists
// nothing is repaired too. Labelled "threads": the repair runs on a worker.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QFileInfo>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/Deflate.h"
#include "support/ZipWriter.h"
#include "tests/ui/WindowFixture.h"
#include "tests/worker/QtTestSupport.h"
#include "ui/ComparisonWindow.h"
#include "ui/ReportWindow.h"
#include "ui/WindowSettings.h"

namespace zindrel {
namespace {

using testing::ProcessEventsUntil;

struct Package {
  test::Bytes bytes;
  std::vector<std::uint64_t> centrals;  // where each entry's central header starts
  std::vector<std::uint64_t> data;      // where each entry's data starts
};

// Three stored entries with true CRC-32s.
Package ThreeParts() {
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Override PartName=\"/word/document.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
      {"_rels/.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
       "Target=\"word/document.xml\"/></Relationships>"},
      {"word/document.xml", "<w:document xmlns:w=\"urn:w\"><w:body/></w:document>"}};
  test::ZipWriter w;
  Package p;
  std::vector<test::CentralHeader> centrals;
  for (const auto& [name, text] : entries) {
    test::LocalHeader l;
    l.name = name;
    l.data = test::BytesOf(text);
    l.crc = test::Crc(l.data);
    const std::uint64_t at = w.Local(l);
    p.data.push_back(at + 30 + name.size());
    centrals.push_back(test::ZipWriter::CentralFor(l, static_cast<std::uint32_t>(at)));
  }
  for (const test::CentralHeader& c : centrals) p.centrals.push_back(w.Central(c));
  w.End();
  p.bytes = w.bytes();
  return p;
}

test::Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The package with its directory and end record cut off: it lists nothing.
test::Bytes Listless(const Package& p) { return {p.bytes.begin(), p.bytes.begin() + static_cast<long>(p.centrals[0])}; }

class RepairInWindowTest : public uitest::WindowFixture {
 protected:
  // Triggers the popup command with the save dialog answering `output`,
  // and waits for the repair to end.
  ReportWindow* Repair(const std::string& output) {
    return RepairWith(output, [&] { form.RepairSaveAs()->trigger(); });
  }
  // The same, the repair started by `start`.
  ReportWindow* RepairWith(const std::string& output, const std::function<void()>& start) {
    chooser.saveAnswers.push_back(uitest::FakeFileChooser::Confirm({QString::fromStdString(output)}, 1));
    start();
    ReportWindow* found = RepairReport();
    if (found == nullptr) return nullptr;
    EXPECT_TRUE(ProcessEventsUntil([&] { return !found->Running() && !workers.Repairing(); }, 30000));
    return found;
  }
  ReportWindow* RepairReport() const {
    ReportWindow* report = nullptr;
    for (ReportWindow* r : form.findChildren<ReportWindow*>()) {
      if (r->kind() != ReportKind::Repair) continue;
      if (report != nullptr) return nullptr;
      report = r;
    }
    return report;
  }
  // Analyses files of which some fail, closing the boxes they raise.
  void AnalyseClosingBoxes(const std::vector<std::string>& paths) {
    QStringList files;
    for (const std::string& p : paths) files << QString::fromStdString(p);
    form.dlgOpen1().Files = files;
    QTest::mouseClick(form.btn1(), Qt::LeftButton);
    ASSERT_TRUE(ProcessEventsUntil([&] {
      boxes.CloseAll();
      return !workers.Analysing();
    }));
  }
  std::string Beside(const std::string& file, const std::string& name) const {
    return (std::filesystem::path(file).parent_path() / name).string();
  }

  static QString Cell(const ReportWindow& r, int row, int column) {
    return r.findings()->model()->index(row, column).data().toString();
  }
};

TEST_F(RepairInWindowTest, AFlippedDataByteIsDroppedTheRestWrittenAndTheCopyOfferedForAnalysis) {
  Package p = ThreeParts();
  p.bytes[p.data[2] + 3] ^= 0x01;  // word/document.xml's data no longer matches its CRC-32
  const std::string in = dir.Write("a.docx", p.bytes);
  const std::string out = (std::filesystem::path(in).parent_path() / "mended.docx").string();
  Analyse({in});
  ASSERT_EQ(form.lv1Items().count(), 6);

  ReportWindow* report = Repair(out);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->kind(), ReportKind::Repair);
  EXPECT_EQ(report->windowTitle(), QStringLiteral("修复报告"));
  EXPECT_FALSE(report->verify()->isVisible());
  // The name offered: the file's own with a mark, on the docx entry.
  ASSERT_EQ(chooser.saveRequests.size(), 1u);
  EXPECT_TRUE(chooser.saveRequests[0].fileName.endsWith(QStringLiteral("a_修复.docx")))
      << chooser.saveRequests[0].fileName.toStdString();
  EXPECT_EQ(chooser.saveRequests[0].filterIndex, 1);

  // The copy's own line, the end record written with one entry fewer,
  // then one per entry in the order written, the dropped last.
  ASSERT_EQ(report->findings()->model()->rowCount(), 5);
  EXPECT_EQ(Cell(*report, 0, ReportWindow::kCode), QStringLiteral("repair-written"));
  EXPECT_TRUE(Cell(*report, 0, ReportWindow::kText).contains(QStringLiteral("共3条记录，恢复2条")))
      << Cell(*report, 0, ReportWindow::kText).toStdString();
  EXPECT_EQ(Cell(*report, 1, ReportWindow::kCode), QStringLiteral("end-record-rewritten"));
  const QStringList actions = {Cell(*report, 2, 0), Cell(*report, 3, 0), Cell(*report, 4, 0)};
  EXPECT_EQ(actions, (QStringList{QStringLiteral("保留"), QStringLiteral("保留"), QStringLiteral("丢弃")}));
  EXPECT_EQ(Cell(*report, 4, ReportWindow::kCode), QStringLiteral("data-corrupt"));
  EXPECT_EQ(Cell(*report, 4, ReportWindow::kText),
            QStringLiteral("“word/document.xml”：数据无法解压，或其CRC32校验与记录头记载的都不符，未写入"));
  EXPECT_EQ(report->status()->text(), QStringLiteral("修复完毕：保留2条，重建0条，丢弃1条"));

  // A double-click on the dropped entry selects its central line.
  const QModelIndex dropped = report->findings()->model()->index(4, ReportWindow::kText);
  ASSERT_TRUE(report->FindingAt(4).line.has_value());
  const QPoint cell = report->findings()->visualRect(dropped).center();
  QTest::mouseClick(report->findings()->viewport(), Qt::LeftButton, {}, cell);
  QTest::mouseDClick(report->findings()->viewport(), Qt::LeftButton, {}, cell);
  const QModelIndex current = form.lv1()->currentIndex();
  ASSERT_TRUE(current.isValid());
  const ResultRow& row = form.lv1Items().row(current.row());
  EXPECT_EQ(row.kind(), ResultRow::Kind::Central);
  EXPECT_EQ(row.start(), p.centrals[2]);

  EXPECT_EQ(ReadAll(in), p.bytes) << "the input is never written";
  ASSERT_TRUE(std::filesystem::exists(out));
  ASSERT_EQ(boxes.questions.size(), 1u);
  EXPECT_TRUE(boxes.questions[0].text.contains(QStringLiteral("mended.docx")));
  EXPECT_TRUE(boxes.questions[0].text.endsWith(QStringLiteral("是否分析该文件？")));

  // Ctrl+C copies the selected line whole: every column, under the
  // columns' captions.
  QApplication::clipboard()->clear();
  report->findings()->setFocus();
  QTest::keyClick(report->findings(), Qt::Key_C, Qt::ControlModifier);
  const QStringList copied = QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(copied.size(), 2) << QApplication::clipboard()->text().toStdString();
  EXPECT_EQ(copied[0], QStringLiteral("处理\t代码\t说明\t字节范围\t行\t文件"));
  QStringList cells;
  for (int c = 0; c < ReportWindow::kColumns; ++c) cells << Cell(*report, 4, c);
  EXPECT_EQ(copied[1], cells.join(QLatin1Char('\t')));
  EXPECT_EQ(copied[1].split(QLatin1Char('\t')).size(), ReportWindow::kColumns);

  // Yes: the copy is analysed as if dropped on the window.
  boxes.Answer(true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !workers.Analysing(); }));
  ASSERT_EQ(form.lv1Items().sources().size(), 1u);
  EXPECT_EQ(form.lv1Items().sources()[0], out);
  EXPECT_EQ(form.lv1Items().count(), 4) << "two entries, a local and a central line each";

  // The report speaks of the damaged file, which the list no longer holds:
  // its lines select nothing in the copy's list, and the status says why.
  form.lv1()->clearSelection();
  form.lv1()->setCurrentIndex({});
  for (int row = 2; row < 5; ++row) {
    const QPoint at = report->findings()->visualRect(report->findings()->model()->index(row, ReportWindow::kText)).center();
    QTest::mouseClick(report->findings()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(report->findings()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(form.lv1()->currentIndex().isValid()) << "report line " << row;
    EXPECT_FALSE(form.lv1()->selectionModel()->hasSelection()) << "report line " << row;
  }
  EXPECT_TRUE(report->status()->text().startsWith(QStringLiteral("修复完毕：保留2条，重建0条，丢弃1条")));
  EXPECT_TRUE(report->status()->text().contains(QStringLiteral("已不在列表中"))) << report->status()->text().toStdString();

  // Analysed again, the damaged file's lines are found once more.
  Analyse({in});
  report->ActivateRow(4);
  ASSERT_TRUE(form.lv1()->currentIndex().isValid());
  const ResultRow& again = form.lv1Items().row(form.lv1()->currentIndex().row());
  EXPECT_EQ(again.kind(), ResultRow::Kind::Central);
  EXPECT_EQ(again.start(), p.centrals[2]);
  EXPECT_FALSE(report->status()->text().contains(QStringLiteral("已不在列表中")));
}

TEST_F(RepairInWindowTest, NoIsAnsweredAndNothingElseHappens) {
  const std::string in = dir.Write("a.docx", ThreeParts().bytes);
  const std::string out = (std::filesystem::path(in).parent_path() / "copy.docx").string();
  Analyse({in});
  ReportWindow* report = Repair(out);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->status()->text(), QStringLiteral("修复完毕：保留3条，重建0条，丢弃0条"));
  ASSERT_EQ(boxes.questions.size(), 1u);
  boxes.Answer(false);
  QTest::qWait(50);
  EXPECT_FALSE(workers.Analysing());
  ASSERT_EQ(form.lv1Items().sources().size(), 1u);
  EXPECT_EQ(form.lv1Items().sources()[0], in);
}

TEST_F(RepairInWindowTest, ARepairThatCannotRunOrWriteSaysSoAndWritesNothing) {
  // Nothing analysed: the command is off, and its handler says why in a
  // box, with no dialog.
  EXPECT_FALSE(form.RepairSaveAs()->isEnabled());
  form.RepairClick();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("请先分析一个文件，再修复。"));
  EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("无法修复"));
  EXPECT_TRUE(chooser.saveRequests.empty());
  boxes.CloseAll();

  const Package p = ThreeParts();
  const std::string in = dir.Write("a.docx", p.bytes);
  Analyse({in});

  // The dialog cancelled: no window.
  form.RepairSaveAs()->trigger();
  EXPECT_TRUE(form.findChildren<ReportWindow*>().isEmpty());

  // The input itself chosen: refused in the report, the input untouched,
  // no question.
  ReportWindow* report = Repair(in);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(Cell(*report, 0, ReportWindow::kCode), QStringLiteral("repair-not-written"));
  EXPECT_TRUE(Cell(*report, 0, ReportWindow::kText).endsWith(QStringLiteral("就是被修复的文件，不能覆盖它")))
      << Cell(*report, 0, ReportWindow::kText).toStdString();
  // The status line ends in the failure, never in "修复完毕".
  EXPECT_EQ(report->status()->text(), QStringLiteral("修复失败：") + Cell(*report, 0, ReportWindow::kText));
  EXPECT_EQ(ReadAll(in), p.bytes);
  EXPECT_TRUE(boxes.questions.empty());
  EXPECT_TRUE(std::filesystem::exists(in));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(std::filesystem::path(in).parent_path())) ++files;
  EXPECT_EQ(files, 1u) << "no temporary file is left beside it";
}

TEST_F(RepairInWindowTest, StopEndsTheRepairBeforeAnythingIsWritten) {
  const std::string in = dir.Write("a.docx", ThreeParts().bytes);
  const std::string out = (std::filesystem::path(in).parent_path() / "stopped.docx").string();
  Analyse({in});
  chooser.saveAnswers.push_back(uitest::FakeFileChooser::Confirm({QString::fromStdString(out)}, 1));
  form.RepairSaveAs()->trigger();
  const QList<ReportWindow*> found = form.findChildren<ReportWindow*>();
  ASSERT_EQ(found.size(), 1u);
  // The worker cannot read the list before the window's thread returns to
  // its events, so "停止" is seen before the first step.
  QTest::mouseClick(found.front()->stop(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !found.front()->Running() && !workers.Repairing(); }, 30000));
  EXPECT_TRUE(found.front()->status()->text().startsWith(QStringLiteral("已停止：")));
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(boxes.questions.empty());
}

// A file that lists nothing, whether its analysis failed or it was only
// named in the path box, is repaired from the path box: the worker lists
// its records itself, and the copy holds every entry. It is compared with
// another file as well.
TEST_F(RepairInWindowTest, AFileThatListsNothingIsRepairedAndComparedFromThePathBox) {
  const Package p = ThreeParts();
  for (const bool analysedFirst : {true, false}) {
    SCOPED_TRACE(analysedFirst ? "its analysis failed" : "named in the path box only");
    form.ClearResults();
    form.edt1()->clear();
    const std::string in = dir.Write(analysedFirst ? "failed.docx" : "typed.docx", Listless(p));
    const std::string out = Beside(in, analysedFirst ? "failed_copy.docx" : "typed_copy.docx");
    EXPECT_FALSE(form.RepairSaveAs()->isEnabled());
    if (analysedFirst) {
      AnalyseClosingBoxes({in});
    } else {
      form.edt1()->setText(QString::fromStdString(in));
    }
    ASSERT_EQ(form.lv1Items().count(), 0);
    ASSERT_TRUE(form.RepairSaveAs()->isEnabled());
    ASSERT_TRUE(form.CompareWithAnother()->isEnabled());

    ReportWindow* report = Repair(out);
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(chooser.saveRequests.size(), 1u);
    EXPECT_TRUE(chooser.saveRequests[0].fileName.endsWith(analysedFirst ? QStringLiteral("failed_修复.docx")
                                                                        : QStringLiteral("typed_修复.docx")));
    ASSERT_EQ(report->findings()->model()->rowCount(), 4);
    EXPECT_EQ(Cell(*report, 0, ReportWindow::kCode), QStringLiteral("repair-written"));
    EXPECT_TRUE(report->status()->text().startsWith(QStringLiteral("修复完毕："))) << report->status()->text().toStdString();
    for (int row = 1; row < 4; ++row) {
      EXPECT_NE(Cell(*report, row, 0), QStringLiteral("丢弃")) << Cell(*report, row, ReportWindow::kText).toStdString();
      // The list holds none of the file's lines to point to.
      EXPECT_EQ(Cell(*report, row, ReportWindow::kLine), QStringLiteral("-"));
    }
    ASSERT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(ReadAll(in), Listless(p));

    // The copy is compared with the file that lists nothing: the records
    // layer pairs the local headers each side holds.
    chooser.answers.push_back(uitest::FakeFileChooser::Confirm({QString::fromStdString(out)}, 1));
    form.CompareWithAnother()->trigger();
    const QList<ComparisonWindow*> compared = form.findChildren<ComparisonWindow*>();
    ASSERT_EQ(compared.size(), 1);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !compared.front()->Running() && !workers.Comparing(); }, 30000));
    EXPECT_TRUE(compared.front()->status()->text().startsWith(QStringLiteral("对比完毕")))
        << compared.front()->status()->text().toStdString();

    // Yes: the copy lists every entry.
    ASSERT_EQ(boxes.questions.size(), 1u);
    boxes.Answer(true);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !workers.Analysing(); }));
    EXPECT_EQ(form.lv1Items().count(), 6);
    delete report;
    delete compared.front();
    chooser.saveRequests.clear();
  }
}

// The check window offers "修复并另存为…" once a file it checked has an
// error, and mends that file, not the first analysed.
TEST_F(RepairInWindowTest, TheCheckWindowRepairsTheFileItFoundErrorsIn) {
  const Package p = ThreeParts();
  const std::string sound = dir.Write("sound.docx", p.bytes);
  const std::string cut = dir.Write("cut.docx", Listless(p));
  const std::string out = Beside(cut, "cut_copy.docx");

  Analyse({sound});
  form.StructureCheck()->trigger();
  QList<ReportWindow*> checks = form.findChildren<ReportWindow*>();
  ASSERT_EQ(checks.size(), 1);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !checks.front()->Running() && !workers.Checking(); }, 30000));
  EXPECT_TRUE(checks.front()->repair()->isVisibleTo(checks.front()));
  EXPECT_FALSE(checks.front()->repair()->isEnabled()) << "a sound file has nothing to mend";
  delete checks.front();

  AnalyseClosingBoxes({sound, cut});
  form.StructureCheck()->trigger();
  checks = form.findChildren<ReportWindow*>();
  ASSERT_EQ(checks.size(), 1);
  ReportWindow* check = checks.front();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !check->Running() && !workers.Checking(); }, 30000));
  ASSERT_TRUE(check->repair()->isEnabled());

  ReportWindow* report = RepairWith(out, [&] { QTest::mouseClick(check->repair(), Qt::LeftButton); });
  ASSERT_NE(report, nullptr);
  ASSERT_EQ(chooser.saveRequests.size(), 1u);
  EXPECT_TRUE(chooser.saveRequests[0].fileName.endsWith(QStringLiteral("cut_修复.docx")))
      << chooser.saveRequests[0].fileName.toStdString();
  EXPECT_EQ(Cell(*report, 0, ReportWindow::kCode), QStringLiteral("repair-written"));
  EXPECT_EQ(report->findings()->model()->rowCount(), 4);
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(ReadAll(sound), p.bytes);
}

// The account is saved as text and as JSON, each the same as the command
// line prints for the same file and copy; the report's dialog and the
// copy's dialog each open in the folder they were last confirmed in.
TEST_F(RepairInWindowTest, TheAccountIsSavedAsTheCommandLinePrintsItAndTheFoldersAreKept) {
  Package p = ThreeParts();
  p.bytes[p.data[2] + 3] ^= 0x01;
  std::filesystem::create_directories(dir.path() / "docs");
  const std::string in = dir.Write("docs/a.docx", p.bytes);
  std::filesystem::create_directories(dir.path() / "copies");
  std::filesystem::create_directories(dir.path() / "reports");
  const std::string out = (dir.path() / "copies" / "mended.docx").string();
  WindowSettings settings(QString::fromStdString((dir.path() / "zindrel.conf").string()));
  form.setSettings(&settings);
  Analyse({in});

  ReportWindow* report = Repair(out);
  ASSERT_NE(report, nullptr);
  ASSERT_TRUE(report->save()->isEnabled());
  const std::string json = (dir.path() / "reports" / "account.json").string();
  const std::string text = (dir.path() / "reports" / "account").string();  // the entry's extension is added
  chooser.saveAnswers.push_back(uitest::FakeFileChooser::Confirm({QString::fromStdString(json)}, 1));
  chooser.saveAnswers.push_back(uitest::FakeFileChooser::Confirm({QString::fromStdString(text)}, 1));
  QTest::mouseClick(report->save(), Qt::LeftButton);
  QTest::mouseClick(report->save(), Qt::LeftButton);
  EXPECT_TRUE(boxes.boxes.empty());
  ASSERT_EQ(chooser.saveRequests.size(), 3u);
  // The report's dialog opens in the input's folder, then where it saved.
  EXPECT_EQ(QFileInfo(chooser.saveRequests[1].fileName).absolutePath(),
            QString::fromStdString((dir.path() / "docs").string()));
  EXPECT_EQ(QFileInfo(chooser.saveRequests[2].fileName).absolutePath(),
            QString::fromStdString((dir.path() / "reports").string()));

  // Through popen, as the export test runs its reader: a forked child of a
  // threaded test is more than ThreadSanitizer's runtime takes.
  const auto cli = [&](const char* format) {
    const std::string cmd = std::string("'") + ZINDREL_CLI + "' repair '" + in + "' -o '" + out + "' --format " + format;
    std::string printed;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return printed;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) printed.append(buf, n);
    ::pclose(p);
    return printed;
  };
  const test::Bytes savedJson = ReadAll(json);
  const test::Bytes savedText = ReadAll(text + ".txt");
  const std::string printedJson = cli("json");
  const std::string printedText = cli("text");
  // The command line goes on with the check of the copy; the account comes
  // first, whole.
  ASSERT_FALSE(savedJson.empty());
  EXPECT_EQ(std::string(savedJson.begin(), savedJson.end()), printedJson.substr(0, printedJson.find('\n') + 1));
  ASSERT_FALSE(savedText.empty());
  EXPECT_EQ(std::string(savedText.begin(), savedText.end()), printedText.substr(0, savedText.size()));
  EXPECT_NE(std::string(savedText.begin(), savedText.end()).find("dropped data-corrupt"), std::string::npos);
  EXPECT_NE(std::string(savedJson.begin(), savedJson.end()).find("\"written\":true"), std::string::npos);

  // The next copy is offered in the folder the last was saved in.
  boxes.Answer(false);
  delete report;
  chooser.saveRequests.clear();
  form.RepairSaveAs()->trigger();  // cancelled
  ASSERT_EQ(chooser.saveRequests.size(), 1u);
  EXPECT_EQ(chooser.saveRequests[0].fileName,
            QString::fromStdString((dir.path() / "copies" / "a_修复.docx").string()));
  form.setSettings(nullptr);
}

}  // namespace
}  // namespace zindrel
