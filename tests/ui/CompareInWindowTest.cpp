// "与另一文件对比…" from the list's popup menu, with the real compare
// worker: the other file comes through the open dialog, the differences
// fill a window of their own as a tree, the profiles are check boxes, and
// a double-click selects the line in the list. Labelled "threads": the
// comparison runs on a worker.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include "support/ZipWriter.h"
#include "tests/ui/WindowFixture.h"
#include "tests/worker/QtTestSupport.h"
#include "ui/ComparisonWindow.h"
#include "ui/ContentView.h"
#include "ui/WindowText.h"

namespace zindrel {
namespace {

using testing::ProcessEventsUntil;

// Two stored entries; the document's time and text as given.
test::Bytes Package(std::uint16_t time, const std::string& text) {
  test::ZipWriter w;
  std::vector<test::CentralHeader> centrals;
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {"word/document.xml", "<w:document xmlns:w=\"urn:w\"><w:body><w:p><w:t>" + text + "</w:t></w:p></w:body></w:document>"}};
  for (const auto& [name, data] : entries) {
    test::LocalHeader l;
    l.name = name;
    l.data = test::BytesOf(data);
    l.time = name == "word/document.xml" ? time : 0x6000;
    const std::uint64_t at = w.Local(l);
    centrals.push_back(test::ZipWriter::CentralFor(l, static_cast<std::uint32_t>(at)));
  }
  for (const test::CentralHeader& c : centrals) w.Central(c);
  w.End();
  return w.bytes();
}

class CompareInWindowTest : public uitest::WindowFixture {
 protected:
  ComparisonWindow* Compare(const std::string& other) {
    chooser.answers.push_back(uitest::FakeFileChooser::Confirm({QString::fromStdString(other)}, 1));
    form.CompareWithAnother()->trigger();
    const QList<ComparisonWindow*> found = form.findChildren<ComparisonWindow*>();
    if (found.size() != 1) return nullptr;
    EXPECT_TRUE(ProcessEventsUntil([&] { return !found.front()->Running(); }, 30000));
    return found.front();
  }

