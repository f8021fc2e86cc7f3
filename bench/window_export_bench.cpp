// "保存结果为Excel表" of the 131,070 lines of a 65,535-entry archive: the
// time from the command to the workbook under its name, the process's peak
// memory, and how responsive the window stays meanwhile.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/window_export_bench [RUNS]
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <vector>

#include "platform/MessageBoxes.h"
#include "platform/OpenDialog.h"
#include "support/ZipWriter.h"
#include "ui/TForm1.h"
#include "ui/WindowWorkers.h"

namespace {

using namespace zindrel;
namespace fs = std::filesystem;

class SaveAnswers final : public FileChooser {
 public:
  Answer Choose(const Request&) override { return {}; }
  Answer ChooseSaveFile(const Request&) override {
    if (names.empty()) return {};
    Answer a{true, {names.front()}, 1};
    names.pop_front();
    return a;
  }
  QString ChooseFolder(const QString&, QWidget*) override { return {}; }
  std::deque<QString> names;
};

class NoBoxes final : public MessageBoxes {
 public:
  void Show(const QString& text, const QString&, BoxIcon, std::function<void()> closed) override {
    std::fprintf(stderr, "unexpected box: %s\n", text.toUtf8().constData());
    ++shown;
    if (closed) closed();
  }
  int shown = 0;
};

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

  SaveAnswers chooser;
  NoBoxes boxes;
  TForm1 form(boxes, chooser);
  form.show();
  WindowWorkers workers(form);
  form.dlgOpen1().Files = {QString::fromStdString(archive)};
  form.btn1Click();
  while (workers.Analysing()) app.processEvents(QEventLoop::WaitForMoreEvents);
  form.N2Click();
  const double beforeMiB = PeakMiB();

  std::vector<double> times;
  qint64 longestGap = 0;
  for (int i = 0; i < runs; ++i) {
    const fs::path out = dir.path() / ("list" + std::to_string(i) + ".xlsx");
    chooser.names = {QString::fromStdString(out.string())};
    QElapsedTimer gap;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] { longestGap = std::max(longestGap, gap.restart()); });
    const auto t0 = std::chrono::steady_clock::now();
    gap.start();
    tick.start();
    form.Excel1Click();
    while (workers.Exporting()) app.processEvents(QEventLoop::WaitForMoreEvents);
    tick.stop();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (!fs::exists(out)) {
      std::fprintf(stderr, "no workbook written\n");
      return 1;
    }
    std::printf("run %d: %.0f ms, %.1f MiB\n", i + 1, times.back() * 1000,
                static_cast<double>(fs::file_size(out)) / (1 << 20));
    fs::remove(out);
  }
  std::sort(times.begin(), times.end());
  std::printf("%-60s %10s\n", "measure (131,070 lines)", "value");
  std::printf("%-60s %9.0f ms  (target < 3000)\n", "Excel1Click to the workbook under its name, median",
              times[times.size() / 2] * 1000);
  std::printf("%-60s %9.1f MiB (target < 256)\n", "peak resident memory of the process", PeakMiB());
  std::printf("%-60s %9.1f MiB\n", "  of which before the export (window and list)", beforeMiB);
  std::printf("%-60s %9lld ms  (target < 100)\n", "longest gap between processed events",
              static_cast<long long>(longestGap));
  workers.Shutdown();
  return boxes.shown == 0 ? 0 : 1;
}
