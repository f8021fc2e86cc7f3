// The worker-thread class and its hand-over to the user-interface thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <stdexcept>
#include <string>

#include "QtTestSupport.h"
#include "platform/TThread.h"

namespace zindrel {
namespace {

using testing::ProcessEventsUntil;

// Runs a function as its Execute and records what happened.
class FnThread final : public TThread {
 public:
  FnThread(UiDispatcher& ui, std::function<void(FnThread&)> body)
      : TThread(ui), body_(std::move(body)) {}
  // Ends and joins the worker here, because Execute uses body_. Once this destructor has finished,
  // body_ and the override are gone, so a worker still running then would use a destroyed
  // function.
  ~FnThread() override {
    Terminate();
    WaitFor();
  }
  using TThread::Synchronize;
  using TThread::ui;

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(FnThread&)> body_;
};

TEST(TThread, SynchronizeRunsOnTheUiThreadAndWaits) {
  UiDispatcher ui;
  QThread* uiThread = QThread::currentThread();
  std::atomic<bool> ranOnUi{false};
  std::atomic<int> afterCall{0};
  // A plain int is enough: the worker reads it only after Synchronize has returned, when the write
  // on the other thread is complete.
  int value = 0;
  FnThread t(ui, [&](FnThread& self) {
    self.Synchronize([&] {
      ranOnUi = QThread::currentThread() == uiThread;
      value = 42;
    });
    afterCall = value;  // the call has completed before Synchronize returns
  });
  t.Start();
  // Processing events is what lets the synchronized call run. A plain WaitFor here would block the
  // thread that the worker is waiting for.
  ASSERT_TRUE(ProcessEventsUntil([&] { return t.Finished(); }));
  EXPECT_TRUE(ranOnUi);
  EXPECT_EQ(afterCall, 42);
}

TEST(TThread, FailureInSynchronizedCallIsRaisedAgainInTheWorker) {
  UiDispatcher ui;
  std::string caught;
  FnThread t(ui, [&](FnThread& self) {
    try {
      self.Synchronize([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
  });
  t.Start();
  ASSERT_TRUE(ProcessEventsUntil([&] { return t.Finished(); }));
  EXPECT_EQ(caught, "boom");
}

TEST(TThread, OnTerminateRunsOnTheUiThreadAfterExecute) {
  UiDispatcher ui;
  bool notified = false;
  FnThread t(ui, [](FnThread&) { throw std::runtime_error("unhandled failures end the worker quietly"); });
  // Records Finished() rather than true, so the test passes only if the thread already counts as
  // finished when the handler runs, even though Execute ended by an exception.
  t.OnTerminate = [&] { notified = t.Finished(); };
  t.Start();
  ASSERT_TRUE(ProcessEventsUntil([&] { return notified; }));
}

TEST(TThread, CloseReleasesAWorkerWaitingInSynchronize) {
  UiDispatcher ui;
  std::atomic<bool> entered{false};
  std::atomic<bool> gone{false};
  FnThread t(ui, [&](FnThread& self) {
    entered = true;
    try {
      // The test never processes events, so this call can only end by Close.
      self.Synchronize([] {});
    } catch (const UiGone&) {
      gone = true;
    }
  });
  t.Start();
  while (!entered) QThread::msleep(1);
  // entered is set just before the call, so this pause gives the worker time to be waiting inside
  // Synchronize when Close comes.
  QThread::msleep(20);
  ui.Close();
  t.WaitFor();
  EXPECT_TRUE(gone);
}

TEST(TThread, TerminateWakesAWorkerWaitingForACondition) {
  UiDispatcher ui;
  std::atomic<bool> released{false};
  FnThread t(ui, [&](FnThread& self) {
    // The condition depends on the terminate flag alone, so Terminate must both set the flag and
    // wake the wait; otherwise WaitFor below would hang.
    self.ui().WaitUntil([&] { return self.Terminated(); });
    released = true;
  });
  t.Start();
  QThread::msleep(20);
  EXPECT_FALSE(released);
  t.Terminate();
  t.WaitFor();
  EXPECT_TRUE(released);
}

TEST(TThread, PostedCallsAfterCloseAreDropped) {
  UiDispatcher ui;
  bool ran = false;
  ui.Close();
  // After Close, Post drops its function silently, while Call throws UiGone, since its caller
  // expects the function to have run.
  ui.Post([&] { ran = true; });
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
  EXPECT_THROW(ui.Call([] {}), UiGone);
}

}  // namespace
}  // namespace zindrel
