// An entry analysed as a file of its own ("outer.docx!/word/embeddings/
// x.xlsx") is read from memory by everything the window does with a listed
// file: its record details, its check, its extraction. None of them may go
// to the disk for it, where no such file exists.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QTableView>
#include <filesystem>
#include <fstream>
#include <map>

#include "support/Deflate.h"
#include "support/ZipWriter.h"
#include "tests/ui/WindowFixture.h"
#include "tests/worker/QtTestSupport.h"
#include "ui/RecordWindow.h"
#include "ui/ReportWindow.h"

namespace zindrel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::StoredArchive;
using testing::ProcessEventsUntil;

class NestedInWindowTest : public uitest::WindowFixture {
 protected:
  // outer.docx holds a document and, as its second entry, the inner archive.
  // Analyses the outer file, then "分析此条目" on the inner archive's line.
  void AnalyseInner() {
    const Bytes innerBytes = inner.bytes();
    outer = StoredArchive({{"word/document.xml", "<d/>"},
                           {"word/embeddings/x.xlsx", std::string(innerBytes.begin(), innerBytes.end())}});
    outerPath = dir.Write("outer.docx", outer.bytes());
    Analyse({outerPath});
    ASSERT_EQ(form.lv1Items().count(), 4);
    form.lv1()->setCurrentIndex(form.lv1Items().index(3, 1));
    form.AnalyseEntry()->trigger();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !workers.Analysing() && form.lv1Items().sources().size() == 2; }));
    ASSERT_EQ(form.lv1Items().count(), 8);
    ASSERT_EQ(form.lv1Items().sources()[1], outerPath + "!/word/embeddings/x.xlsx");
    ASSERT_TRUE(boxes.boxes.empty());
  }
  template <typename Window>
  Window* OnlyWindow() {
    const QList<Window*> found = form.findChildren<Window*>();
    return found.size() == 1 ? found.front() : nullptr;
  }

  test::ZipWriter inner = StoredArchive({{"xl/a.xml", "<one/>"}, {"xl/b.xml", "<two/>"}});
  test::ZipWriter outer;
  std::string outerPath;
};

TEST_F(NestedInWindowTest, RecordDetailsOfAnInnerLineShowItsOwnBytes) {
  AnalyseInner();
  // Line 7: the inner file's second local header.
  form.lv1()->setCurrentIndex(form.lv1Items().index(7, 1));
  form.RecordDetails()->trigger();
  EXPECT_TRUE(boxes.boxes.empty());
  RecordWindow* window = OnlyWindow<RecordWindow>();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->decode().start, inner.localAt(1));
  EXPECT_EQ(window->decode().header.offset, inner.localAt(1));
}

TEST_F(NestedInWindowTest, TheCheckReadsTheInnerFile) {
  // Two entries of one name: a duplicate only a check of the inner file finds.
  inner = StoredArchive({{"xl/a.xml", "<one/>"}, {"xl/a.xml", "<two/>"}});
  AnalyseInner();
  form.StructureCheck()->trigger();
  ReportWindow* report = OnlyWindow<ReportWindow>();
  ASSERT_NE(report, nullptr);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !report->Running(); }, 30000));
  std::vector<std::pair<std::string, std::string>> found;  // code, file
  for (int k = 0; k < static_cast<int>(report->FindingCount()); ++k) {
    found.emplace_back(report->IndexOfFinding(k, ReportWindow::kCode).data().toString().toStdString(),
                       report->IndexOfFinding(k, ReportWindow::kFile).data(Qt::ToolTipRole).toString().toStdString());
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"duplicate-name", outerPath + "!/word/embeddings/x.xlsx"}};
  EXPECT_EQ(found, expected);
}

TEST_F(NestedInWindowTest, ExtractionCutsInnerRecordsOutOfTheInnerFile) {
  AnalyseInner();
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  form.N2Click();
  chooser.folders = {QString::fromStdString(out.string())};
  form.N1()->trigger();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !workers.Extracting(); }, 60000));
  EXPECT_TRUE(boxes.boxes.empty());

  // Every record extracted from lines 4 to 7 is a slice of the inner file's
  // bytes, at the line's own offsets.
  const Bytes innerBytes = inner.bytes();
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    files[fs::relative(e.path(), out).string()] = Bytes(std::istreambuf_iterator<char>(f), {});
  }
  std::vector<Bytes> innerRecords;
  for (int line = 4; line < 8; ++line) {
    const ResultRow& r = form.lv1Items().row(line);
    innerRecords.emplace_back(innerBytes.begin() + static_cast<std::ptrdiff_t>(r.start()),
                              innerBytes.begin() + static_cast<std::ptrdiff_t>(r.end() + 1));
  }
  int matched = 0;
  for (const auto& [name, bytes] : files) {
    if (name.rfind("x.xlsx/", 0) != 0) continue;
    EXPECT_NE(std::find(innerRecords.begin(), innerRecords.end(), bytes), innerRecords.end()) << name;
    ++matched;
  }
  EXPECT_EQ(matched, 4) << "one file for each of the inner file's four lines";
}

// The copy is made from the inner file's bytes, and offered beside the file
// it was found in, since the inner file has no folder.
TEST_F(NestedInWindowTest, RepairWritesAMendedCopyOfTheInnerFile) {
  AnalyseInner();
  const std::string output = (dir.path() / "mended.xlsx").string();
  chooser.saveAnswers.push_back(uitest::FakeFileChooser::Confirm({QString::fromStdString(output)}, 1));
  form.lv1()->setCurrentIndex(form.lv1Items().index(5, 1));
  form.RepairSaveAs()->trigger();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !workers.Repairing() && !boxes.questions.empty(); }, 30000));
  EXPECT_TRUE(boxes.boxes.empty());
  ASSERT_EQ(chooser.saveRequests.size(), 1u);
  EXPECT_EQ(chooser.saveRequests[0].fileName.toStdString(), (dir.path() / "x_修复.xlsx").string());
  // The one question: whether to analyse the copy.
  ASSERT_EQ(boxes.questions.size(), 1u);
  EXPECT_TRUE(boxes.questions[0].text.contains(QStringLiteral("mended.xlsx"))) << boxes.questions[0].text.toStdString();

  // A sound inner file comes back entry for entry.
  std::ifstream f(output, std::ios::binary);
  ASSERT_TRUE(f.good());
  const std::string written((std::istreambuf_iterator<char>(f)), {});
  EXPECT_NE(written.find("<one/>"), std::string::npos);
  EXPECT_NE(written.find("<two/>"), std::string::npos);
  EXPECT_EQ(written.compare(0, 4, "PK\x03\x04"), 0);
}

}  // namespace
}  // namespace zindrel
