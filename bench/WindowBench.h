// What the window benchmarks share: a chooser answered from queues, boxes
// that count what should not have come, and a run of the event loop that
// times a command and the longest wait between two processed events.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <vector>

#include "platform/MessageBoxes.h"
#include "platform/OpenDialog.h"

namespace zindrel::bench {

// Save dialogs take the next name, folder choices the next folder; with
// none left, or for an open dialog, the user cancels.
class QueuedChooser final : public FileChooser {
 public:
  Answer Choose(const Request&) override { return {}; }
  Answer ChooseSaveFile(const Request&) override {
    if (names.empty()) return {};
    Answer a{true, {names.front()}, 1};
    names.pop_front();
    return a;
  }
  QString ChooseFolder(const QString&, const QString&, QWidget*) override {
    if (folders.empty()) return {};
    QString f = folders.front();
    folders.pop_front();
    return f;
  }
  std::deque<QString> names;
  std::deque<QString> folders;
};

// A benchmark run shows no box; one that does is reported and counted.
class NoBoxes final : public MessageBoxes {
 public:
  void Show(const QString& text, const QString&, BoxIcon, std::function<void()> closed) override {
    std::fprintf(stderr, "unexpected box: %s\n", text.toUtf8().constData());
    ++shown;
    if (closed) closed();
  }
  int shown = 0;
};

inline double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct TimedRun {
  double seconds = 0;
  qint64 longestGapMs = 0;  // between two events the loop processed
};

// Runs command, then the event loop until busy() turns false. A timer that
// fires whenever the loop is free notes how long the loop was kept away.
inline TimedRun RunInLoop(QApplication& app, const std::function<void()>& command,
                          const std::function<bool()>& busy) {
  TimedRun run;
  QElapsedTimer gap;
  QTimer tick;
  tick.setInterval(0);
  QObject::connect(&tick, &QTimer::timeout, [&] { run.longestGapMs = std::max(run.longestGapMs, gap.restart()); });
  const auto t0 = std::chrono::steady_clock::now();
  gap.start();
  tick.start();
  command();
  while (busy()) app.processEvents(QEventLoop::WaitForMoreEvents);
  tick.stop();
  run.seconds = Seconds(std::chrono::steady_clock::now() - t0);
  return run;
}

}  // namespace zindrel::bench
