// The command runner held still half-way through a command: run under strace, it stops
// (SIGSTOP) as soon as a chosen call of one system call returns, so that a test can look at and
// change what the command has done so far (another process's work at that moment) before it
// goes on. strace counts the calls of each thread apart.
//
//   testing::PausedRunner run({"generate_openai_image", args}, "fsync", 1);
//   ASSERT_TRUE(run.wait_until_stopped()) << run.result().err;
//   ... the command holds still ...
//   const testing::RunnerResult& done = run.resume_and_finish();
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/runner.hpp"

namespace voz::testing {

class PausedRunner {
 public:
  // Whether strace can run and trace a process here.
  static bool available() { return std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0; }

  // The leak checker of a sanitizer build cannot run under ptrace; the traced runner goes
  // without it (the setting means nothing to other builds).
  static std::string without_leak_check() {
    const char* given = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (given && *given ? std::string(given) + ":" : "") + "detect_leaks=0";
  }

  // Starts `args` with the runner stopping right after the `nth` call of `syscall` of any of its
  // threads returns.
  PausedRunner(const std::vector<std::string>& args, const std::string& syscall, int nth) {
    RunnerOptions options;
    options.wrapper = {"strace", "-f",
                       "-qq",    "-y",
                       "-e",     "trace=" + syscall,
                       "-e",     "signal=SIGSTOP",
                       "-e",     "inject=" + syscall + ":signal=SIGSTOP:when=" + std::to_string(nth),
                       "-E",     without_leak_check()};
    int in_fd = -1;
    pid_ = start_runner(args, options, fds_[0], fds_[1], in_fd);
    if (in_fd >= 0) ::close(in_fd);
  }
  ~PausedRunner() {
    if (!reaped_ && pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  PausedRunner(const PausedRunner&) = delete;
  PausedRunner& operator=(const PausedRunner&) = delete;

  // True once the runner has stopped at the chosen call; false when it ended (or the deadline
  // passed) first.
  bool wait_until_stopped(std::chrono::milliseconds deadline = std::chrono::milliseconds(60'000)) {
    return read_until(deadline, [this] { return result_.err.find("--- stopped by SIGSTOP ---") != std::string::npos; });
  }

  // Lets the runner go on and collects what it printed and how it ended (the trace lines are in
  // `err` too).
  const RunnerResult& resume_and_finish(std::chrono::milliseconds deadline = std::chrono::milliseconds(60'000)) {
    if (pid_ > 0) ::kill(-pid_, SIGCONT);
    if (!read_until(deadline, [] { return false; }) && (fds_[0] >= 0 || fds_[1] >= 0)) {
      result_.timed_out = true;
      ::kill(-pid_, SIGKILL);
    }
    if (pid_ > 0 && !reaped_) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      reaped_ = true;
      if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
    }
    return result_;
  }

  const RunnerResult& result() const { return result_; }

 private:
  // Reads the runner's output until `done` holds (true) or both pipes close or the deadline
  // passes (false).
  template <class Done>
  bool read_until(std::chrono::milliseconds deadline, Done done) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::string* const sinks[2] = {&result_.out, &result_.err};
    while (!done()) {
      if (fds_[0] < 0 && fds_[1] < 0) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      read_available(fds_, sinks, left);
    }
    return true;
  }

  pid_t pid_ = -1;
  int fds_[2] = {-1, -1};  // the runner's standard output and error
  bool reaped_ = false;
  RunnerResult result_;
};

}  // namespace voz::testing
