// Our worker-thread class: a virtual Execute on a thread of its own, and a
// synchronous call into the user-interface thread.
//
// All hand-over between a worker and the user-interface thread goes through
// one UiDispatcher: one mutex, one condition variable, one queue of calls.
// Nothing else is shared, which keeps the threading easy to reason about and
// visible to ThreadSanitizer (Qt's own event queue is not).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

class QObject;

namespace zindrel {

// Thrown in a worker whose synchronous call cannot run any more because the
// user-interface side has shut down (the main window is closing).
class UiGone : public std::runtime_error {
 public:
  UiGone() : std::runtime_error("the window has closed") {}
};

// Lives on the user-interface thread and runs calls that workers hand it.
class UiDispatcher {
 public:
  UiDispatcher();  // on the user-interface thread, after the application object
  ~UiDispatcher();
  UiDispatcher(const UiDispatcher&) = delete;
  UiDispatcher& operator=(const UiDispatcher&) = delete;

  // From a worker: runs fn on the user-interface thread and waits for it; a
  // failure fn raises is raised again here. Throws UiGone after Close().
  void Call(const std::function<void()>& fn);
  // From any thread: queues fn to run on the user-interface thread without
  // waiting. Dropped after Close().
  void Post(std::function<void()> fn);

  // From a worker: waits until ready() holds, re-checking it whenever
  // WakeAll() is called. ready runs under the dispatcher's lock. Throws
  // UiGone after Close().
  void WaitUntil(const std::function<bool()>& ready);
  // Wakes every waiter so it checks its condition again.
  void WakeAll();
  // A callable that runs change under the dispatcher's lock and wakes every
  // waiter, and stays safe to run after the dispatcher is gone: for
  // callbacks such as a box's "closed", which may come after the window and
  // its workers have ended.
  std::function<void()> Updater(std::function<void()> change);

  // On the user-interface thread, when it is about to go away: no queued or
  // future call runs, and every waiting worker is released with UiGone.
  void Close();

  // Runs whatever is queued; called by the dispatcher's event handling.
  void Drain();

 private:
  struct PendingCall;
  void Enqueue(std::shared_ptr<PendingCall> call);

  // Shared with Updater callables, which may outlive the dispatcher.
  struct Sync {
    std::mutex mutex;
    std::condition_variable changed;
  };
  std::shared_ptr<Sync> sync_ = std::make_shared<Sync>();
  std::deque<std::shared_ptr<PendingCall>> queue_;
  bool closed_ = false;
  bool wakePosted_ = false;
  std::unique_ptr<QObject> receiver_;
};

class TThread {
 public:
  // The thread starts on Start(). A class created running calls Start() as
  // the last step of its most derived constructor: the thread must not see
  // a half-built object, so TThread cannot start it itself.
  explicit TThread(UiDispatcher& ui);
  virtual ~TThread();  // waits for the thread
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Start();
  // Asks Execute to end at its next check; wakes it if it is waiting.
  void Terminate();
  bool Terminated() const { return terminated_.load(); }
  bool Finished() const { return finished_.load(); }
  void WaitFor();

  // Runs on the user-interface thread after Execute has returned (or
  // failed); not at all once the dispatcher is closed.
  std::function<void()> OnTerminate;

 protected:
  virtual void Execute() = 0;
  void Synchronize(const std::function<void()>& fn) { ui_.Call(fn); }
  // Shows a box and waits until the user closes it: show runs on the
  // user-interface thread and gets the callable the box must run when it is
  // closed. Only this worker waits; a stop request releases the wait, while
  // the box stays up for the user to read.
  void ShowBoxAndWait(const std::function<void(std::function<void()> closed)>& show);
  UiDispatcher& ui() { return ui_; }

 private:
  void Run();

  UiDispatcher& ui_;
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
};

}  // namespace zindrel
