// Folders in the window: dropped or chosen in the folder dialog, walked by
// the scan worker and analysed file by file, with the real worker behind
// the window and its opener holding it where a test needs it.
#include <gtest/gtest.h>

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <functional>

#include "platform/DiskFileSystem.h"
#include "platform/FileBytes.h"
#include "support/ZipWriter.h"
#include "tests/ui/WindowFixture.h"
#include "tests/worker/HoldingFileOpener.h"
#include "tests/worker/QtTestSupport.h"
#include "text/Text.h"
#include "ui/TForm1.h"
#include "ui/WindowText.h"
#include "ui/WindowWorkers.h"

namespace zindrel {
namespace {

namespace fs = std::filesystem;
using testing::ProcessEventsUntil;

class FolderInWindowTest : public uitest::HeldWindowFixture {
 protected:

  fs::path root() const { return dir.path(); }
  std::string P(const std::string& rel) const { return (root() / rel).string(); }
  // A ZIP file whose one entry is named after it, so that each file's lines
  // can be told apart in the list.
  std::string Zip(const std::string& rel, const std::string& entry) {
    fs::create_directories((root() / rel).parent_path());
    return dir.Write(rel, test::SimpleArchive({{entry, "<x/>"}}).bytes());
  }

  // Drags the folder's file address onto the window and drops it there.
  void Drop(const std::string& folder) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder))});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &dropped);
  }
  void ChooseInDialog(const std::string& folder) {
    chooser.folders = {QString::fromStdString(folder)};
    form.AnalyseFolder()->trigger();
  }
  bool RunToEnd() { return ProcessEventsUntil([&] { return !analysis.Analysing(); }); }
  QStringList Memo() const { return form.mmo1()->toPlainText().split('\n'); }
  QStringList StartLines() const { return Memo().filter(QStringLiteral("开始分析:")); }
  // The entry names of the list's central lines, in the list's order.
  std::vector<std::string> CentralNames() {
    std::vector<std::string> names;
    for (int line = 0; line < form.lv1Items().count(); ++line) {
      const ResultRow& row = form.lv1Items().row(line);
      if (row.kind() == ResultRow::Kind::Central) names.emplace_back(row.name());
    }
    return names;
  }
};

// Dropped or chosen, a folder's ZIP files are analysed in the order of their
// paths, subfolders included, whatever order they were written in; a file
// that is no ZIP file and a link are left out, and the memo says so before
// the files' own lines.
TEST_F(FolderInWindowTest, AFolderAnalysesEveryZipFileBeneathItInOrder) {
  const std::string b = Zip("b.docx", "b.xml");
  const std::string c = Zip("sub/c.pptx", "c.xml");
  const std::string a = Zip("a.xlsx", "a.xml");
  dir.Write("notes.txt", test::BytesOf("not an archive"));
  fs::create_symlink(b, root() / "link.docx");
  const std::vector<std::string> expected = {a, b, c};

  struct Case {
    const char* how;
    std::function<void(const std::string&)> open;
  };
  const Case cases[] = {{"dropped", [this](const std::string& f) { Drop(f); }},
                        {"chosen", [this](const std::string& f) { ChooseInDialog(f); }}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.how);
    k.open(root().string());
    ASSERT_TRUE(RunToEnd());

    EXPECT_EQ(form.lv1Items().sources(), expected);
    EXPECT_EQ(CentralNames(), (std::vector<std::string>{"a.xml", "b.xml", "c.xml"}));
    EXPECT_EQ(form.lv1Items().count(), 6);
    const QStringList memo = Memo();
    ASSERT_GE(memo.size(), 3);
    EXPECT_EQ(memo[0].toStdString(), "未跟随链接 " + P("link.docx"));
    EXPECT_EQ(memo[1], QStringLiteral("已跳过 1 个非 ZIP 文件：notes.txt"));
    QStringList starts;
    for (const std::string& f : expected) starts << QString::fromStdString("开始分析:" + f);
    EXPECT_EQ(StartLines(), starts);
    // The path box names the last file analysed, for the commands after.
    EXPECT_EQ(form.edt1()->text().toStdString(), c);
    EXPECT_TRUE(boxes.boxes.empty());
  }
  ASSERT_EQ(chooser.folderRequests.size(), 1u);
  EXPECT_EQ(chooser.folderRequests[0].title, QStringLiteral("选择要分析的文件夹"));
  EXPECT_EQ(chooser.folderRequests[0].owner, &form);
}

