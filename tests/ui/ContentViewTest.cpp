// The record window's content page: an entry's content read on the real
// content worker, XML indented, binary as hex, a finding's line and column
// marked in characters, and a large part shown while the rest is still
// being read. Labelled "threads": the content is read on a worker.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTabWidget>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <condition_variable>
#include <mutex>
#include <zlib.h>

#include "platform/FileBytes.h"
#include "support/ScanResults.h"
#include "support/Deflate.h"
#include "support/ZipWriter.h"
#include "tests/ui/WindowFixture.h"
#include "tests/worker/QtTestSupport.h"
#include "ui/ContentView.h"
#include "ui/HexModel.h"
#include "ui/RecordDetails.h"
#include "ui/RecordWindow.h"
#include "workers/WorkerSet.h"

namespace zindrel {
namespace {

using test::Crc;
using test::StoredArchive;

using testing::ProcessEventsUntil;

QStringList Rows(const ContentModel& m) {
  QStringList rows;
  for (int r = 0; r < m.rowCount(); ++r) rows << m.RowText(r);
  return rows;
}

// The marks of a row, as (start, length) in UTF-16 units.
QList<QPoint> Marks(const ContentModel& m, int row) {
  QList<QPoint> marks;
  for (const QVariant& v : m.index(row, ContentModel::kText).data(ContentModel::kMarksRole).toList()) {
    marks << v.toPoint();
  }
  return marks;
}

class ContentViewTest : public uitest::WindowFixture {
 protected:
  // Opens "记录详情" of the entry's local line (entry i: line 2i+1) with
  // these findings on its part, and reads its content to the end.
  RecordWindow* OpenContent(int entry, std::vector<Finding> findings = {}) {
    RecordWindow* window = OpenRecordDetails(form.lv1Items(), 2 * entry + 1, form.files(), boxes, &form, form.contentCommand(),
                                             std::move(findings));
    if (window == nullptr || window->content() == nullptr) return nullptr;
    window->ShowContent();
    EXPECT_TRUE(ProcessEventsUntil([&] { return !window->content()->Running(); }, 30000));
    return window;
  }
};

// What each kind of content looks like on the page: XML one element a line,
// text as stored, anything else as hex; and the page is beside the record's
// bytes, read only when it is first shown.
TEST_F(ContentViewTest, ShowsXmlIndentedTextAsStoredAndBinaryAsHex) {
  const std::string binary("\x89PNG\r\n\x1a\n\x00\x01\x02", 11);
  const test::ZipWriter zip = StoredArchive({
      {"word/document.xml", "<?xml version=\"1.0\"?>\n<w:d xmlns:w=\"u\"><w:p><w:t>你好 world</w:t></w:p><w:e/></w:d>"},
      {"notes.txt", "line one\nline two\n"},
      {"media/image1.png", binary},
  });
  Analyse({dir.Write("a.docx", zip.bytes())});
  ASSERT_EQ(form.lv1Items().count(), 6);

  // A central line has no content page; a local one has, not yet read.
  RecordWindow* central = OpenRecordDetails(form.lv1Items(), 0, form.files(), boxes, &form, form.contentCommand());
  ASSERT_NE(central, nullptr);
  EXPECT_EQ(central->content(), nullptr);
  RecordWindow* unread = OpenRecordDetails(form.lv1Items(), 1, form.files(), boxes, &form, form.contentCommand());
  ASSERT_NE(unread, nullptr);
  ASSERT_NE(unread->content(), nullptr);
  EXPECT_FALSE(unread->content()->Started());
  EXPECT_EQ(unread->pages()->tabText(0), QStringLiteral("记录字节"));
  EXPECT_EQ(unread->pages()->tabText(1), QStringLiteral("内容"));
  // Choosing the page reads it.
  unread->pages()->setCurrentIndex(1);
  EXPECT_TRUE(unread->content()->Started());
  ASSERT_TRUE(ProcessEventsUntil([&] { return !unread->content()->Running(); }));

  RecordWindow* xml = OpenContent(0);
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(xml->content()->kind(), ContentKind::Xml);
  EXPECT_EQ(Rows(xml->content()->textModel()),
            QStringList({"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<w:d xmlns:w=\"u\">", "  <w:p>",
                         "    <w:t>你好 world</w:t>", "  </w:p>", "  <w:e/>", "</w:d>"}));
  EXPECT_EQ(xml->content()->textModel().index(3, ContentModel::kLine).data().toString(), QStringLiteral("4"));
  EXPECT_TRUE(xml->content()->outcome()->findings.empty());

  RecordWindow* text = OpenContent(1);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->content()->kind(), ContentKind::Text);
  EXPECT_EQ(Rows(text->content()->textModel()), QStringList({"line one", "line two"}));

