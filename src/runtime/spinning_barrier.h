// A barrier for threads that meet many times a second: one who arrives
// early watches for the others a while before it sleeps. A sleeping thread
// takes tens of microseconds to wake, on a virtual machine more, and the
// loading threads meet some two hundred times on a million instances.
// It offers what the loading threads use of std::barrier.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

struct cct_NoCompletion {
  void operator()() noexcept {}
};

template <class Completion = cct_NoCompletion>
class cct_SpinningBarrier {
 public:
  using Token = uint32_t;

  // spins: how long one who arrives early watches before it sleeps, in
  // pauses of the processor (some tens of nanoseconds each).
  cct_SpinningBarrier(std::ptrdiff_t expected, int spins, Completion completion = Completion())
      : spins_(spins), expected_(expected), left_(expected), completion_(completion) {}
  cct_SpinningBarrier(const cct_SpinningBarrier&) = delete;
  cct_SpinningBarrier& operator=(const cct_SpinningBarrier&) = delete;

  // The phase cannot end before this arrival counts, so the phase read
  // first is the one arrived at. The last to arrive runs the completion,
  // counts the next phase's arrivals afresh and ends the phase.
  Token arrive(std::ptrdiff_t n = 1) {
    const Token phase = phase_.load(std::memory_order_acquire);
    if (left_.fetch_sub(n, std::memory_order_acq_rel) == n) {
      completion_();
      left_.store(expected_.load(std::memory_order_relaxed), std::memory_order_relaxed);
      phase_.store(phase + 1, std::memory_order_release);
      phase_.notify_all();
    }
    return phase;
  }

  void wait(Token phase) const {
    for (int i = 0; i < spins_; ++i) {
      if (phase_.load(std::memory_order_acquire) != phase) return;
      Relax();
    }
    while (phase_.load(std::memory_order_acquire) == phase) phase_.wait(phase, std::memory_order_acquire);
  }

  void arrive_and_wait() { wait(arrive()); }

  // Arrives, and is not waited for in the phases after this one.
  void arrive_and_drop() {
    expected_.fetch_sub(1, std::memory_order_relaxed);
    arrive();
  }

 private:
  static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
  }

  const int spins_;
  std::atomic<std::ptrdiff_t> expected_;
  alignas(64) std::atomic<std::ptrdiff_t> left_;
  alignas(64) std::atomic<Token> phase_{0};
  Completion completion_;
};
