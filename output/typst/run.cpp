/*
 * Finds a usable `typst` program, runs it as a child process under a time limit, and turns what it
 * printed into a result or an error text. A compile first settles the search path, looks the
 * program up on it, and hands the child that same path as its PATH. The version check and the
 * compile share one routine that starts the child, drains both outputs and reaps it. Answers of
 * the version check are kept per PATH value, behind a mutex, for the life of the process.
 */
#include "output/typst/run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "core/files.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"
#include "core/unique_fd.hpp"

extern char** environ;

namespace voz::output {

namespace fs = std::filesystem;
namespace txt = core::txt;

namespace {

// A variable that is set but empty gives the empty string, not the fallback; typst_search_path
// relies on this to let an empty launcher variable switch the launcher off.
std::string env_or(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::move(fallback);
}

bool is_executable_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::optional<fs::path> find_on_path(std::string_view search_path, std::string_view name) {
  std::size_t start = 0;
  // The bound is `<=` so that an empty last entry still counts: for "/bin:" the second turn starts
  // at 5, the size, and yields "", which is looked up as the current folder.
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string_view::npos) end = search_path.size();
    std::string dir(search_path.substr(start, end - start));
    if (dir.empty()) dir = ".";
    fs::path candidate = fs::path(dir) / std::string(name);
    if (is_executable_file(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// Both ends of a pipe, closed with it.
struct Pipe {
  core::UniqueFd read_end, write_end;
  // False, with errno set, when no pipe could be made.
  bool open() {
    int fd[2];
    // Close-on-exec keeps these descriptors out of the started program; it gets its copies through
    // the dup2 actions, which leave the flag off on descriptors 1 and 2.
    if (::pipe2(fd, O_CLOEXEC) != 0) return false;
    read_end.reset(fd[0]);
    write_end.reset(fd[1]);
    return true;
  }
};

struct Spawned {
  pid_t pid = -1;
  std::string out, err;
  int status = 0;
  bool timed_out = false;
};

// Starts `program` with `args`, the given working folder and environment, no input, and
// collects both outputs until it ends or the time limit passes (then its process group is
// killed). Returns the errno of a failed start.
int spawn_and_collect(const fs::path& program, const std::vector<std::string>& args, const fs::path* working_dir,
                      const std::vector<std::string>& env, std::chrono::seconds limit, Spawned& s) {
  Pipe out, err;
  if (!out.open() || !err.open()) return errno;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out.write_end.get(), 1);
  posix_spawn_file_actions_adddup2(&fa, err.write_end.get(), 2);
  if (working_dir) posix_spawn_file_actions_addchdir_np(&fa, working_dir->c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 makes the child the leader of a new process group whose id is its pid, so kill(-pid)
  // also reaches helpers that stayed in that group, and not this application.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals would otherwise be inherited from the application, so the child
  // begins with none blocked and with default handling.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  std::vector<char*> argv;
  // Both arrays point into `program`, `args` and `env`, which must stay unchanged until
  // posix_spawn returns.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const int rc = posix_spawn(&s.pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return rc;
  // The parent gives up its write ends here; while it held them, the reads below would not see end
  // of file after the child exits.
  out.write_end.reset();
  err.write_end.reset();

  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{out.read_end.get(), POLLIN, 0}, {err.read_end.get(), POLLIN, 0}};
  std::string* sinks[2] = {&s.out, &s.err};
  int open_count = 2;
  char buf[65536];
  // Both pipes are drained in one loop, because a child blocked on a full stderr pipe would not
  // finish while only stdout was being read.
  while (open_count > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      s.timed_out = true;
      ::kill(-s.pid, SIGKILL);
      break;
    }
    // Waits at most a second per turn: with 600000 ms left the timeout is 1000, with 250 ms left
    // it is 250, after which the deadline is looked at again.
    const int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // poll skips entries with a negative descriptor, so the finished output drops out while
        // the other is still read; the descriptor itself is closed by its Pipe.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  if (s.timed_out) {
    // the outputs may stay open in a grandchild; the group is gone now, so the wait is short
    ::kill(-s.pid, SIGKILL);
  }
  // Reaps the child, also after a kill, so that no zombie is left and `status` tells how it ended;
  // a wait broken by a signal is taken up again.
  while (::waitpid(s.pid, &s.status, 0) < 0 && errno == EINTR) {}
  return 0;
}

std::vector<std::string> environment_with_path(const std::string& search_path) {
  std::vector<std::string> env;
  bool replaced = false;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    if (entry.rfind("PATH=", 0) == 0) {
      env.push_back("PATH=" + search_path);
      replaced = true;
    } else {
      env.push_back(std::move(entry));
    }
  }
  if (!replaced) env.push_back("PATH=" + search_path);
  return env;
}

bool system_typst_is_recent(const std::string& path_value) {
  auto program = find_on_path(path_value, "typst");
  if (!program) return false;
  Spawned s;
  if (spawn_and_collect(*program, {"--version"}, nullptr, environment_with_path(path_value), std::chrono::seconds(20),
                        s) != 0)
    return false;
  if (s.timed_out || !WIFEXITED(s.status) || WEXITSTATUS(s.status) != 0) return false;
  auto v = parse_typst_version(s.out);
  // A major version above 0 passes at once; below that the minor decides: (0, 14) and (1, 0) pass,
  // (0, 12) does not.
  return v && (v->first > 0 || v->second >= 13);
}

}  // namespace