  RecordWindow* hex = OpenContent(2);
  ASSERT_NE(hex, nullptr);
  EXPECT_EQ(hex->content()->kind(), ContentKind::Binary);
  EXPECT_EQ(hex->content()->view()->model(), &hex->content()->hexModel());
  const std::vector<std::uint8_t>& shown = hex->content()->hexModel().bytes();
  EXPECT_EQ(std::string(shown.begin(), shown.end()), binary);
  EXPECT_EQ(hex->content()->hexModel().index(0, 1).data().toString(), QStringLiteral("89"));
  EXPECT_TRUE(boxes.boxes.empty());
}

// A finding's "xml_line" and "xml_column" point into the part as stored;
// the page shows it indented and marks the place where it went: a start
// tag whole, a character in text on its own, a Chinese character counting
// as one and one outside the basic plane as two UTF-16 units; a line
// without a column marks its first tag. The page goes to the mark. A part
// the parser refuses is shown as stored, marked where the parser stopped.
TEST_F(ContentViewTest, MarksWhereAFindingsPlaceWentOnTheIndentedPage) {
  const test::ZipWriter zip = StoredArchive({
      {"word/document.xml", "<a><b>中文x</b>\n<c/><d>𝄞y</d></a>"},
      {"word/broken.xml", "<a>\n<b>x & y</b></a>"},
  });
  Analyse({dir.Write("a.docx", zip.bytes())});

  // (line, column) as stored; the row and the mark's start and length in
  // UTF-16 units on the page.
  struct Case {
    const char* what;
    std::uint64_t line, column;
    int row, start, length;
  };
  const Case cases[] = {
      {"'x' after two Chinese characters", 1, 9, 2, 7, 1},
      {"'y' after a character outside the basic plane", 2, 9, 4, 7, 1},
      {"that character itself", 2, 8, 4, 5, 2},
      {"a start tag", 1, 4, 2, 2, 3},
      {"an empty element", 2, 1, 3, 2, 4},
      {"a whole line", 2, 0, 3, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Finding f;
    f.code = "xml-not-well-formed";
    f.severity = Severity::Error;
    f.values = {{"xml_line", c.line}, {"reason", std::string("made by hand")}};
    if (c.column != 0) f.values.push_back({"xml_column", c.column});
    RecordWindow* window = OpenContent(0, {f});
    ASSERT_NE(window, nullptr);
    const ContentModel& m = window->content()->textModel();
    EXPECT_EQ(window->content()->kind(), ContentKind::Xml);
    EXPECT_EQ(Rows(m), QStringList({"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<a>", "  <b>中文x</b>", "  <c/>",
                                    "  <d>𝄞y</d>", "</a>"}));
    for (int r = 0; r < m.rowCount(); ++r) {
      EXPECT_EQ(Marks(m, r), r == c.row ? QList<QPoint>({QPoint(c.start, c.length)}) : QList<QPoint>()) << r;
    }
    EXPECT_EQ(window->content()->view()->currentIndex().row(), c.row);
    // A short line's mark is in sight with the line's number beside it.
    EXPECT_EQ(window->content()->view()->horizontalScrollBar()->value(), 0);
  }

  RecordWindow* broken = OpenContent(1);
  ASSERT_NE(broken, nullptr);
  const ContentOutcome* outcome = broken->content()->outcome();
  ASSERT_NE(outcome, nullptr);
  ASSERT_TRUE(outcome->problem.has_value());
  EXPECT_EQ(outcome->problem->line, 2u);
  EXPECT_EQ(broken->content()->kind(), ContentKind::Text);
  EXPECT_EQ(Rows(broken->content()->textModel()), QStringList({"<a>", "<b>x & y</b></a>"}));
  EXPECT_FALSE(Marks(broken->content()->textModel(), 1).isEmpty());
  EXPECT_TRUE(broken->content()->status()->text().contains(QStringLiteral("XML格式错误（第2行"))) 
      << broken->content()->status()->text().toStdString();
}

// Data that disagrees with its headers is shown, and what is wrong is said
// under it.
TEST_F(ContentViewTest, SaysWhatVerificationFinds) {
  test::ZipWriter w;
  test::LocalHeader l;
  l.name = "a.txt";
  l.data = test::BytesOf("some text\n");
  l.crc = Crc("some text\n") ^ 1;
  const std::uint64_t at = w.Local(l);
  w.Central(test::ZipWriter::CentralFor(l, static_cast<std::uint32_t>(at)));
  w.End();
  Analyse({dir.Write("a.zip", w.bytes())});
  RecordWindow* window = OpenContent(0);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Rows(window->content()->textModel()), QStringList({"some text"}));
  ASSERT_FALSE(window->content()->outcome()->findings.empty());
  EXPECT_EQ(window->content()->outcome()->findings.front().code, "data-crc-mismatch");
  EXPECT_TRUE(window->content()->status()->text().contains(QStringLiteral("CRC"))) 
      << window->content()->status()->text().toStdString();
}

// "分析此条目" on a line whose entry is a ZIP file lists that entry as a file
// of its own after the file it is in, read from memory; on any other entry
// it says why not.
TEST_F(ContentViewTest, AnEntryThatIsAZipFileIsAnalysedAsAFileOfItsOwn) {
  const test::ZipWriter inner = StoredArchive({{"xl/workbook.xml", "<workbook/>"}, {"xl/sheet1.xml", "<sheet/>"}});
  const test::Bytes innerBytes = inner.bytes();
  const test::ZipWriter outer = StoredArchive(
      {{"word/document.xml", "<d/>"}, {"word/embeddings/x.xlsx", std::string(innerBytes.begin(), innerBytes.end())}});
  const std::string path = dir.Write("outer.docx", outer.bytes());
  Analyse({path});
  ASSERT_EQ(form.lv1Items().count(), 4);

  // Not a ZIP file: a box, nothing analysed.
  form.lv1()->setCurrentIndex(form.lv1Items().index(1, 1));
  form.AnalyseEntry()->trigger();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("该条目的内容不是ZIP文件，无法作为文件分析。"));
  EXPECT_EQ(form.lv1Items().sources().size(), 1u);

