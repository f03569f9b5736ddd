// A runner process started while the test holds a project's write lock: what the command does
// must wait until the lock is given up.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "project/lock.hpp"
#include "tests/support/runner.hpp"

namespace voz::testing {

// Waits until some process opens the file `watch` (an inotify descriptor) watches; false when
// `finished` turns true first or the deadline passes.
inline bool saw_lock_file_opened(int watch, const std::atomic<bool>& finished, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{watch, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      alignas(inotify_event) char buf[4096];
      const ssize_t n = ::read(watch, buf, sizeof buf);
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        if (ev->mask & IN_OPEN) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    } else if (finished) {
      return false;
    }
  }
  return false;
}

// Takes the write lock of `project_root`, starts the runner with `args`, waits until the runner
// opens the lock file (it does so to take the lock, and cannot get further while the test holds
// it), calls `while_locked` (checks that nothing has changed yet, and writes of the test's own
// as the lock's holder), then gives the lock up and returns what the runner did.
inline RunnerResult run_runner_while_locked(const std::filesystem::path& project_root,
                                            const std::vector<std::string>& args,
                                            const std::function<void()>& while_locked) {
  const auto root = std::filesystem::canonical(project_root);
  auto lock = project::lock_project(root);
  EXPECT_TRUE(lock.ok()) << lock.error();
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  EXPECT_GE(watch, 0);
  EXPECT_GE(::inotify_add_watch(watch, (root / project::kProjectLockFile).c_str(), IN_OPEN), 0)
      << "no lock file in " << root;
  RunnerResult result;
  std::atomic<bool> finished = false;
  std::thread runner([&] {
    result = run_runner(args);
    finished = true;
  });
  EXPECT_TRUE(saw_lock_file_opened(watch, finished, std::chrono::seconds(60))) << "the runner never reached the lock";
  ::close(watch);
  while_locked();
  if (lock.ok()) lock->release();
  runner.join();
  return result;
}

}  // namespace voz::testing
