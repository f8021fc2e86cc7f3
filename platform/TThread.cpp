#include "platform/TThread.h"

#include <QMetaObject>
#include <QObject>

namespace zindrel {

struct UiDispatcher::PendingCall {
  std::function<void()> fn;
  bool wait = false;
  bool done = false;
  std::exception_ptr error;
};

namespace {

// Wakes the user-interface thread by name through Qt's queued invocation.
// The wake-up carries no data of ours: the calls themselves pass under our
// own mutex, where ThreadSanitizer can see the hand-over.
class DrainReceiver final : public QObject {
  Q_OBJECT
 public:
  explicit DrainReceiver(UiDispatcher& d) : dispatcher_(d) {}

 public slots:
  void drain() { dispatcher_.Drain(); }

 private:
  UiDispatcher& dispatcher_;
};

}  // namespace

UiDispatcher::UiDispatcher() : receiver_(std::make_unique<DrainReceiver>(*this)) {}

UiDispatcher::~UiDispatcher() { Close(); }

void UiDispatcher::Enqueue(std::shared_ptr<PendingCall> call) {
  bool post = false;
  {
    std::lock_guard lock(sync_->mutex);
    if (closed_) {
      if (call->wait) throw UiGone();
      return;
    }
    queue_.push_back(std::move(call));
    // One wake-up event drains everything queued until it runs.
    post = !wakePosted_;
    wakePosted_ = true;
  }
  // Safe outside the lock: the receiver outlives every worker, since the
  // owner joins its workers before destroying the dispatcher.
  if (post) QMetaObject::invokeMethod(receiver_.get(), "drain", Qt::QueuedConnection);
}

void UiDispatcher::Call(const std::function<void()>& fn) {
  auto call = std::make_shared<PendingCall>();
  call->fn = fn;
  call->wait = true;
  Enqueue(call);
  std::exception_ptr error;
  {
    std::unique_lock lock(sync_->mutex);
    sync_->changed.wait(lock, [&] { return call->done || closed_; });
    if (!call->done) throw UiGone();
    // Taken out under the lock, so the failure is released on this thread
    // and the user-interface thread never touches it again.
    error = std::move(call->error);
  }
  if (error) std::rethrow_exception(error);
}

void UiDispatcher::Post(std::function<void()> fn) {
  auto call = std::make_shared<PendingCall>();
  call->fn = std::move(fn);
  Enqueue(std::move(call));
}

void UiDispatcher::WaitUntil(const std::function<bool()>& ready) {
  std::unique_lock lock(sync_->mutex);
  sync_->changed.wait(lock, [&] { return closed_ || ready(); });
  if (closed_) throw UiGone();
}

void UiDispatcher::WakeAll() {
  // Taking the lock orders this wake-up after any change a waiter checks.
  { std::lock_guard lock(sync_->mutex); }
  sync_->changed.notify_all();
}

std::function<void()> UiDispatcher::Updater(std::function<void()> change) {
  return [sync = sync_, change = std::move(change)] {
    {
      std::lock_guard lock(sync->mutex);
      change();
    }
    sync->changed.notify_all();
  };
}

void UiDispatcher::Close() {
  {
    std::lock_guard lock(sync_->mutex);
    closed_ = true;
    queue_.clear();
  }
  sync_->changed.notify_all();
}

void UiDispatcher::Drain() {
  for (;;) {
    std::shared_ptr<PendingCall> call;
    {
      std::lock_guard lock(sync_->mutex);
      if (queue_.empty() || closed_) {
        wakePosted_ = false;
        return;
      }
      call = std::move(queue_.front());
      queue_.pop_front();
    }
    std::exception_ptr error;
    try {
      call->fn();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(sync_->mutex);
      call->error = std::move(error);
      call->done = true;
    }
    // A posted call's failure has no one to go to and is dropped.
    sync_->changed.notify_all();
  }
}

TThread::TThread(UiDispatcher& ui) : ui_(ui) {}

TThread::~TThread() {
  Terminate();
  WaitFor();
}

void TThread::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { Run(); });
}

void TThread::Terminate() {
  terminated_.store(true);
  ui_.WakeAll();
}

void TThread::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TThread::ShowBoxAndWait(const std::function<void(std::function<void()> closed)>& show) {
  auto closed = std::make_shared<bool>(false);
  // The user may close the box long after this worker and the window have
  // gone, so the callback holds nothing of theirs.
  auto markClosed = ui_.Updater([closed] { *closed = true; });
  Synchronize([&] { show(markClosed); });
  ui_.WaitUntil([&] { return *closed || Terminated(); });
}

void TThread::Run() {
  try {
    Execute();
  } catch (...) {
    // A failure no step handled ends the worker silently.
  }
  finished_.store(true);
  if (OnTerminate) ui_.Post(OnTerminate);
}

}  // namespace zindrel

#include "TThread.moc"