  // The embedded workbook, chosen by its central line.
  form.lv1()->setCurrentIndex(form.lv1Items().index(2, 1));
  form.AnalyseEntry()->trigger();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !workers.Analysing() && form.lv1Items().sources().size() == 2; }));
  EXPECT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(form.lv1Items().sources()[1], path + "!/word/embeddings/x.xlsx");
  ASSERT_EQ(form.lv1Items().count(), 8);
  EXPECT_EQ(form.lv1Items().row(4).source(), 1u);
  EXPECT_EQ(form.lv1Items().row(5).name(), "xl/workbook.xml");
  EXPECT_EQ(form.lv1Items().row(4).start(), inner.centralAt(0));
}

// A source whose reads past `hold` wait until the test lets them go: the
// worker stops at a known point with the start of the part read.
class GatedOpener final : public FileOpener {
 public:
  GatedOpener(test::Bytes bytes, std::uint64_t hold) : bytes_(std::move(bytes)), hold_(hold) {}
  OpenResult Open(const std::string&) override { return {std::make_unique<Source>(*this), "", {}}; }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  class Source final : public ByteSource {
   public:
    explicit Source(GatedOpener& g) : g_(g), inner_(g.bytes_) {}
    std::uint64_t Size() const override { return inner_.Size(); }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
      if (offset + out.size() > g_.hold_) {
        std::unique_lock lock(g_.mutex_);
        g_.changed_.wait(lock, [&] { return g_.released_; });
      }
      return inner_.ReadAt(offset, out);
    }

   private:
    GatedOpener& g_;
    MemoryByteSource inner_;
  };

  test::Bytes bytes_;
  std::uint64_t hold_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

