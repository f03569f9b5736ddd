// Independent per-item work spread over a process-wide pool of worker threads.
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace voz::core {

namespace parallel_detail {

// Helper threads beside the calling one: one fewer than the cores this process may run on,
// at most seven.
inline std::size_t helper_count() {
  static const std::size_t n = [] {
    // (the system's count of cores is read from a file: asked only when the affinity is not known)
    cpu_set_t set;
    const std::size_t cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<std::size_t>(CPU_COUNT(&set))
                                                                            : std::thread::hardware_concurrency();
    return std::min<std::size_t>(cores > 1 ? cores - 1 : 0, 7);
  }();
  return n;
}

// Kept apart from the command runtime's pools, so a command task that waits here never waits
// on the pool it runs on. Made on first use and kept until the process ends.
inline boost::asio::thread_pool& pool() {
  static auto* p = new boost::asio::thread_pool(helper_count());
  return *p;
}

struct ForState {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> left{0};
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::exception_ptr error;
};

// Takes `grain` items at a time until none is left. A helper that starts after the last item
// was taken returns without touching `fn`, so the caller's `fn` only has to outlive the items.
template <class Fn>
void run_items(const std::shared_ptr<ForState>& s, std::size_t n, std::size_t grain, Fn* fn) {
  for (;;) {
    const std::size_t start = s->next.fetch_add(grain, std::memory_order_relaxed);
    if (start >= n) return;
    const std::size_t end = std::min(n, start + grain);
    for (std::size_t i = start; i < end; ++i) {
      try {
        (*fn)(i);
      } catch (...) {
        std::lock_guard lock(s->m);
        if (!s->error) s->error = std::current_exception();
      }
    }
    if (s->left.fetch_sub(end - start, std::memory_order_acq_rel) == end - start) {
      std::lock_guard lock(s->m);
      s->done = true;
      s->cv.notify_all();
    }
  }
}

}  // namespace parallel_detail

// Threads that work through a parallel_for: the caller and the helpers.
inline std::size_t parallel_threads() { return parallel_detail::helper_count() + 1; }

// Calls fn(i) once for every i in [0, n) and returns when every call has returned. The caller
// works through the items together with the pool's helpers, `grain` items at a time, so a call
// made from inside a pool task still finishes when no helper is free. Fewer than
// `min_parallel` items run on the caller alone. The first exception thrown by fn is rethrown
// once every item is done.
template <class Fn>
void parallel_for(std::size_t n, Fn&& fn, std::size_t min_parallel = 16, std::size_t grain = 1) {
  grain = std::max<std::size_t>(grain, 1);
  const std::size_t batches = (n + grain - 1) / grain;
  const std::size_t helpers = std::min(parallel_detail::helper_count(), batches > 0 ? batches - 1 : 0);
  if (n < min_parallel || helpers == 0) {
    for (std::size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  auto state = std::make_shared<parallel_detail::ForState>();
  state->left.store(n, std::memory_order_relaxed);
  auto* f = &fn;
  for (std::size_t h = 0; h < helpers; ++h)
    boost::asio::post(parallel_detail::pool(),
                      [state, n, grain, f] { parallel_detail::run_items(state, n, grain, f); });
  parallel_detail::run_items(state, n, grain, f);
  std::unique_lock lock(state->m);
  state->cv.wait(lock, [&] { return state->done; });
  if (state->error) std::rethrow_exception(state->error);
}

}  // namespace voz::core
