// Workers of one kind that run side by side, each ended and joined in turn,
// or one run that replaces the last.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>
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

  // Asks every running worker to end and, once all have ended, runs prepare
  // (a scan clears the memo and the list there) and starts a new worker in
  // their place. The call returns at once; the window stays responsive
  // meanwhile. A second call before then takes the first one's place. Args
  // passed as lvalues are kept as references until the start.
  template <typename... Args>
  void Replace(std::function<void()> prepare, Args&&... args) {
    if (shutDown_) return;
    pendingStart_ = [this, prepare = std::move(prepare),
                     kept = std::tuple<Args...>(std::forward<Args>(args)...)] {
      prepare();
      std::apply([this](auto&... a) { Start(a...); }, kept);
    };
    StopAll();
    Reap();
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
    pendingStart_ = nullptr;
    ui_.Close();
    workers_.clear();  // each destructor stops and joins its thread
  }

  bool Running() const { return !workers_.empty(); }

 private:
  void Reap() {
    std::erase_if(workers_, [](const std::unique_ptr<Worker>& w) { return w->Finished(); });
    if (!workers_.empty() || !pendingStart_ || shutDown_) return;
    auto start = std::move(pendingStart_);
    pendingStart_ = nullptr;
    start();
  }

  UiDispatcher& ui_;
  std::vector<std::unique_ptr<Worker>> workers_;
  // What Replace starts once the last running worker has ended.
  std::function<void()> pendingStart_;
  bool shutDown_ = false;
};

}  // namespace zindrel
