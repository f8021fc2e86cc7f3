// "保存结果为Excel表" in the window: the save dialog answered by the test,
// the real export worker writing the workbook while the window goes on.
#include <gtest/gtest.h>

#include <QAction>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <cstdio>
#include <filesystem>
#include <set>

#include "support/ZipWriter.h"
#include "tests/ui/WindowFixture.h"
#include "tests/worker/QtTestSupport.h"

#ifndef ZINDREL_TEST_PYTHON
#define ZINDREL_TEST_PYTHON "/usr/bin/python3"
#endif
#ifndef ZINDREL_DUMP_XLSX
#define ZINDREL_DUMP_XLSX "tests/export/dump_xlsx.py"
#endif

namespace zindrel {
namespace {

namespace fs = std::filesystem;
using testing::ProcessEventsUntil;

// Every row of the workbook as "sheet<TAB>[json values]".
std::vector<std::string> Dump(const fs::path& book) {
  const std::string cmd = std::string(ZINDREL_TEST_PYTHON) + " " + ZINDREL_DUMP_XLSX + " '" + book.string() + "'";
  std::vector<std::string> lines;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return lines;
  char buf[65536];
  while (std::fgets(buf, sizeof buf, p) != nullptr) {
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  EXPECT_EQ(::pclose(p), 0) << cmd;
  return lines;
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

class ExportInWindowTest : public uitest::WindowFixture {
 protected:
  void Export(const QString& name) {
    chooser.saveAnswers = {uitest::FakeFileChooser::Confirm({name}, 1)};
    form.Excel1()->trigger();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !workers.Exporting(); }, 60000));
  }

};

TEST_F(ExportInWindowTest, TheListAsShownWithMarksCaptionsAndTheMemo) {
  const std::string a = dir.Write("a.docx", test::SimpleArchive({{"[Content_Types].xml", "<T/>"}, {"w.xml", "<w/>"}}).bytes());
  form.dlgOpen1().Files = {QString::fromStdString(a)};
  form.btn1Click();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !workers.Analysing(); }));
  ASSERT_EQ(form.lv1Items().count(), 4);
  form.lv1Items().setChecked(1, true);
  form.lv1Items().setData(form.lv1Items().index(2, 0), QStringLiteral("第二"), Qt::EditRole);

  // A name without an extension gets ".xlsx"; the dialog offers the one filter.
  Export(QString::fromStdString((dir.path() / "list").string()));
  ASSERT_EQ(chooser.saveRequests.size(), 1u);
  ASSERT_EQ(chooser.saveRequests[0].filters.size(), 1u);
  EXPECT_EQ(chooser.saveRequests[0].filters[0].pattern, QStringLiteral("*.xlsx"));
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"a.docx", "list.xlsx"}));
  const std::vector<std::string> rows = Dump(dir.path() / "list.xlsx");
  ASSERT_EQ(rows.size(), 1u + 4u + 11u);
  EXPECT_EQ(rows[1].substr(0, rows[1].find(',')), "分析结果\t[1");
  EXPECT_NE(rows[2].find("\"[Content_Types].xml\", null, null, true, \"" + a + "\"]"), std::string::npos) << rows[2];
  EXPECT_EQ(rows[3].substr(0, rows[3].find(',')), "分析结果\t[\"第二\"");
  EXPECT_NE(rows[3].find(", false, "), std::string::npos);
  EXPECT_EQ(rows[5], "分析摘要\t[\"" + std::string(84, '=') + "\"]");
  EXPECT_EQ(rows[6], "分析摘要\t[\"开始分析:" + a + "\"]");
  // The outer bar ends at the last line.
  EXPECT_EQ(form.pb1()->value(), form.pb1()->maximum());

  // A second export under the same name replaces the first.
  form.lv1Items().setChecked(1, false);
  Export(QString::fromStdString((dir.path() / "list.xlsx").string()));
  EXPECT_NE(Dump(dir.path() / "list.xlsx")[2].find(", false, "), std::string::npos);
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"a.docx", "list.xlsx"}));
}

TEST_F(ExportInWindowTest, EmptyListCancelAndAnUnwritableTarget) {
  // An empty list: there is nothing to save, and the command is off.
  Export(QString::fromStdString((dir.path() / "empty.xlsx").string()));
  EXPECT_TRUE(chooser.saveRequests.empty());
  EXPECT_FALSE(fs::exists(dir.path() / "empty.xlsx"));
  Analyse({dir.Write("a.zip", test::SimpleArchive({{"a.xml", "1"}}).bytes())});
  const std::string memo = form.mmo1()->toPlainText().toStdString();

  // Cancelled: nothing happens.
  chooser.saveAnswers.clear();
  form.Excel1()->trigger();
  EXPECT_FALSE(workers.Exporting());

  // A folder that does not exist: a box with the reason, nothing written.
  // The worker waits for its box to be closed.
  chooser.saveAnswers = {uitest::FakeFileChooser::Confirm({QString::fromStdString((dir.path() / "missing" / "x.xlsx").string())}, 1)};
  form.Excel1()->trigger();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.boxes.empty(); }));
  EXPECT_TRUE(workers.Exporting());
  EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("保存Excel表出错：")));
  EXPECT_GT(boxes.boxes[0].text.size(), QStringLiteral("保存Excel表出错：").size());
  EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("出错了"));
  boxes.CloseAll();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !workers.Exporting(); }));
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"a.zip"}));
  // The memo says it, after what it said before.
  EXPECT_EQ(form.mmo1()->toPlainText().toStdString(),
            memo + "\n未能保存 Excel 表 " + (dir.path() / "missing" / "x.xlsx").string());
}

}  // namespace
}  // namespace zindrel
