// Workers of one kind that run side by side, each ended and joined in turn.
#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/TThread.h"

namespace zindrel {

// Lives on the user-interface thread. Start runs a new worker beside any
// that are running; a worker is let go once it has ended. Worker is a
// TThread whose constructor takes the create-suspended flag first.
template <typename Worker>
class WorkerSet {
 public:
  explicit WorkerSet(UiDispatcher& ui) : ui_(ui) {}
  ~WorkerSet() { Shutdown(); }
  WorkerSet(const WorkerSet&) = delete;
  WorkerSet& operator=(const WorkerSet&) = delete;

  template <typename... Args>
  void Start(Args&&... args) {
    if (shutDown_) return;
    auto worker = std::make_unique<Worker>(true, std::forward<Args>(args)...);
    worker->OnTerminate = [this] { Reap(); };
    worker->Start();
    workers_.push_back(std::move(worker));
  }

  // Asks every running worker to end after the step in hand; each is let go
  // once it has. Any waiting on its box is released.
  void StopAll() {
    for (const std::unique_ptr<Worker>& w : workers_) w->Terminate();
  }

  // The window is going away: every worker ends after the step in hand, any
  // waiting on its box is released, and all are joined before this returns.
  void Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    ui_.Close();
    workers_.clear();  // each destructor stops and joins its thread
  }

  bool Running() const { return !workers_.empty(); }

 private:
  void Reap() {
    std::erase_if(workers_, [](const std::unique_ptr<Worker>& w) { return w->Finished(); });
  }

  UiDispatcher& ui_;
  std::vector<std::unique_ptr<Worker>> workers_;
  bool shutDown_ = false;
};

}  // namespace zindrel