// A part of tens of megabytes: its first pages are on the page and the
// window answers while the worker is held in the middle of the part; let
// go, the rest arrives, every line of it.
TEST(ContentViewPagesTest, ALargePartShowsItsStartWhileTheRestIsRead) {
  constexpr int kItems = 1'500'000;
  std::string part = "<r>\n";
  for (int i = 0; i < kItems; ++i) part += "<i>" + std::to_string(i) + "</i>\n";
  part += "</r>\n";
  ASSERT_GT(part.size(), 20u << 20);
  const test::ZipWriter zip = StoredArchive({{"big.xml", part}});
  const std::vector<std::uint8_t> whole = zip.bytes();
  const std::uint64_t dataStart = zip.localAt(0) + 30 + 7;

  // The rows the scan lists for the entry, as the window would hand them.
  const std::vector<ResultRow> rows = test::ScanRows(whole);
  ASSERT_EQ(rows.size(), 2u);

  GatedOpener opener(whole, dataStart + (4u << 20));
  UiDispatcher dispatcher;
  WorkerSet<TContentThread> workers(dispatcher);
  ContentView view([&](std::shared_ptr<ContentSession> session, std::vector<TextPlace> places) {
    workers.Start(dispatcher, std::shared_ptr<ContentWindow>(std::move(session)), opener, std::string("big.zip"),
                  rows[0], rows[1], std::move(places));
  });
  view.resize(800, 600);
  view.show();
  view.Run();
  ASSERT_TRUE(ProcessEventsUntil([&] { return view.textModel().rowCount() > 1000; }));
  EXPECT_TRUE(view.Running());
  EXPECT_LT(view.textModel().rowCount(), kItems);
  EXPECT_EQ(view.textModel().RowText(2), QStringLiteral("  <i>0</i>"));
  // It scrolls while the rest is held back.
  view.view()->scrollTo(view.textModel().index(900, ContentModel::kText));
  QCoreApplication::processEvents();
  EXPECT_TRUE(view.view()->rowAt(view.view()->viewport()->height() / 2) > 0);

  opener.Release();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !view.Running(); }, 60000));
  EXPECT_EQ(view.textModel().rowCount(), kItems + 3);  // the declaration, <r>, the items, </r>
  EXPECT_EQ(view.textModel().RowText(kItems + 2), QStringLiteral("</r>"));
  EXPECT_TRUE(view.outcome()->findings.empty());
  workers.Shutdown();
}

