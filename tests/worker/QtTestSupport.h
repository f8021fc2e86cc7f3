// Helpers for tests that need an event loop on the test's own thread, which
// plays the user-interface thread.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace zindrel::testing {

// Processes events until done() holds or the time runs out; returns done().
inline bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

}  // namespace zindrel::testing
