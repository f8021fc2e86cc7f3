// The window under load: a hundred starts of an analysis in quick
// succession over ten archives of 65,535 entries each, with extractions of
// the listed lines running meanwhile; and the same load with the window
// closed at a random moment. Labelled "threads": the ThreadSanitizer build
// runs it, and any report there fails it.
//
// ZINDREL_LOAD_ENTRIES sets the entries per archive (65,535 unless set), for
// a quicker look while working on it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "analysis/RowBuilders.h"
#include "support/ZipWriter.h"
#include "tests/ui/UiFakes.h"
#include "ui/TForm1.h"
#include "ui/WindowWorkers.h"

namespace zindrel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

int Entries() {
  const char* v = std::getenv("ZINDREL_LOAD_ENTRIES");
  const int n = v != nullptr ? std::atoi(v) : 0;
  return n > 0 && n <= 65535 ? n : 65535;
}

// Runs the event loop for about ms milliseconds, answering every box that
// comes up. Only two may come: a record that could not be written (two
// extractions into one folder meet at the files' locks), and the command
// finding no line checked (a start had just cleared the list).
void Spin(int ms, uitest::FakeMessageBoxes& boxes, int& saveBoxes) {
  QElapsedTimer t;
  t.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    for (const auto& box : boxes.boxes) {
      if (box.text == QStringLiteral("保存出错!")) {
        ++saveBoxes;
      } else {
        ASSERT_EQ(box.text, QStringLiteral("请选择要保存的选项！")) << box.caption.toStdString();
      }
    }
    boxes.CloseAll();
  } while (t.elapsed() < ms);
}

class LoadInWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    archive_ = new Bytes(test::ManySheets(Entries()).bytes());
    paths_ = new QStringList;
    for (int i = 0; i < 10; ++i) {
      *paths_ << QString::fromStdString(dir_->Write("book" + std::to_string(i) + ".xlsx", *archive_));
    }
    // The rows of one archive, as one complete analysis lists them.
    rows_ = new std::vector<ResultRow>;
    MemoryByteSource bytes(*archive_);
    std::uint64_t at = Le32(archive_->data() + archive_->size() - 22 + 16);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(Entries()); ++i) {
      CentralStep c = BuildCentralRow(bytes, at, i + 1);
      at = c.nextOffset;
      LocalStep l = BuildLocalRow(bytes, c.localHeaderOffset);
      rows_->push_back(std::move(c.row));
      rows_->push_back(std::move(l.row));
    }
  }
  static void TearDownTestSuite() {
    delete rows_;
    delete paths_;
    delete archive_;
    delete dir_;
  }

  // Every file written is one whole record of the archive, under its name.
  static void ExpectOnlyWholeRecords(const fs::path& out) {
    std::map<std::string, const ResultRow*> byName;
    for (const ResultRow& r : *rows_) {
      byName[r.name() + (r.kind() == ResultRow::Kind::Central ? "-Root.Bin" : ".Bin")] = &r;
    }
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(out)) {
      if (!e.is_regular_file()) continue;
      ++files;
      const fs::path rel = fs::relative(e.path(), out);
      const std::string book = rel.begin()->string();
      ASSERT_TRUE(book.starts_with("book") && book.ends_with(".xlsx")) << rel;
      const auto it = byName.find(fs::relative(rel, book).string());
      ASSERT_NE(it, byName.end()) << rel;
      const ResultRow& r = *it->second;
      Bytes content(fs::file_size(e.path()));
      std::ifstream(e.path(), std::ios::binary).read(reinterpret_cast<char*>(content.data()),
                                                     static_cast<std::streamsize>(content.size()));
      ASSERT_TRUE(std::equal(content.begin(), content.end(), archive_->begin() + static_cast<std::ptrdiff_t>(r.start()),
                             archive_->begin() + static_cast<std::ptrdiff_t>(r.end() + 1)))
          << rel << " is not its whole record";
    }
    std::printf("%zu files written, each a whole record\n", files);
  }

  // A hundred starts, each after a short random pause; every tenth is
  // followed by an extraction of all that is listed at that moment. At start
  // `closeAt` an extraction begins and, a random moment later, this returns
  // for the caller to close the window.
  static void Load(TForm1& form, uitest::FakeMessageBoxes& boxes, uitest::FakeFileChooser& chooser,
                   const fs::path& out, std::mt19937& rng, int closeAt, int& saveBoxes) {
    form.dlgOpen1().Files = *paths_;
    // Once something is listed, all of it is checked and extracted.
    const auto extract = [&] {
      QElapsedTimer listed;
      listed.start();
      while (form.lv1Items().count() < 3000 && listed.elapsed() < 60000) Spin(1, boxes, saveBoxes);
      form.N2Click();
      chooser.folders = {QString::fromStdString(out.string())};
      form.N1Click();
      Spin(static_cast<int>(rng() % 30), boxes, saveBoxes);
    };
    for (int i = 0; i < 100; ++i) {
      form.btn1Click();
      Spin(static_cast<int>(rng() % 12), boxes, saveBoxes);
      // The extraction runs into the next starts, which take its lines away
      // under it; or into the window's closing.
      if (i % 10 == 5 || i == closeAt) extract();
      if (i == closeAt) return;
    }
  }

  static test::TempDir* dir_;
  static Bytes* archive_;
  static QStringList* paths_;
  static std::vector<ResultRow>* rows_;
};

