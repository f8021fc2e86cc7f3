// From a click on "开始分析" to the last row in the list, against the command
// line on the same archive; the time per line of an archive past the
// classic limit of 65,535 entries (70,000, its count in a ZIP64 end record)
// against one at the limit; and the window's responsiveness while ten
// archives are analysed at once.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/window_scan_bench build/cli/zindrel-cli
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/WindowBench.h"
#include "support/ZipWriter.h"
#include "ui/TForm1.h"
#include "ui/WindowWorkers.h"

namespace {

using namespace zindrel;

double CliSeconds(const std::string& cli, const std::string& file, int runs) {
  double best = 1e9;
  const std::string cmd = "'" + cli + "' scan --format json '" + file + "' > /dev/null";
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "command failed: %s\n", cmd.c_str());
      std::exit(1);
    }
    best = std::min(best, bench::Seconds(std::chrono::steady_clock::now() - t0));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string cli = argc > 1 ? argv[1] : "build/cli/zindrel-cli";
  test::TempDir dir;
  const std::string archive = dir.Write("max-entries.xlsx", test::ManySheets(65535).bytes());
  const int expectedRows = 2 * 65535;

  bench::QueuedChooser chooser;
  bench::NoBoxes boxes;
  TForm1 form(boxes, chooser);
  form.show();
  WindowWorkers workers(form);

  auto runOnce = [&](const QStringList& files, int rows, qint64* longestGapMs) {
    form.dlgOpen1().Files = files;
    const bench::TimedRun run = bench::RunInLoop(
        app, [&] { form.btn1Click(); }, [&] { return workers.Analysing() || form.lv1Items().count() < rows; });
    if (longestGapMs) *longestGapMs = run.longestGapMs;
    return run.seconds;
  };

  const QString path = QString::fromStdString(archive);
  double best = 1e9;
  for (int i = 0; i < 5; ++i) best = std::min(best, runOnce({path}, expectedRows, nullptr));
  const double cliBest = CliSeconds(cli, archive, 5);

  // Past the limit: every entry listed, at the same cost a line.
  const int zip64Entries = 70000;
  const QString zip64Path = QString::fromStdString(dir.Write("zip64.xlsx", test::ManySheets(zip64Entries).bytes()));
  double zip64Best = 1e9;
  for (int i = 0; i < 5; ++i) zip64Best = std::min(zip64Best, runOnce({zip64Path}, 2 * zip64Entries, nullptr));
  if (form.lv1Items().count() != 2 * zip64Entries) {
    std::fprintf(stderr, "the ZIP64 archive listed %d lines, not %d\n", form.lv1Items().count(), 2 * zip64Entries);
    return 1;
  }
  const double perLine = best / expectedRows;
  const double zip64PerLine = zip64Best / (2 * zip64Entries);

  QStringList ten;
  for (int i = 0; i < 10; ++i) ten << path;
  qint64 longestGap = 0;
  const double tenSeconds = runOnce(ten, 10 * expectedRows, &longestGap);

  std::printf("%-58s %10s\n", "measure (65,535 entries, 131,070 rows; best of 5)", "value");
  std::printf("%-58s %9.1f ms\n", "window: btn1 click to last row listed", best * 1000);
  std::printf("%-58s %9.1f ms\n", "zindrel-cli scan --format json > /dev/null", cliBest * 1000);
  std::printf("%-58s %9.2f x   (target <= 2)\n", "window / command line", best / cliBest);
  std::printf("%-58s %9.1f ms\n", "window: 70,000 entries (ZIP64), 140,000 rows listed in", zip64Best * 1000);
  std::printf("%-58s %9.2f us / %.2f us\n", "time a line: 70,000 entries / 65,535 entries", zip64PerLine * 1e6,
              perLine * 1e6);
  std::printf("%-58s %9.2f x   (target <= 1.1)\n", "  ratio", zip64PerLine / perLine);
  std::printf("%-58s %9.1f ms\n", "ten archives at once: 1,310,700 rows listed in", tenSeconds * 1000);
  std::printf("%-58s %9lld ms  (target < 100)\n", "ten archives: longest gap between processed events",
              static_cast<long long>(longestGap));
  workers.Shutdown();
  return boxes.shown == 0 ? 0 : 1;
}
