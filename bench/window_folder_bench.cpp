// A folder of 10,000 small ZIP files (and 1,000 files that are none) opened
// in the window as a drop opens it: from the drop to the last row, against
// the same files chosen by name; the walk alone; and how responsive the
// window stays meanwhile, walk included.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/window_folder_bench
#include <QApplication>
#include <QProgressBar>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/WindowBench.h"
#include "platform/FolderWalk.h"
#include "support/ZipWriter.h"
#include "ui/TForm1.h"
#include "ui/WindowWorkers.h"

int main(int argc, char** argv) {
  using namespace zindrel;
  QApplication app(argc, argv);
  constexpr int kFolders = 100;
  constexpr int kPerFolder = 100;
  constexpr int kFiles = kFolders * kPerFolder;
  // 2 * 2 * 10,000 = 40,000 lines, the count at which a run is taken as complete.
  constexpr int kRows = 2 * 2 * kFiles;  // two entries a file, two lines an entry

  test::TempDir dir;
  const test::Bytes zip = test::SimpleArchive({{"[Content_Types].xml", "<T/>"}, {"word/document.xml", "<d/>"}}).bytes();
  QStringList byName;
  for (int f = 0; f < kFolders; ++f) {
    // Counting from 1000 gives each name four digits (d1000 to d1099), so sorting by name is also
    // sorting by number.
    const std::string sub = "d" + std::to_string(1000 + f);
    std::filesystem::create_directory(dir.path() / sub);
    for (int i = 0; i < kPerFolder; ++i) {
      byName << QString::fromStdString(dir.Write(sub + "/f" + std::to_string(1000 + i) + ".docx", zip));
    }
    // Ten text files per folder, 1,000 in all. They stay out of `byName`, so both ways of opening
    // should list the same archives.
    for (int i = 0; i < kPerFolder / 10; ++i) dir.Write(sub + "/n" + std::to_string(i) + ".txt", test::BytesOf("notes"));
  }
  const QString folder = QString::fromStdString(dir.path().string());

  bench::QueuedChooser chooser;
  bench::NoBoxes boxes;
  TForm1 form(boxes, chooser);
  form.show();
  WindowWorkers workers(form);

  // -1 means that no row has arrived yet in the current run.
  int barMaxAtFirstRow = -1;
  auto run = [&](const std::function<void()>& open) {
    barMaxAtFirstRow = -1;
    // Only the first insertion of a run is recorded; later ones find the value no longer negative.
    // The maximum at that moment shows how many files the window knew of when it began to list.
    const QMetaObject::Connection c =
        QObject::connect(&form.lv1Items(), &QAbstractItemModel::rowsInserted, [&] {
          if (barMaxAtFirstRow < 0) barMaxAtFirstRow = form.pb1()->maximum();
        });
    // Both conditions are needed: the run lasts until the analysis has ended and the last of the
    // expected rows is in the list.
    const bench::TimedRun r =
        bench::RunInLoop(app, open, [&] { return workers.Analysing() || form.lv1Items().count() < kRows; });
    // Without this, every run would leave another handler on the model, and later runs would pay
    // for all of them at each insertion.
    QObject::disconnect(c);
    return r;
  };

  // 1e9 seconds is larger than a real run, so the first result always replaces it.
  bench::TimedRun folderBest{1e9, 0};
  bench::TimedRun namesBest{1e9, 0};
  qint64 folderGap = 0;
  qint64 namesGap = 0;
  for (int i = 0; i < 3; ++i) {
    const bench::TimedRun f = run([&] { form.OpenFiles({folder}); });
    // The bar must already stand at 9,999 when the first row comes, one less than the 10,000
    // archives. That holds only if the whole folder was counted before listing began; a maximum
    // that grew along the way fails here.
    if (form.lv1Items().count() != kRows || barMaxAtFirstRow != kFiles - 1) {
      std::fprintf(stderr, "the folder listed %d lines, not %d; the bar's maximum at the first row was %d\n",
                   form.lv1Items().count(), kRows, barMaxAtFirstRow);
      return 1;
    }
    // The gap is the worst of the three runs, though the time kept below is the best.
    folderGap = std::max(folderGap, f.longestGapMs);
    if (f.seconds < folderBest.seconds) folderBest = f;
    const bench::TimedRun n = run([&] { form.OpenFiles(byName); });
    namesGap = std::max(namesGap, n.longestGapMs);
    if (n.seconds < namesBest.seconds) namesBest = n;
  }

  double walkBest = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    // The archives all lie one level down, so a walk that is not recursive would miss them.
    const WalkResult w = CollectArchives({dir.path().string()}, {.recursive = true});
    walkBest = std::min(walkBest, bench::Seconds(std::chrono::steady_clock::now() - t0));
    // Exactly the 10,000 archives must come back; the 1,000 text files have to be left out.
    if (w.files.size() != static_cast<std::size_t>(kFiles)) return 1;
  }

  std::printf("%-58s %10s\n", "measure (10,000 ZIP files, 1,000 others; best of 3)", "value");
  std::printf("%-58s %9.1f ms\n", "window: folder dropped to last row listed", folderBest.seconds * 1000);
  std::printf("%-58s %9.1f ms\n", "window: the same files chosen by name", namesBest.seconds * 1000);
  std::printf("%-58s %9.2f x\n", "  folder / by name", folderBest.seconds / namesBest.seconds);
  std::printf("%-58s %9.1f ms\n", "the walk alone (CollectArchives, recursive)", walkBest * 1000);
  std::printf("%-58s %9lld ms  (target < 100)\n", "folder: longest gap between processed events",
              static_cast<long long>(folderGap));
  std::printf("%-58s %9lld ms\n", "by name: longest gap between processed events", static_cast<long long>(namesGap));
  workers.Shutdown();
  return boxes.shown == 0 ? 0 : 1;
}
