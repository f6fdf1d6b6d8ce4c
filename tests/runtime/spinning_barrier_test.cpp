// The loading threads' barrier: no thread passes a phase before every
// expected one has arrived, the completion runs once a phase before any
// passes, and a thread that drops out is not waited for afterwards;
// whether the early ones watch or sleep.
#include "runtime/spinning_barrier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct CountPhases {
  std::atomic<int>* arrived;
  std::atomic<int>* completed;
  std::atomic<int>* wrong;
  int* expected;  // the arrivals a completion must have seen, summed
  void operator()() noexcept {
    if (arrived->load() != *expected) wrong->fetch_add(1);
    completed->fetch_add(1);
  }
};

TEST(SpinningBarrier, PhasesEndOnceEveryoneArrivedAndDroppedThreadsAreNotAwaited) {
  constexpr int kThreads = 6, kPhases = 400, kDropAt = 150;
  for (int spins : {0, 50, 100000}) {
    std::atomic<int> arrived{0}, completed{0}, wrong{0};
    // The completion sees every arrival of its phase and of the ones
    // before: five threads after the sixth drops out.
    int expected = 0;
    std::vector<int> totals;
    for (int p = 0; p < kPhases; ++p) totals.push_back(expected += p <= kDropAt ? kThreads : kThreads - 1);
    std::atomic<int> phase{0};
    CountPhases count{&arrived, &completed, &wrong, &expected};
    cct_SpinningBarrier<CountPhases> barrier(kThreads, spins, count);
    // The completion's target moves on as the phases do.
    expected = totals[0];
    std::vector<std::thread> crew;
    for (int t = 0; t < kThreads; ++t)
      crew.emplace_back([&, t] {
        for (int p = 0; p < kPhases; ++p) {
          arrived.fetch_add(1);
          if (t == 0 && p == kDropAt) {
            barrier.arrive_and_drop();
            return;
          }
          barrier.arrive_and_wait();
          // Every thread has passed the completion of this phase.
          if (completed.load() != p + 1) wrong.fetch_add(1);
          if (t == 1) {
            expected = p + 1 < kPhases ? totals[p + 1] : 0;
            phase.store(p + 1);
          }
          // Nobody arrives at the next phase before its target is set.
          while (phase.load() < p + 1) std::this_thread::yield();
        }
      });
    for (std::thread& member : crew) member.join();
    EXPECT_EQ(completed.load(), kPhases) << spins;
    EXPECT_EQ(wrong.load(), 0) << spins;
  }
}

}  // namespace