// The view as the worker drives it, page by page, with no worker: a place
// is marked on the page that brings it, whether the worker said where it
// went before that page or after, and on a line stored as one it is marked
// on the wrapped row that holds its column before the line has ended.
TEST(ContentViewPagesTest, APlaceIsMarkedOnThePageThatBringsIt) {
  std::string longLine(4990, 'x');
  longLine += "<b x=\"a>b\">";  // column 4991; a '>' inside a value does not end the tag
  longLine += std::string(3000, 'y');
  struct Step {
    enum { kPage, kFound } what;
    std::string page;
    TextPlace found;
    bool marked;  // after this step
  };
  struct Case {
    const char* what;
    ContentKind kind;
    TextPlace place;  // as the finding gives it
    std::vector<Step> steps;
    int row, start, length;
  };
  const std::vector<Case> cases = {
      {"stored, the place on a long line",
       ContentKind::Text,
       {2, 4991},
       {{Step::kPage, "<a>\n" + longLine.substr(0, 3000), {}, false},
        {Step::kPage, longLine.substr(3000, 1995), {}, false},  // the tag's start, not its end
        {Step::kPage, longLine.substr(4995, 2000), {}, true},
        {Step::kPage, longLine.substr(6995) + "\n</a>\n", {}, true}},
       1 + 4990 / static_cast<int>(ContentModel::kRowChars), 4990 % static_cast<int>(ContentModel::kRowChars), 11},
      {"indented, told where before the page",
       ContentKind::Xml,
       {1, 4},
       {{Step::kFound, "", {3, 3}, false},
        {Step::kPage, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\n", {}, false},
        {Step::kPage, "  <b c=\"d\"/>\n</a>\n", {}, true}},
       2, 2, 10},
      {"indented, told where after the page",
       ContentKind::Xml,
       {1, 4},
       {{Step::kPage, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\n  <b c=\"d\"/>\n", {}, false},
        {Step::kFound, "", {3, 3}, true}},
       2, 2, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TextPlace> handed;
    std::shared_ptr<ContentSession> session;
    ContentView view([&](std::shared_ptr<ContentSession> s, std::vector<TextPlace> places) {
      session = std::move(s);
      handed = std::move(places);
    });
    Finding f;
    f.code = "xml-not-well-formed";
    f.values = {{"xml_line", c.place.line}, {"xml_column", c.place.column}, {"reason", std::string("made by hand")}};
    view.SetPartFindings({f});
    view.resize(800, 600);
    view.show();
    view.Run();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(handed, std::vector<TextPlace>{c.place});
    session->ContentStarted(c.kind);
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
      SCOPED_TRACE(k);
      const Step& step = c.steps[k];
      if (step.what == Step::kPage) {
        session->ContentArrived(step.page);
      } else {
        session->ContentPlaceFound(0, step.found);
      }
      EXPECT_EQ(!Marks(view.textModel(), c.row).isEmpty(), step.marked);
    }
    EXPECT_TRUE(view.Running());
    EXPECT_EQ(Marks(view.textModel(), c.row), QList<QPoint>({QPoint(c.start, c.length)}));
    EXPECT_EQ(view.view()->currentIndex().row(), c.row);
    session->ContentEnded(std::make_shared<ContentOutcome>());
    EXPECT_EQ(Marks(view.textModel(), c.row), QList<QPoint>({QPoint(c.start, c.length)}));
    for (int r = 0; r < view.textModel().rowCount(); ++r) {
      if (r != c.row) {
        EXPECT_TRUE(Marks(view.textModel(), r).isEmpty()) << r;
      }
    }
  }
}

// A part of tens of megabytes on one line, a finding's place early in it:
// the place is marked, and the page is at it, while the worker is still
// held in the middle of the part; the rest arrives without moving it.
TEST(ContentViewPagesTest, APlaceIsMarkedOnceItsPageHasArrived) {
  constexpr int kItems = 1'500'000;
  std::string part = "<r>";
  std::uint64_t column = 0;
  for (int i = 0; i < kItems; ++i) {
    if (i == 999) column = part.size() + 1;
    part += "<i>" + std::to_string(i) + "</i>";
  }
  part += "</r>";
  ASSERT_GT(part.size(), 16u << 20);
  const test::ZipWriter zip = StoredArchive({{"big.xml", part}});
  const std::vector<std::uint8_t> whole = zip.bytes();
  const std::vector<ResultRow> rows = test::ScanRows(whole);
  ASSERT_EQ(rows.size(), 2u);

  GatedOpener opener(whole, zip.localAt(0) + 30 + 7 + (4u << 20));
  UiDispatcher dispatcher;
  WorkerSet<TContentThread> workers(dispatcher);
  ContentView view([&](std::shared_ptr<ContentSession> session, std::vector<TextPlace> places) {
    workers.Start(dispatcher, std::shared_ptr<ContentWindow>(std::move(session)), opener, std::string("big.zip"),
                  rows[0], rows[1], std::move(places));
  });
  Finding f;
  f.code = "xml-not-well-formed";
  f.values = {{"xml_line", std::uint64_t{1}}, {"xml_column", column}, {"reason", std::string("made by hand")}};
  view.SetPartFindings({f});
  view.resize(800, 600);
  view.show();
  view.Run();
  // The declaration, <r>, then the items: item 999 is on row 1001.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !Marks(view.textModel(), 1001).isEmpty(); }));
  EXPECT_TRUE(view.Running());
  EXPECT_EQ(view.textModel().RowText(1001), QStringLiteral("  <i>999</i>"));
  EXPECT_EQ(Marks(view.textModel(), 1001), QList<QPoint>({QPoint(2, 3)}));
  EXPECT_EQ(view.view()->currentIndex().row(), 1001);
  const int shownRow = view.view()->rowAt(view.view()->viewport()->height() / 2);
  EXPECT_GT(shownRow, 990);
  EXPECT_LT(shownRow, 1010);

  opener.Release();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !view.Running(); }, 60000));
  EXPECT_EQ(view.textModel().rowCount(), kItems + 3);
  EXPECT_EQ(Marks(view.textModel(), 1001), QList<QPoint>({QPoint(2, 3)}));
  EXPECT_EQ(view.view()->currentIndex().row(), 1001);
  workers.Shutdown();
}

}  // namespace
}  // namespace zindrel
