// "保存结果为Excel表" of the 131,070 lines of a 65,535-entry archive: the
// time from the command to the workbook under its name, the process's peak
// memory, and how responsive the window stays meanwhile.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/window_export_bench [RUNS]
#include <sys/resource.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench/WindowBench.h"
#include "support/ZipWriter.h"
#include "ui/TForm1.h"
#include "ui/WindowWorkers.h"

namespace {

using namespace zindrel;
namespace fs = std::filesystem;

// On Linux ru_maxrss is in KiB, so dividing by 1024 gives MiB. It is a high-water mark that does
// not fall when memory is freed, so a later call still includes earlier peaks.
double PeakMiB() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  test::TempDir dir;
  const std::string archive = dir.Write("max-entries.xlsx", test::ManySheets(65535).bytes());

  bench::QueuedChooser chooser;
  bench::NoBoxes boxes;
  TForm1 form(boxes, chooser);
  form.show();
  WindowWorkers workers(form);
  form.dlgOpen1().Files = {QString::fromStdString(archive)};
  form.btn1Click();
  while (workers.Analysing()) app.processEvents(QEventLoop::WaitForMoreEvents);
  form.N2Click();
  // Read once the list is filled and before the first export, so the final peak can be set against
  // what the window and list had already needed.
  const double beforeMiB = PeakMiB();

  std::vector<double> times;
  qint64 longestGap = 0;
  for (int i = 0; i < runs; ++i) {
    const fs::path out = dir.path() / ("list" + std::to_string(i) + ".xlsx");
    // The name is queued before Excel1Click runs, and each run gets its own.
    chooser.names = {QString::fromStdString(out.string())};
    const bench::TimedRun run = bench::RunInLoop(
        app, [&] { form.Excel1Click(); }, [&] { return workers.Exporting(); });
    // The worst gap of all runs is kept, while the time is reported as a median: one slow run may
    // be noise, but one stall is a stall the user sees.
    longestGap = std::max(longestGap, run.longestGapMs);
    times.push_back(run.seconds);
    // fs::file_size throws for a missing file, so a failed export has to end the program here,
    // before the size is printed.
    if (!fs::exists(out)) {
      std::fprintf(stderr, "no workbook written\n");
      return 1;
    }
    std::printf("run %d: %.0f ms, %.1f MiB\n", i + 1, times.back() * 1000,
                static_cast<double>(fs::file_size(out)) / (1 << 20));
    fs::remove(out);
  }
  std::printf("%-60s %10s\n", "measure (131,070 lines)", "value");
  std::printf("%-60s %9.0f ms  (target < 3000)\n", "Excel1Click to the workbook under its name, median",
              bench::Median(times) * 1000);
  std::printf("%-60s %9.1f MiB (target < 256)\n", "peak resident memory of the process", PeakMiB());
  std::printf("%-60s %9.1f MiB\n", "  of which before the export (window and list)", beforeMiB);
  std::printf("%-60s %9lld ms  (target < 100)\n", "longest gap between processed events",
              static_cast<long long>(longestGap));
  workers.Shutdown();
  // A message box shown during the run makes the exit status 1 even when the workbooks were
  // written.
  return boxes.shown == 0 ? 0 : 1;
}
