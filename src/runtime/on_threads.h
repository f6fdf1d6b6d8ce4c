// Work shared out to threads that last as long as the work.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// Runs work(i) for every i below n: 0 on the calling thread, the others on
// threads of their own where the system gives them and on the calling
// thread where not, and returns when all are done.
template <class Work>
void cct_OnThreads(size_t n, const Work& work) {
  std::vector<std::thread> crew;
  size_t started = 1;
  try {
    for (; started < n; ++started) crew.emplace_back([&work, started] { work(started); });
  } catch (const std::system_error&) {
  }
  if (n > 0) work(0);
  for (size_t i = started; i < n; ++i) work(i);
  for (std::thread& member : crew) member.join();
}