TEST_F(FolderInWindowTest, ACancelledFolderDialogStartsNothing) {
  form.mmo1()->setPlainText("earlier");
  form.AnalyseFolder()->trigger();  // no folder given: the fake cancels
  EXPECT_FALSE(analysis.Analysing());
  EXPECT_EQ(form.mmo1()->toPlainText(), QStringLiteral("earlier"));
}

// A folder without a ZIP file lists nothing and says why, without a box.
TEST_F(FolderInWindowTest, AFolderWithoutZipFilesSaysSo) {
  dir.Write("notes.txt", test::BytesOf("not an archive"));
  dir.Write("empty.docx", {});
  Drop(root().string());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(form.lv1Items().count(), 0);
  EXPECT_EQ(Memo(), (QStringList{QStringLiteral("已跳过 2 个非 ZIP 文件：empty.docx、notes.txt"),
                                  QStringLiteral("所选文件夹中没有 ZIP 文件")}));
  EXPECT_TRUE(boxes.boxes.empty());
}

// Many files that are no ZIP file: the memo names the first three by their
// paths beneath the folder, whatever order the folder lists them in, and
// counts the rest.
TEST_F(FolderInWindowTest, TheSkippedLineNamesTheFirstFilesAndCountsTheRest) {
  Zip("kept.docx", "kept.xml");
  for (const char* name : {"z.csv", "x.txt", "sub/b.png", "y.bin", "a.pdf"}) {
    fs::create_directories((root() / name).parent_path());
    dir.Write(name, test::BytesOf("not an archive"));
  }
  Drop(root().string());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(form.lv1Items().sources(), std::vector<std::string>{P("kept.docx")});
  EXPECT_EQ(Memo().front(), QStringLiteral("已跳过 5 个非 ZIP 文件：a.pdf、sub/b.png、x.txt，另有 2 个"));

  // In English, the same with its own joins.
  SetWindowTextLanguage(text::Language::En);
  Drop(root().string());
  const bool ended = RunToEnd();
  SetWindowTextLanguage(text::Language::Zh);
  ASSERT_TRUE(ended);
  EXPECT_EQ(Memo().front(), QStringLiteral("Skipped 5 files that are not ZIP files: a.pdf, sub/b.png, x.txt and 2 more"));
}

// The walk counts the files before the first is opened: held there, the
// bar over files already spans them all (0 to count - 1, one step per file
// begun, as for several files chosen by name) while the list is empty.
TEST_F(FolderInWindowTest, TheFileBarSpansEveryFileBeforeTheFirstIsAnalysed) {
  std::vector<std::string> files;
  for (const char* name : {"a.docx", "b/b.docx", "b/c/c.docx", "d.docx", "e.docx"}) {
    files.push_back(Zip(name, "x.xml"));
  }
  opener.HoldBefore(1);
  Drop(root().string());
  // The window hands the folder on as it is; the worker walks it.
  EXPECT_EQ(form.dlgOpen1().Files, QStringList{QString::fromStdString(root().string())});
  ASSERT_TRUE(ProcessEventsUntil([&] { return opener.hold.Held(); }));
  EXPECT_EQ(form.pb1()->maximum(), 4);
  EXPECT_EQ(form.pb1()->value(), 0);
  EXPECT_EQ(form.lv1Items().count(), 0);
  EXPECT_EQ(form.lv1Items().sources(), files);
  opener.hold.Release();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(form.pb1()->maximum(), 4);
  EXPECT_EQ(form.pb1()->value(), 4);
  EXPECT_EQ(form.lv1Items().count(), 10);
}

// Closed while the worker is held before the folder's second file: the
// worker ends there, with nothing of the files after it analysed.
TEST_F(FolderInWindowTest, ClosingMidFolderEndsTheRun) {
  const std::string first = Zip("1.docx", "one.xml");
  const std::string second = Zip("2.docx", "two.xml");
  Zip("3.docx", "three.xml");
  opener.HoldBefore(2);
  Drop(root().string());
  ASSERT_TRUE(ProcessEventsUntil([&] { return opener.hold.Held(); }));
  ASSERT_EQ(CentralNames(), std::vector<std::string>{"one.xml"});

  form.close();
  opener.hold.Release();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(CentralNames(), std::vector<std::string>{"one.xml"});
  // The second file's open was under way when the window closed: its
  // summary is read, not one of its entries; the third is never begun.
  EXPECT_EQ(StartLines(), (QStringList{QString::fromStdString("开始分析:" + first),
                                       QString::fromStdString("开始分析:" + second)}));
}

}  // namespace
}  // namespace zindrel
