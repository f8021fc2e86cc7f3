#include "workers/ScanWorkers.h"

#include <algorithm>

namespace zindrel {

ScanWorkers::ScanWorkers(UiDispatcher& ui, ScanWindow& window, FileOpener& opener)
    : ui_(ui), window_(window), opener_(opener) {}

ScanWorkers::~ScanWorkers() { Shutdown(); }

void ScanWorkers::Start(std::function<void()> prepare) {
  if (shutDown_) return;
  pendingStart_ = std::move(prepare);
  StopAll();
  Reap();
}

void ScanWorkers::StopAll() {
  for (auto& w : workers_) w->Terminate();
}

void ScanWorkers::Reap() {
  std::erase_if(workers_, [](const std::unique_ptr<TScanThread>& w) { return w->Finished(); });
  if (!workers_.empty() || !pendingStart_ || shutDown_) return;

  auto prepare = std::move(pendingStart_);
  pendingStart_ = nullptr;
  prepare();
  auto worker = std::make_unique<TScanThread>(true, ui_, window_, opener_);
  worker->OnTerminate = [this] { Reap(); };
  worker->Start();
  workers_.push_back(std::move(worker));
}

void ScanWorkers::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  pendingStart_ = nullptr;
  ui_.Close();
  workers_.clear();  // each destructor stops and joins its thread
}

}  // namespace zindrel
