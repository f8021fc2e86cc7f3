// A point where a worker thread stops, once, until the test lets it go.
//
// A test that must act while a worker is at a given step (half-way through
// a record, between two files) waits for Held() instead of for a file or a
// count to show up, which says nothing about where the worker has got to.
// The seams that put the point somewhere (a file system, a file opener)
// call Stop() from the worker's thread.
#pragma once

#include <condition_variable>
#include <mutex>

namespace zindrel::test {

class Hold {
 public:
  Hold() = default;
  // A worker still waiting here could never be joined.
  ~Hold() { Release(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  // From the worker: true until the point has been reached (or the hold let
  // go without it).
  bool Ahead() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Ahead;
  }
  // From the worker, at the point: waits there until Release(). Past the
  // first time, or once released, returns at once.
  void Stop() {
    std::unique_lock lock(mutex_);
    if (state_ != State::Ahead) return;
    state_ = State::Held;
    changed_.notify_all();
    changed_.wait(lock, [&] { return state_ == State::Released; });
  }

  // From the test.
  bool Held() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Held;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      state_ = State::Released;
    }
    changed_.notify_all();
  }

 private:
  enum class State { Ahead, Held, Released };
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::Ahead;
};

}  // namespace zindrel::test
