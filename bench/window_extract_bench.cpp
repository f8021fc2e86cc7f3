// Extraction through the window against the command line on the same
// archive: every line of a 65,535-entry archive checked, "提取选中的XML文件"
// to the last file written, and how responsive the window stays meanwhile.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/window_extract_bench build/cli/zindrel-cli
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/WindowBench.h"
#include "support/ZipWriter.h"
#include "ui/TForm1.h"
#include "ui/WindowWorkers.h"

namespace {

using namespace zindrel;
namespace fs = std::filesystem;

// Counts regular files at any depth; the folders themselves do not count. The iterator throws when
// `root` does not exist.
std::size_t FilesUnder(const fs::path& root) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) n += e.is_regular_file() ? 1 : 0;
  return n;
}


}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string cli = argc > 1 ? argv[1] : "build/cli/zindrel-cli";
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  test::TempDir dir;
  const std::string archive = dir.Write("max-entries.xlsx", test::ManySheets(65535).bytes());
  // One file per line of the list: 65,535 entries with a central and a local line each make
  // 131,070 files.
  const std::size_t expectedFiles = 2 * 65535;

  bench::QueuedChooser chooser;
  bench::NoBoxes boxes;
  TForm1 form(boxes, chooser);
  form.show();
  WindowWorkers workers(form);

  form.dlgOpen1().Files = {QString::fromStdString(archive)};
  form.btn1Click();
  while (workers.Analysing()) app.processEvents(QEventLoop::WaitForMoreEvents);
  form.N2Click();

  // Each pass of the loop times the window and then the command line, so a drift in the machine's
  // load touches both series alike.
  std::vector<double> window, commandLine;
  qint64 longestGap = 0;
  for (int i = 0; i < runs; ++i) {
    // A new, empty folder for each run, so the count below cannot include files left by an earlier
    // one.
    const fs::path out = dir.path() / ("window" + std::to_string(i));
    fs::create_directory(out);
    chooser.folders = {QString::fromStdString(out.string())};
    const bench::TimedRun run = bench::RunInLoop(
        app, [&] { form.N1Click(); }, [&] { return workers.Extracting(); });
    longestGap = std::max(longestGap, run.longestGapMs);
    window.push_back(run.seconds);
    // Counting happens after RunInLoop has returned its time, so walking 131,070 files is not
    // charged to the window.
    if (FilesUnder(out) != expectedFiles) {
      std::fprintf(stderr, "the window wrote %zu files of %zu\n", FilesUnder(out), expectedFiles);
      return 1;
    }
    fs::remove_all(out);

    const fs::path cliOut = dir.path() / ("cli" + std::to_string(i));
    // The quotes keep paths with spaces in one piece for the shell. Unlike the window's folder,
    // `cliOut` is not created beforehand, so the command is handed a path that does not exist yet.
    const std::string cmd = "'" + cli + "' extract --all --to '" + cliOut.string() + "' '" + archive + "' > /dev/null";
    const auto c0 = std::chrono::steady_clock::now();
    // The time includes starting the shell and the process, which the window's figure has no
    // counterpart for.
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "command failed: %s\n", cmd.c_str());
      return 1;
    }
    commandLine.push_back(bench::Seconds(std::chrono::steady_clock::now() - c0));
    fs::remove_all(cliOut);
  }

  const double w = bench::Median(window);
  const double c = bench::Median(commandLine);
  std::printf("%-60s %10s\n", "measure (65,535 entries, 131,070 files; median)", "value");
  std::printf("%-60s %9.0f ms\n", "window: N1Click to the last file written, all lines checked", w * 1000);
  std::printf("%-60s %9.0f ms\n", "zindrel-cli extract --all", c * 1000);
  // With medians of 1,500 ms for the window and 1,000 ms for the command line this prints 1.50,
  // just within the target.
  std::printf("%-60s %9.2f x   (target <= 1.5)\n", "window / command line", w / c);
  std::printf("%-60s %9lld ms  (target < 100)\n", "longest gap between processed events",
              static_cast<long long>(longestGap));
  workers.Shutdown();
  return boxes.shown == 0 ? 0 : 1;
}
