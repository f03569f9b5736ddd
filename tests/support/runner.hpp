// The command runner as a separate process, for tests that need what only a process has: a
// user of its own, resource limits, signals, parallel runs, or a deadline that a hanging call
// cannot escape.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "tests/support/test_paths.hpp"

namespace voz::testing {

// The user a test switches to when it runs as root, to see what an ordinary user sees.
inline constexpr uid_t kUnprivilegedId = 65534;

struct RunnerOptions {
  std::optional<uid_t> as_user;                // switch to this user (and group of the same number)
  std::optional<rlim_t> file_size_limit;       // RLIMIT_FSIZE in bytes
  std::optional<rlim_t> address_space_limit;   // RLIMIT_AS in bytes (not under AddressSanitizer)
  std::chrono::milliseconds deadline{60'000};  // killed after this
  std::string input;                           // written to standard input
  // run the runner under this command (its name and arguments, the runner's own follow), in a
  // process group of its own whose id is the returned process id
  std::vector<std::string> wrapper = {};
};

struct RunnerResult {
  bool timed_out = false;
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string out, err;
};

// Starts one vozododer-invoke process with these arguments (no shell).
inline pid_t start_runner(const std::vector<std::string>& args, const RunnerOptions& options, int& out_fd, int& err_fd,
                          int& in_fd) {
  int out[2], errp[2], in[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(errp, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return -1;
  std::vector<std::string> argv_s = options.wrapper;
  argv_s.push_back(VOZ_INVOKE);
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(errp[1], 2);
    if (options.file_size_limit) {
      struct rlimit lim {
        *options.file_size_limit, *options.file_size_limit
      };
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    if (options.address_space_limit) {
      struct rlimit lim {
        *options.address_space_limit, *options.address_space_limit
      };
      ::setrlimit(RLIMIT_AS, &lim);
    }
    if (options.as_user) {
      const gid_t g = *options.as_user;
      if (::setgroups(0, nullptr) != 0 || ::setgid(g) != 0 || ::setuid(*options.as_user) != 0) ::_exit(126);
    }
    if (!options.wrapper.empty()) ::setpgid(0, 0);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (!options.wrapper.empty()) ::setpgid(pid, pid);
  ::close(out[1]);
  ::close(errp[1]);
  ::close(in[0]);
  out_fd = out[0];
  err_fd = errp[0];
  in_fd = in[1];
  return pid;
}

// Waits up to `wait` for output on the runner's two pipes and appends what arrives to `sinks`;
// a pipe that reaches its end is closed and set to -1.
inline void read_available(int (&fds)[2], std::string* const (&sinks)[2], std::chrono::milliseconds wait) {
  pollfd ready[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
  if (::poll(ready, 2, static_cast<int>(wait.count())) < 0) return;
  for (int k = 0; k < 2; ++k) {
    if (ready[k].fd < 0 || !(ready[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[4096];
    const ssize_t n = ::read(ready[k].fd, buf, sizeof buf);
    if (n > 0) {
      sinks[k]->append(buf, static_cast<std::size_t>(n));
    } else {
      ::close(fds[k]);
      fds[k] = -1;
    }
  }
}

// Runs the runner to its end (or its deadline) and collects what it printed.
inline RunnerResult run_runner(const std::vector<std::string>& args, const RunnerOptions& options = {}) {
  RunnerResult r;
  int out_fd = -1, err_fd = -1, in_fd = -1;
  const pid_t pid = start_runner(args, options, out_fd, err_fd, in_fd);
  if (pid < 0) return r;
  if (!options.input.empty()) {
    std::size_t off = 0;
    while (off < options.input.size()) {
      const ssize_t n = ::write(in_fd, options.input.data() + off, options.input.size() - off);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
  }
  ::close(in_fd);
  const auto until = std::chrono::steady_clock::now() + options.deadline;
  int fds[2] = {out_fd, err_fd};
  std::string* const sinks[2] = {&r.out, &r.err};
  while (fds[0] >= 0 || fds[1] >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    read_available(fds, sinks, left);
  }
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

// The runner's error line without its line feed.
inline std::string error_line(const RunnerResult& r) {
  std::string e = r.err;
  while (!e.empty() && e.back() == '\n') e.pop_back();
  return e;
}

// Gives `path` and everything below it to `uid` (and the group of the same number).
inline void give_to(const std::filesystem::path& path, uid_t uid) {
  if (::lchown(path.c_str(), uid, uid) != 0) return;
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) return;
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    (void)!::lchown(it->path().c_str(), uid, uid);
}

// Runs the runner as an ordinary user, who cannot read what the user may not read: the test's
// own user, or the unprivileged one when the test runs as root (root reads every file), to whom
// `home` and all below it is handed first (the folder must let others pass through). `prepare`
// runs after the handing over and before the runner: where the test takes the user's rights away.
inline RunnerResult run_as_ordinary_user(const std::filesystem::path& home, const std::vector<std::string>& args,
                                         const std::function<void()>& prepare = {}) {
  RunnerOptions options;
  if (::geteuid() == 0) {
    options.as_user = kUnprivilegedId;
    give_to(home, kUnprivilegedId);
  }
  if (prepare) prepare();
  return run_runner(args, options);
}

}  // namespace voz::testing