  // Every difference line under the tree's entries and layers.
  static std::vector<QModelIndex> DifferenceLines(const ComparisonWindow& w) {
    std::vector<QModelIndex> out;
    const CompareModel& m = w.model();
    for (int e = 0; e < m.rowCount(); ++e) {
      const QModelIndex entry = m.index(e, 0);
      for (int l = 0; l < m.rowCount(entry); ++l) {
        const QModelIndex layer = m.index(l, 0, entry);
        for (int d = 0; d < m.rowCount(layer); ++d) out.push_back(m.index(d, 0, layer));
      }
    }
    return out;
  }
};

TEST_F(CompareInWindowTest, ThePopupCommandComparesTheCurrentFileWithOneChosenInTheDialog) {
  const std::string a = dir.Write("a.docx", Package(0x6000, "Hello world"));
  const std::string b = dir.Write("b.docx", Package(0x7000, "Hello there"));
  Analyse({a});
  ASSERT_EQ(form.lv1Items().count(), 4);

  ComparisonWindow* window = Compare(b);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_TRUE(window->isWindow());
  EXPECT_FALSE(window->isModal());
  ASSERT_EQ(chooser.requests.size(), 1u);
  EXPECT_FALSE(chooser.requests[0].multiSelect);
  ASSERT_NE(window->outcome(), nullptr);
  EXPECT_EQ(window->outcome()->pathA, a);
  EXPECT_EQ(window->outcome()->pathB, b);

  // entry → layer → difference, each with both values.
  const CompareModel& m = window->model();
  ASSERT_EQ(m.rowCount(), 1) << "only word/document.xml differs";
  const QModelIndex entry = m.index(0, 0);
  EXPECT_EQ(m.data(entry).toString(), QStringLiteral("word/document.xml"));
  QStringList layers;
  for (int l = 0; l < m.rowCount(entry); ++l) layers << m.data(m.index(l, 0, entry)).toString();
  ASSERT_EQ(layers.size(), 2) << layers.join(' ').toStdString();
  EXPECT_TRUE(layers[0].startsWith(QStringLiteral("记录层")));
  EXPECT_TRUE(layers[1].startsWith(QStringLiteral("内容层")));
  const QModelIndex content = m.index(1, 0, entry);
  ASSERT_EQ(m.rowCount(content), 1);
  const QModelIndex text = m.index(0, 0, content);
  EXPECT_EQ(m.data(text).toString().left(5), QStringLiteral("XML文本"));
  EXPECT_EQ(m.data(text.siblingAtColumn(CompareModel::kValueA)).toString(), QStringLiteral("“Hello world”"));
  EXPECT_EQ(m.data(text.siblingAtColumn(CompareModel::kValueB)).toString(), QStringLiteral("“Hello there”"));
  EXPECT_TRUE(m.data(text.siblingAtColumn(CompareModel::kWhereA)).toString().startsWith(QStringLiteral("/w:document/w:body[1]/w:p[1]/w:t[1]")));
  EXPECT_TRUE(window->status()->text().startsWith(QStringLiteral("对比完毕：")));
}

// A changed word of XML text: where it starts is counted in characters (a
// Chinese character is one), and the changed words are marked in both
// values as the content view marks them, past the quote of either language.
TEST_F(CompareInWindowTest, AChangedWordIsMarkedAndCountedInCharacters) {
  // (the window's language, text of A, text of B, the line's words, the
  // marks in A's and B's value)
  struct Case {
    text::Language language;
    std::string a, b;
    QString line;
    QPoint markA, markB;
  };
  const std::vector<Case> cases = {
      {text::Language::Zh, "Hello world", "Hello there", QStringLiteral("XML文本，自第6个字符起不同"), QPoint(7, 5),
       QPoint(7, 5)},
      {text::Language::Zh, "你好世界，朋友", "你好天界，朋友", QStringLiteral("XML文本，自第2个字符起不同"), QPoint(3, 1),
       QPoint(3, 1)},
      {text::Language::En, "Hello world", "Hello there",
       QStringLiteral("XML text, first differing at character 6 (byte 6)"), QPoint(7, 5), QPoint(7, 5)},
  };
  struct Speaking {
    explicit Speaking(text::Language language) { SetWindowTextLanguage(language); }
    ~Speaking() { SetWindowTextLanguage(text::Language::Zh); }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b);
    const Speaking speaking(c.language);
    const std::string a = dir.Write("a.docx", Package(0x6000, c.a));
    const std::string b = dir.Write("b.docx", Package(0x6000, c.b));
    Analyse({a});
    ComparisonWindow* window = Compare(b);
    ASSERT_NE(window, nullptr);
    const std::vector<QModelIndex> lines = DifferenceLines(*window);
    ASSERT_EQ(lines.size(), 1u);
    const QModelIndex text = lines[0];
    EXPECT_EQ(text.data().toString(), c.line);
    const auto mark = [&](int column) {
      const QVariantList marks = text.siblingAtColumn(column).data(ContentModel::kMarksRole).toList();
      return marks.size() == 1 ? marks[0].toPoint() : QPoint(-1, -1);
    };
    EXPECT_EQ(mark(CompareModel::kValueA), c.markA);
    EXPECT_EQ(mark(CompareModel::kValueB), c.markB);
    EXPECT_TRUE(text.siblingAtColumn(CompareModel::kWhereA).data(ContentModel::kMarksRole).isNull());
    delete window;
  }
}

TEST_F(CompareInWindowTest, AProfileTickedHidesAndCountsWithoutComparingAgain) {
  const std::string a = dir.Write("a.docx", Package(0x6000, "Same text"));
  const std::string b = dir.Write("b.docx", Package(0x7000, "Same text"));
  Analyse({a});
  ComparisonWindow* window = Compare(b);
  ASSERT_NE(window, nullptr);
  const CompareOutcome* outcome = window->outcome();
  EXPECT_EQ(DifferenceLines(*window).size(), 2u);  // the central and the local time
  EXPECT_EQ(window->status()->text(), QStringLiteral("对比完毕：2处不同（记录层2处，部件层0处，内容层0处）"));

  window->profile(Profile::Timestamps)->setChecked(true);
  EXPECT_FALSE(window->Running());
  EXPECT_EQ(window->outcome(), outcome);  // the same result, only viewed otherwise
  EXPECT_TRUE(DifferenceLines(*window).empty());
  EXPECT_EQ(window->status()->text(), QStringLiteral("对比完毕：相同；已忽略：2个时间戳"));

  window->profile(Profile::Timestamps)->setChecked(false);
  EXPECT_EQ(DifferenceLines(*window).size(), 2u);
}

