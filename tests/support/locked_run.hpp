// A runner process started while the test holds a project's write lock: what the command does
// must wait until the lock is given up.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "project/lock.hpp"
#include "tests/support/runner.hpp"

namespace voz::testing {

// Takes the write lock of `project_root`, starts the runner with `args`, gives it time to get
// as far as the lock, calls `while_locked` (checks that nothing has changed yet, and writes of
// the test's own as the lock's holder), then gives the lock up and returns what the runner did.
inline RunnerResult run_runner_while_locked(const std::filesystem::path& project_root,
                                            const std::vector<std::string>& args,
                                            const std::function<void()>& while_locked) {
  auto lock = project::lock_project(std::filesystem::canonical(project_root));
  EXPECT_TRUE(lock.ok()) << lock.error();
  RunnerResult result;
  std::thread runner([&] { result = run_runner(args); });
  // Long enough for a fresh runner to start and reach the lock, even on a busy machine.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  while_locked();
  if (lock.ok()) lock->release();
  runner.join();
  return result;
}

}  // namespace voz::testing
