// From a click on "开始分析" to the last row in the list, against the command
// line on the same archive; and the window's responsiveness while ten such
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

  QStringList ten;
  for (int i = 0; i < 10; ++i) ten << path;
  qint64 longestGap = 0;
  const double tenSeconds = runOnce(ten, 10 * expectedRows, &longestGap);

  std::printf("%-58s %10s\n", "measure (65,535 entries, 131,070 rows; best of 5)", "value");
  std::printf("%-58s %9.1f ms\n", "window: btn1 click to last row listed", best * 1000);
  std::printf("%-58s %9.1f ms\n", "zindrel-cli scan --format json > /dev/null", cliBest * 1000);
  std::printf("%-58s %9.2f x   (target <= 2)\n", "window / command line", best / cliBest);
  std::printf("%-58s %9.1f ms\n", "ten archives at once: 1,310,700 rows listed in", tenSeconds * 1000);
  std::printf("%-58s %9lld ms  (target < 100)\n", "ten archives: longest gap between processed events",
              static_cast<long long>(longestGap));
  workers.Shutdown();
  return boxes.shown == 0 ? 0 : 1;
}
