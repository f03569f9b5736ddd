// Runs independent per-item work on a few threads when there is enough of it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace voz::project {

// Calls fn(i) for every i in [0, n); items are handed out in small batches.
template <class Fn>
void parallel_for(std::size_t n, Fn&& fn, std::size_t min_parallel = 48) {
  unsigned hw = std::thread::hardware_concurrency();
  std::size_t threads = std::min<std::size_t>(hw == 0 ? 1 : hw, 8);
  if (n < min_parallel || threads <= 1) {
    for (std::size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  threads = std::min(threads, (n + 7) / 8);
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (;;) {
      const std::size_t start = next.fetch_add(4);
      if (start >= n) return;
      const std::size_t end = std::min(n, start + 4);
      for (std::size_t i = start; i < end; ++i) fn(i);
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (auto& t : pool) t.join();
}

}  // namespace voz::project
