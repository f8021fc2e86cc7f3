/*
 * Owns one worker per running extraction until its end notice makes Reap drop whichever have
 * finished, or Shutdown joins them all.
 */
#include "extraction/SaveWorkers.h"

namespace zindrel {

SaveWorkers::SaveWorkers(UiDispatcher& ui, SaveWindow& window, ExtractionFileSystem& fs)
    : ui_(ui), window_(window), fs_(fs) {}

SaveWorkers::~SaveWorkers() { Shutdown(); }

void SaveWorkers::Start(std::string destFolder) {
  if (shutDown_) return;
  auto worker = std::make_unique<TSaveThread>(true, std::move(destFolder), ui_, window_, fs_);
  worker->OnTerminate = [this] { Reap(); };
  worker->Start();
  workers_.push_back(std::move(worker));
}

void SaveWorkers::Reap() {
  std::erase_if(workers_, [](const std::unique_ptr<TSaveThread>& w) { return w->Finished(); });
}

void SaveWorkers::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  // Must come before the clear: joining a worker that still waits on this dispatcher would hang
  // both threads.
  ui_.Close();
  workers_.clear();  // each destructor stops and joins its thread
}

}  // namespace zindrel
