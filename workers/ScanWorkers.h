// The scans the window has running, and how a new one replaces them.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "workers/TScanThread.h"

namespace zindrel {

// Lives on the user-interface thread.
class ScanWorkers {
 public:
  ScanWorkers(UiDispatcher& ui, ScanWindow& window, FileOpener& opener);
  ~ScanWorkers();

  // Asks every running scan to stop and, once all have ended, runs
  // prepare (which clears the memo and the list) and starts a new scan. The
  // call returns at once; the window stays responsive meanwhile.
  void Start(std::function<void()> prepare);
  // Asks every running scan to stop at its next step.
  void StopAll();
  // The window is going away: releases every waiting worker and joins them
  // all, so no worker touches a control after this returns.
  void Shutdown();

  bool Running() const { return !workers_.empty(); }

 private:
  void Reap();

  UiDispatcher& ui_;
  ScanWindow& window_;
  FileOpener& opener_;
  std::vector<std::unique_ptr<TScanThread>> workers_;
  std::function<void()> pendingStart_;
  bool shutDown_ = false;
};

}  // namespace zindrel
