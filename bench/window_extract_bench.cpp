// Extraction through the window against the command line on the same
// archive: every line of a 65,535-entry archive checked, "提取选中的XML文件"
// to the last file written, and how responsive the window stays meanwhile.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/window_extract_bench build/cli/zindrel-cli
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/MessageBoxes.h"
#include "platform/OpenDialog.h"
#include "support/ZipWriter.h"
#include "ui/TForm1.h"
#include "ui/WindowWorkers.h"

namespace {

using namespace zindrel;
namespace fs = std::filesystem;

// Answers each folder request with the next folder given.
class FolderAnswers final : public FileChooser {
 public:
  Answer Choose(const Request&) override { return {}; }
  Answer ChooseSaveFile(const Request&) override { return {}; }
  QString ChooseFolder(const QString&, QWidget*) override {
    if (folders.empty()) return {};
    QString f = folders.front();
    folders.pop_front();
    return f;
  }
  std::deque<QString> folders;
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

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::size_t FilesUnder(const fs::path& root) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string cli = argc > 1 ? argv[1] : "build/cli/zindrel-cli";
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  test::TempDir dir;
  const std::string archive = dir.Write("max-entries.xlsx", test::ManySheets(65535).bytes());
  const std::size_t expectedFiles = 2 * 65535;

  FolderAnswers chooser;
  NoBoxes boxes;
  TForm1 form(boxes, chooser);
  form.show();
  WindowWorkers workers(form);

  form.dlgOpen1().Files = {QString::fromStdString(archive)};
  form.btn1Click();
  while (workers.Analysing()) app.processEvents(QEventLoop::WaitForMoreEvents);
  form.N2Click();

  std::vector<double> window, commandLine;
  qint64 longestGap = 0;
  for (int i = 0; i < runs; ++i) {
    const fs::path out = dir.path() / ("window" + std::to_string(i));
    fs::create_directory(out);
    chooser.folders = {QString::fromStdString(out.string())};
    QElapsedTimer gap;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] { longestGap = std::max(longestGap, gap.restart()); });
    const auto t0 = std::chrono::steady_clock::now();
    gap.start();
    tick.start();
    form.N1Click();
    while (workers.Extracting()) app.processEvents(QEventLoop::WaitForMoreEvents);
    tick.stop();
    window.push_back(Seconds(std::chrono::steady_clock::now() - t0));
    if (FilesUnder(out) != expectedFiles) {
      std::fprintf(stderr, "the window wrote %zu files of %zu\n", FilesUnder(out), expectedFiles);
      return 1;
    }
    fs::remove_all(out);

    const fs::path cliOut = dir.path() / ("cli" + std::to_string(i));
    const std::string cmd = "'" + cli + "' extract --all --to '" + cliOut.string() + "' '" + archive + "' > /dev/null";
    const auto c0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "command failed: %s\n", cmd.c_str());
      return 1;
    }
    commandLine.push_back(Seconds(std::chrono::steady_clock::now() - c0));
    fs::remove_all(cliOut);
  }

  const double w = Median(window);
  const double c = Median(commandLine);
  std::printf("%-60s %10s\n", "measure (65,535 entries, 131,070 files; median)", "value");
  std::printf("%-60s %9.0f ms\n", "window: N1Click to the last file written, all lines checked", w * 1000);
  std::printf("%-60s %9.0f ms\n", "zindrel-cli extract --all", c * 1000);
  std::printf("%-60s %9.2f x   (target <= 1.5)\n", "window / command line", w / c);
  std::printf("%-60s %9lld ms  (target < 100)\n", "longest gap between processed events",
              static_cast<long long>(longestGap));
  workers.Shutdown();
  return boxes.shown == 0 ? 0 : 1;
}
