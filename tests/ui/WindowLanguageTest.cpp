// The window in the system's language: English under an English locale,
// the window's own Chinese under a Chinese one and under C, from the same
// code; what it shows read back from the controls, as a user sees them.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstring>
#include <memory>

#include "support/ZipWriter.h"
#include "tests/ui/UiFakes.h"
#include "tests/worker/QtTestSupport.h"
#include "text/Text.h"
#include "ui/TForm1.h"
#include "ui/WindowText.h"
#include "ui/WindowWorkers.h"

namespace zindrel {
namespace {

struct Case {
  const char* lang;  // LANG, with nothing else set
  const char* start;
  const char* save;
  const char* folderItem;
  const char* typeColumn;
  QStringList memo;  // after a folder with one file that is no ZIP file
};

class WindowLanguageTest : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { SetWindowTextLanguage(text::Language::Zh); }
};

TEST_P(WindowLanguageTest, ControlsMenuColumnsAndMemoSpeakTheSystemsLanguage) {
  const Case& c = GetParam();
  SetWindowTextLanguage(text::WindowLanguage([&](const char* name) -> const char* {
    return std::strcmp(name, "LANG") == 0 ? c.lang : nullptr;
  }));
  test::TempDir dir;
  dir.Write("notes.txt", test::BytesOf("not an archive"));
  uitest::FakeMessageBoxes boxes;
  uitest::FakeFileChooser chooser;
  TForm1 form{boxes, chooser};
  WindowWorkers workers{form};

  EXPECT_EQ(form.btn1()->text(), QString::fromUtf8(c.start));
  EXPECT_EQ(form.Excel1()->text(), QString::fromUtf8(c.save));
  EXPECT_EQ(form.AnalyseFolder()->text(), QString::fromUtf8(c.folderItem));
  EXPECT_EQ(form.lv1Items().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8(c.typeColumn));

  chooser.folders = {QString::fromStdString(dir.path().string())};
  form.AnalyseFolder()->trigger();
  ASSERT_TRUE(testing::ProcessEventsUntil([&] { return !workers.Analysing(); }));
  EXPECT_EQ(form.mmo1()->toPlainText().split('\n'), c.memo);
  EXPECT_TRUE(boxes.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Locales, WindowLanguageTest,
    ::testing::Values(
        Case{"en_US.UTF-8", "Analyse", "Save results as Excel", "Analyse folder…", "Type",
             {QStringLiteral("Skipped 1 file that is not a ZIP file: notes.txt"), QStringLiteral("The chosen folder holds no ZIP file")}},
        Case{"zh_CN.UTF-8", "开始分析", "保存结果为Excel表", "分析文件夹…", "类型",
             {QStringLiteral("已跳过 1 个非 ZIP 文件：notes.txt"), QStringLiteral("所选文件夹中没有 ZIP 文件")}},
        Case{"C.UTF-8", "开始分析", "保存结果为Excel表", "分析文件夹…", "类型",
             {QStringLiteral("已跳过 1 个非 ZIP 文件：notes.txt"), QStringLiteral("所选文件夹中没有 ZIP 文件")}}),
    [](const ::testing::TestParamInfo<Case>& info) {
      return std::string(info.param.lang[0] == 'e' ? "English" : info.param.lang[0] == 'z' ? "Chinese" : "C");
    });

}  // namespace
}  // namespace zindrel
