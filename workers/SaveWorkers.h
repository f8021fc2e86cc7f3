// The extractions the window has running.
#pragma once

#include <string>

#include "workers/TSaveThread.h"
#include "workers/WorkerSet.h"

namespace zindrel {

// Lives on the user-interface thread. Each start runs a new extraction
// beside any that are running: two extractions of the same lines meet at the
// output files' locks, not here.
class SaveWorkers {
 public:
  SaveWorkers(UiDispatcher& ui, SaveWindow& window, ExtractionFileSystem& fs)
      : ui_(ui), window_(window), fs_(fs), workers_(ui) {}

  void Start(std::string destFolder) { workers_.Start(std::move(destFolder), ui_, window_, fs_); }
  // Asks every running extraction to end after the record in hand (a record
  // cut short is removed); each ends on its own.
  void StopAll() { workers_.StopAll(); }
  // The window is going away: every worker ends after the record in hand (a
  // record cut short is removed), any waiting on its box is released, and
  // all are joined before this returns.
  void Shutdown() { workers_.Shutdown(); }
  bool Running() const { return workers_.Running(); }

 private:
  UiDispatcher& ui_;
  SaveWindow& window_;
  ExtractionFileSystem& fs_;
  WorkerSet<TSaveThread> workers_;
};

}  // namespace zindrel
