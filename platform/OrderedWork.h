// Work on many items side by side, its results taken in the items' order.
//
// The command line analyses files on several threads but must print them
// exactly as one thread would: each result is handed over on the calling
// thread, item 0 first, whatever order the workers finish in. Memory stays
// bounded by the number of workers: an item is begun only once the item
// `jobs` places before it has been handed over, so a worker that ran ahead
// waits instead of piling up results.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace zindrel {

// The number of workers when none is asked for: every core, at least one.
inline unsigned DefaultJobs() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

// Calls work(i) for every i below count, on `jobs` threads (on the calling
// thread alone when jobs is 1), and deliver(i, result) on the calling
// thread for i = 0, 1, 2, ... in turn. At most `window` results exist at
// once (at least `jobs`), the one being delivered included: where results
// are small, a wider window lets the workers go on past one slow item
// instead of waiting for it to be handed over. An exception from work is
// thrown again from here when its item's turn comes, after the workers have
// ended; one from deliver likewise ends the workers first.
template <typename Result, typename Work, typename Deliver>
void RunInOrder(std::size_t count, unsigned jobs, Work&& work, Deliver&& deliver, std::size_t window = 0) {
  if (jobs <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) deliver(i, work(i));
    return;
  }
  if (jobs > count) jobs = static_cast<unsigned>(count);
  window = std::min(std::max<std::size_t>(window, jobs), count);

  struct Slot {
    std::optional<Result> result;
    std::exception_ptr failure;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Slot> slots(window);  // item i's result waits in slot i % window
  std::size_t nextClaim = 0;
  std::size_t delivered = 0;  // items handed over and let go
  bool abandon = false;

  auto worker = [&] {
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return abandon || nextClaim >= count || nextClaim < delivered + window; });
        if (abandon || nextClaim >= count) return;
        i = nextClaim++;
      }
      Slot done;
      try {
        done.result.emplace(work(i));
      } catch (...) {
        done.failure = std::current_exception();
      }
      {
        std::lock_guard lock(mutex);
        slots[i % window] = std::move(done);
      }
      changed.notify_all();
    }
  };

  std::vector<std::thread> threads;
  threads.reserve(jobs);
  std::exception_ptr failure;
  try {
    for (unsigned t = 0; t < jobs; ++t) threads.emplace_back(worker);
    for (std::size_t d = 0; d < count; ++d) {
      Slot slot;
      {
        std::unique_lock lock(mutex);
        Slot& waiting = slots[d % window];
        changed.wait(lock, [&] { return waiting.result.has_value() || waiting.failure; });
        slot = std::move(waiting);
        waiting = Slot{};
      }
      if (slot.failure) std::rethrow_exception(slot.failure);
      deliver(d, std::move(*slot.result));
      slot.result.reset();
      {
        std::lock_guard lock(mutex);
        ++delivered;
      }
      changed.notify_all();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::lock_guard lock(mutex);
    abandon = true;
  }
  changed.notify_all();
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace zindrel