std::optional<std::pair<int, int>> parse_typst_version(std::string_view text) {
  std::size_t i = text.find("typst ");
  if (i == std::string_view::npos) return std::nullopt;
  i += 6;
  // Reads at most six digits so that the value stays within int; in "typst 0.14.2" it gives 0,
  // then 14 after the dot, and the rest is not looked at.
  auto digits = [&](int& out) {
    std::size_t start = i;
    out = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 6) out = out * 10 + (text[i++] - '0');
    return i > start;
  };
  int major = 0, minor = 0;
  if (!digits(major) || i >= text.size() || text[i] != '.') return std::nullopt;
  ++i;
  if (!digits(minor)) return std::nullopt;
  return std::make_pair(major, minor);
}

std::string typst_search_path() {
  const std::string path_value = env_or("PATH", "/usr/local/bin:/usr/bin:/bin");
#ifdef VOZ_TYPST_LAUNCHER_DIR
  const std::string launcher = env_or("VOZODODER_TYPST_LAUNCHER_DIR", VOZ_TYPST_LAUNCHER_DIR);
#else
  const std::string launcher = env_or("VOZODODER_TYPST_LAUNCHER_DIR", "");
#endif
  if (launcher.empty() || !is_executable_file(fs::path(launcher) / "typst")) return path_value;
  // asked once per search path: a version check starts a process
  static std::mutex mutex;
  static std::map<std::string, bool> recent;
  // Held across the version check too, so threads asking together wait for one process instead of
  // each starting their own.
  std::lock_guard lock(mutex);
  auto it = recent.find(path_value);
  if (it == recent.end()) it = recent.emplace(path_value, system_typst_is_recent(path_value)).first;
  return it->second ? path_value : launcher + ":" + path_value;
}

std::chrono::seconds typst_time_limit() {
  std::uint64_t seconds = 0;
  // A value of 0, or one that does not parse, falls through to ten minutes; larger ones are capped
  // at 86400 seconds, one day.
  if (const char* v = std::getenv("VOZODODER_TYPST_TIMEOUT_SECONDS");
      v && txt::parse_u64_digits(v, seconds) && seconds > 0)
    return std::chrono::seconds(static_cast<long long>(std::min<std::uint64_t>(seconds, 86400)));
  return std::chrono::minutes(10);
}

Result<TypstRun> run_typst_compile(const fs::path& source, const fs::path& target, const fs::path& working_dir,
                                   const fs::path& root) {
  const std::string search_path = typst_search_path();
  auto program = find_on_path(search_path, "typst");
  if (!program) return err(std::string(kTypstMissingText));
  Spawned s;
  const int rc = spawn_and_collect(*program, {"compile", "--root", root.native(), source.native(), target.native()},
                                   &working_dir, environment_with_path(search_path), typst_time_limit(), s);
  if (rc == ENOENT) return err(std::string(kTypstMissingText));
  if (rc != 0)
    return err("Could not start Typst CLI.\nGenerated Typst: " + project::path_text(source) +
               "\nDetails: " + core::os_error_text(rc));
  TypstRun run;
  run.exited = !s.timed_out && WIFEXITED(s.status);
  // 0 here also stands for a run that was stopped or killed, so read `exit_code` together with
  // `exited`.
  run.exit_code = run.exited ? WEXITSTATUS(s.status) : 0;
  run.stdout_bytes = std::move(s.out);
  run.stderr_bytes = std::move(s.err);
  if (s.timed_out) {
    if (!run.stderr_bytes.empty() && run.stderr_bytes.back() != '\n') run.stderr_bytes.push_back('\n');
    run.stderr_bytes +=
        "Typst did not finish within " + std::to_string(typst_time_limit().count()) + " seconds and was stopped.";
  }
  return run;
}

std::string format_typst_failure(const fs::path& source, const fs::path& target, bool exited, int exit_code,
                                 std::string_view stdout_trimmed, std::string_view stderr_trimmed) {
  const std::string code = exited ? std::to_string(exit_code) : "unknown";
  const std::string out = stdout_trimmed.empty() ? "" : "stdout:\n" + std::string(stdout_trimmed);
  const std::string errs = stderr_trimmed.empty() ? "" : "stderr:\n" + std::string(stderr_trimmed);
  const std::string text = "Typst CLI failed.\nExit code: " + code +
                           "\nGenerated Typst: " + project::path_text(source) +
                           "\nTarget PDF: " + project::path_text(target) + "\n" + out + "\n" + errs;
  // An empty stderr leaves line breaks at the end of the text, which the trim takes off.
  return std::string(txt::trim(text));
}

}  // namespace voz::output