test::TempDir* LoadInWindow::dir_ = nullptr;
Bytes* LoadInWindow::archive_ = nullptr;
QStringList* LoadInWindow::paths_ = nullptr;
std::vector<ResultRow>* LoadInWindow::rows_ = nullptr;

TEST_F(LoadInWindow, AHundredStartsEndWithOneCompleteAnalysis) {
  const fs::path out = dir_->path() / "out-load";
  fs::create_directory(out);
  uitest::FakeMessageBoxes boxes;
  uitest::FakeFileChooser chooser;
  TForm1 form(boxes, chooser);
  WindowWorkers workers(form);
  std::mt19937 rng(20261215);
  int saveBoxes = 0;
  Load(form, boxes, chooser, out, rng, -1, saveBoxes);
  QElapsedTimer waited;
  waited.start();
  while ((workers.Analysing() || workers.Extracting()) && waited.elapsed() < 600000) {
    Spin(20, boxes, saveBoxes);
  }
  ASSERT_FALSE(workers.Analysing());
  ASSERT_FALSE(workers.Extracting());

  // The list is exactly the last analysis, complete: ten files, each listed
  // whole and in order, each line tagged with its own file.
  const ResultListModel& items = form.lv1Items();
  const int perFile = static_cast<int>(rows_->size());
  ASSERT_EQ(items.count(), 10 * perFile);
  for (int f = 0; f < 10; ++f) {
    EXPECT_EQ(items.sourcePath(static_cast<std::uint32_t>(f)), paths_->at(f).toStdString());
    for (int k = 0; k < perFile; ++k) {
      const ResultRow& row = items.row(f * perFile + k);
      const ResultRow& want = (*rows_)[static_cast<std::size_t>(k)];
      ASSERT_EQ(row.start(), want.start()) << "file " << f << " line " << k;
      ASSERT_EQ(row.kind(), want.kind());
      ASSERT_EQ(row.name(), want.name());
      ASSERT_EQ(row.source(), static_cast<std::uint32_t>(f));
    }
  }
  ExpectOnlyWholeRecords(out);
  std::printf("%d boxes for records another extraction held\n", saveBoxes);
}

// The window closed at a random moment of the same load: the workers are
// released and joined before the window goes, and no record is left cut
// short. A worker left running or touching a control afterwards would show
// here as a crash or a sanitizer report.
TEST_F(LoadInWindow, ClosingAtRandomMomentsLeavesNoWorkerAndNoPartialRecord) {
  for (unsigned seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const fs::path out = dir_->path() / ("out-close-" + std::to_string(seed));
    fs::create_directory(out);
    uitest::FakeMessageBoxes boxes;
    uitest::FakeFileChooser chooser;
    auto form = std::make_unique<TForm1>(boxes, chooser);
    auto workers = std::make_unique<WindowWorkers>(*form);
    std::mt19937 rng(seed);
    int saveBoxes = 0;
    Load(*form, boxes, chooser, out, rng, static_cast<int>(rng() % 100), saveBoxes);
    form->close();
    workers.reset();  // what the application's end does: release, join
    form.reset();
    QCoreApplication::processEvents();
    boxes.CloseAll();  // boxes the user closes afterwards: harmless
    ExpectOnlyWholeRecords(out);
    fs::remove_all(out);
  }
}

}  // namespace
}  // namespace zindrel
