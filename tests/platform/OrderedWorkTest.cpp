// Results handed over in the items' order whatever order the workers
// finish in, never more than `jobs` of them at once, and a failure thrown
// where its item's turn comes. The workers are held at known points with
// a gate, never with sleeps.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/OrderedWork.h"

namespace zindrel {
namespace {

// Items finished so far, and a way to wait until a given set of them has.
class Finished {
 public:
  void Add(std::size_t i) {
    {
      std::lock_guard lock(mutex_);
      done_.insert(i);
      order_.push_back(i);
    }
    changed_.notify_all();
  }
  void WaitFor(const std::set<std::size_t>& items) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      for (std::size_t i : items) {
        if (!done_.contains(i)) return false;
      }
      return true;
    });
  }
  std::vector<std::size_t> order() {
    std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::size_t> done_;
  std::vector<std::size_t> order_;
};

TEST(OrderedWork, HandsOverEveryResultInOrder) {
  struct Case {
    std::size_t count;
    unsigned jobs;
  };
  for (const Case c : {Case{0, 1}, Case{0, 4}, Case{1, 4}, Case{7, 1}, Case{7, 2}, Case{7, 3}, Case{50, 8}, Case{3, 16}}) {
    std::vector<std::size_t> delivered;
    RunInOrder<std::size_t>(
        c.count, c.jobs, [](std::size_t i) { return i * i; },
        [&](std::size_t i, std::size_t&& square) {
          EXPECT_EQ(square, i * i);
          delivered.push_back(i);
        });
    std::vector<std::size_t> expected(c.count);
    for (std::size_t i = 0; i < c.count; ++i) expected[i] = i;
    EXPECT_EQ(delivered, expected) << c.count << " items, " << c.jobs << " jobs";
  }
}

// Item 0 cannot finish before items 1 and 2 have: it is still handed over
// first, and no item is begun before the one `jobs` places earlier has
// been let go.
TEST(OrderedWork, LaterItemsFinishingFirstWaitTheirTurnWithinTheBound) {
  constexpr unsigned kJobs = 3;
  constexpr std::size_t kCount = 9;
  Finished finished;
  std::mutex mutex;
  std::size_t letGo = 0;     // items delivered to the end
  std::size_t produced = 0;  // results made so far
  std::size_t most = 0;      // the most results alive at one time
  std::vector<std::size_t> delivered;
  RunInOrder<std::size_t>(
      kCount, kJobs,
      [&](std::size_t i) {
        {
          std::lock_guard lock(mutex);
          EXPECT_GE(letGo + kJobs, i + 1) << "item " << i << " begun too early";
        }
        if (i == 0) finished.WaitFor({1, 2});
        {
          std::lock_guard lock(mutex);
          ++produced;
          most = std::max(most, produced - letGo);
        }
        finished.Add(i);
        return i + 100;
      },
      [&](std::size_t i, std::size_t&& value) {
        EXPECT_EQ(value, i + 100);
        delivered.push_back(i);
        std::lock_guard lock(mutex);
        ++letGo;
      });
  const std::vector<std::size_t> order = finished.order();
  ASSERT_EQ(order.size(), kCount);
  EXPECT_EQ(std::set<std::size_t>(order.begin(), order.begin() + 2), (std::set<std::size_t>{1, 2}));
  EXPECT_EQ(order[2], 0u);
  EXPECT_EQ(delivered, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_LE(most, kJobs);
}

// A wider window: while item 0 is held, the other worker goes on through
// items 1 to 4, and never further than the window allows.
TEST(OrderedWork, AWiderWindowLetsWorkersPassASlowItem) {
  constexpr unsigned kJobs = 2;
  constexpr std::size_t kWindow = 5;
  Finished finished;
  std::mutex mutex;
  std::size_t letGo = 0;
  std::vector<std::size_t> delivered;
  RunInOrder<std::size_t>(
      12, kJobs,
      [&](std::size_t i) {
        {
          std::lock_guard lock(mutex);
          EXPECT_GE(letGo + kWindow, i + 1) << "item " << i << " begun too early";
        }
        if (i == 0) finished.WaitFor({1, 2, 3, 4});
        finished.Add(i);
        return i;
      },
      [&](std::size_t i, std::size_t&&) {
        delivered.push_back(i);
        std::lock_guard lock(mutex);
        ++letGo;
      },
      kWindow);
  const std::vector<std::size_t> order = finished.order();
  ASSERT_EQ(order.size(), 12u);
  EXPECT_EQ(std::vector<std::size_t>(order.begin(), order.begin() + 5), (std::vector<std::size_t>{1, 2, 3, 4, 0}));
  EXPECT_EQ(delivered, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(OrderedWork, AFailureIsThrownAtItsTurnAfterTheItemsBeforeIt) {
  for (const unsigned jobs : {1u, 2u, 4u}) {
    std::vector<std::size_t> delivered;
    EXPECT_THROW(RunInOrder<std::size_t>(
                     6, jobs,
                     [](std::size_t i) -> std::size_t {
                       if (i == 2) throw std::runtime_error("unreadable");
                       return i;
                     },
                     [&](std::size_t i, std::size_t&&) { delivered.push_back(i); }),
                 std::runtime_error);
    EXPECT_EQ(delivered, (std::vector<std::size_t>{0, 1})) << jobs << " jobs";
  }
}

}  // namespace
}  // namespace zindrel
