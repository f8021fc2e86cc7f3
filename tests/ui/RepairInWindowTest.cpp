// "修复并另存为…" from the list's popup menu, with the real repair worker:
// the copy's name comes through the save dialog, the account fills a
// report window with each entry's action and reason, a double-click selects
// the entry's line, and once written the window offers to analyse the copy.
// Labelled "threads": the repair runs on a worker.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "support/Deflate.h"
#include "support/ZipWriter.h"
#include "tests/ui/WindowFixture.h"
#include "tests/worker/QtTestSupport.h"
#include "ui/ReportWindow.h"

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
      {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>"},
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

class RepairInWindowTest : public uitest::WindowFixture {
 protected:
  // Triggers the popup command with the save dialog answering `output`,
  // and waits for the repair to end.
  ReportWindow* Repair(const std::string& output) {
    chooser.saveAnswers.push_back(uitest::FakeFileChooser::Confirm({QString::fromStdString(output)}, 1));
    form.RepairSaveAs()->trigger();
    const QList<ReportWindow*> found = form.findChildren<ReportWindow*>();
    if (found.size() != 1) return nullptr;
    EXPECT_TRUE(ProcessEventsUntil([&] { return !found.front()->Running() && !workers.Repairing(); }, 30000));
    return found.front();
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

  // The copy's own line, then one per entry in the order written, the
  // dropped last.
  ASSERT_EQ(report->findings()->model()->rowCount(), 4);
  EXPECT_EQ(Cell(*report, 0, ReportWindow::kCode), QStringLiteral("repair-written"));
  EXPECT_TRUE(Cell(*report, 0, ReportWindow::kText).contains(QStringLiteral("共3条记录，恢复2条")))
      << Cell(*report, 0, ReportWindow::kText).toStdString();
  const QStringList actions = {Cell(*report, 1, 0), Cell(*report, 2, 0), Cell(*report, 3, 0)};
  EXPECT_EQ(actions, (QStringList{QStringLiteral("保留"), QStringLiteral("保留"), QStringLiteral("丢弃")}));
  EXPECT_EQ(Cell(*report, 3, ReportWindow::kCode), QStringLiteral("data-corrupt"));
  EXPECT_EQ(Cell(*report, 3, ReportWindow::kText),
            QStringLiteral("“word/document.xml”：数据无法解压，或其CRC32校验与记录头记载的都不符，未写入"));
  EXPECT_EQ(report->status()->text(), QStringLiteral("修复完毕：保留2条，重建0条，丢弃1条"));

  // A double-click on the dropped entry selects its central line.
  const QModelIndex dropped = report->findings()->model()->index(3, ReportWindow::kText);
  ASSERT_TRUE(report->FindingAt(3).line.has_value());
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

  // Yes: the copy is analysed as if dropped on the window.
  boxes.Answer(true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !workers.Analysing(); }));
  ASSERT_EQ(form.lv1Items().sources().size(), 1u);
  EXPECT_EQ(form.lv1Items().sources()[0], out);
  EXPECT_EQ(form.lv1Items().count(), 4) << "two entries, a local and a central line each";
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

}  // namespace
}  // namespace zindrel
