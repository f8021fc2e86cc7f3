// The extractions the window has running.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "extraction/TSaveThread.h"

namespace zindrel {

// Lives on the user-interface thread. Each start runs a new extraction
// beside any that are running: two extractions of the same lines meet at the
// output files' locks, not here.
class SaveWorkers {
 public:
  SaveWorkers(UiDispatcher& ui, SaveWindow& window, ExtractionFileSystem& fs);
  ~SaveWorkers();
  SaveWorkers(const SaveWorkers&) = delete;
  SaveWorkers& operator=(const SaveWorkers&) = delete;

  void Start(std::string destFolder);
  // The window is going away: every worker ends after the record in hand (a
  // record cut short is removed), any waiting on its box is released, and
  // all are joined before this returns.
  void Shutdown();

  bool Running() const { return !workers_.empty(); }

 private:
  void Reap();

  UiDispatcher& ui_;
  SaveWindow& window_;
  ExtractionFileSystem& fs_;
  std::vector<std::unique_ptr<TSaveThread>> workers_;
  bool shutDown_ = false;
};

}  // namespace zindrel