TEST_F(CompareInWindowTest, DoubleClickSelectsTheLineWhereTheFileWasAnalysed) {
  const std::string a = dir.Write("a.docx", Package(0x6000, "x"));
  const std::string b = dir.Write("b.docx", Package(0x7000, "x"));
  Analyse({a});
  ComparisonWindow* window = Compare(b);
  ASSERT_NE(window, nullptr);
  window->tree()->expandAll();
  const auto lines = DifferenceLines(*window);
  ASSERT_EQ(lines.size(), 2u);
  // The second is the local header's time: line 3 of the list (from 0).
  const Difference* d = window->model().DifferenceAt(lines[1]);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->record, RecordPart::Local);
  QTreeView* tree = window->tree();
  tree->scrollTo(lines[1]);
  const QPoint centre = tree->visualRect(lines[1]).center();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre);
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, centre);
  EXPECT_EQ(form.lv1()->currentIndex().row(), 3);

  // The entry's own line selects its central record.
  const QModelIndex entry = window->model().index(0, 0);
  tree->scrollTo(entry);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(entry).center());
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(entry).center());
  EXPECT_EQ(form.lv1()->currentIndex().row(), 2);
}

TEST_F(CompareInWindowTest, NothingAnalysedIsABoxAndACancelledDialogOpensNothing) {
  // Off while the list is empty; its handler still says why when run.
  EXPECT_FALSE(form.CompareWithAnother()->isEnabled());
  form.CompareClick();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("请先分析一个文件，再与另一文件对比。"));
  EXPECT_TRUE(chooser.requests.empty());

  Analyse({dir.Write("a.docx", Package(0x6000, "x"))});
  form.CompareWithAnother()->trigger();  // the chooser has no answer: a cancel
  EXPECT_EQ(chooser.requests.size(), 1u);
  EXPECT_TRUE(form.findChildren<ComparisonWindow*>().isEmpty());
  EXPECT_FALSE(workers.Comparing());
}

TEST_F(CompareInWindowTest, AFileThatCannotBeOpenedIsSaidInTheWindow) {
  Analyse({dir.Write("a.docx", Package(0x6000, "x"))});
  ComparisonWindow* window = Compare((dir.path() / "missing.docx").string());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->status()->text().startsWith(QStringLiteral("无法打开文件：")));
  EXPECT_EQ(window->model().rowCount(), 0);
}

TEST_F(CompareInWindowTest, ClosingTheWindowWhileItComparesStopsTheWorker) {
  // Large enough that the comparison is still reading when the window goes.
  std::string big(8 << 20, 'a');
  std::string other = big;
  other.back() = 'b';
  test::ZipWriter wa, wb;
  for (const auto& [w, data] : {std::pair{&wa, &big}, std::pair{&wb, &other}}) {
    test::LocalHeader l;
    l.name = "big.bin";
    l.data = test::BytesOf(*data);
    const auto at = static_cast<std::uint32_t>(w->Local(l));
    w->Central(test::ZipWriter::CentralFor(l, at));
    w->End();
  }
  Analyse({dir.Write("a.zip", wa.bytes())});
  chooser.answers.push_back(uitest::FakeFileChooser::Confirm({QString::fromStdString(dir.Write("b.zip", wb.bytes()))}, 1));
  form.CompareWithAnother()->trigger();
  const QList<ComparisonWindow*> found = form.findChildren<ComparisonWindow*>();
  ASSERT_EQ(found.size(), 1);
  found.front()->close();  // deleted on close
  EXPECT_TRUE(ProcessEventsUntil([&] { return !workers.Comparing(); }, 30000));
  EXPECT_TRUE(form.findChildren<ComparisonWindow*>().isEmpty());
}

}  // namespace
}  // namespace zindrel
