#include "core/files.hpp"
#include "core/unique_fd.hpp"
#include "core/temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>

namespace voz::core {

std::function<bool(const fs::path&)> g_before_rename_hook;

std::string os_error_text(int errnum) {
  return std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return os_error_text(ec.value());
  return ec.message();
}

namespace {

Status write_all(int fd, std::string_view data) {
  std::size_t off = 0;
  while (off < data.size()) {
    const ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    off += static_cast<std::size_t>(n);
  }
  return ok_status();
}

// The file a chain of symbolic links at `path` ends in (the path itself when it is no link);
// ELOOP after 40 links.
Result<fs::path> final_link_target(const fs::path& path) {
  fs::path p = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    if (hops >= 40) return err(os_error_text(ELOOP));
    std::error_code ec;
    fs::path target = fs::read_symlink(p, ec);
    if (ec) return err(os_error_text(ec));
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
}

// Rewrites an existing file in place: used only where the folder takes no new file.
Status write_in_place(const fs::path& path, std::string_view data) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return err(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return err(std::string(kNotRegularFileText));
  VOZ_CHECK(write_all(fd.get(), data));
  if (::ftruncate(fd.get(), static_cast<off_t>(data.size())) != 0) return err(os_error_text(errno));
  if (::fsync(fd.get()) != 0) return err(os_error_text(errno));
  if (fd.close() != 0) return err(os_error_text(errno));
  return ok_status();
}

}  // namespace

std::string file_too_large_text(std::uint64_t size, std::uint64_t max_bytes) {
  // whole MB, rounded up, so a file just over the limit never reads as its size
  constexpr std::uint64_t kMb = std::uint64_t{1} << 20;
  auto mb = [&](std::uint64_t n) { return std::to_string(n / kMb + (n % kMb != 0)); };
  return "This file is too large (" + mb(size) + " MB; Vozododer reads text files of up to " + mb(max_bytes) +
         " MB).";
}

Status read_file_into(const fs::path& path, std::string& out, struct stat* meta, std::uint64_t max_bytes) {
  // Without O_NONBLOCK, opening a pipe that has no writer waits for one.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return err(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return err(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return err(std::string(kNotRegularFileText));
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return err(file_too_large_text(st.st_size, max_bytes));
  // Read straight into the text; one spare byte lets the end show without growing it.
  out.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
  std::size_t len = 0;
  for (;;) {
    // a file that grew past the limit since it was measured is not read on
    if (len > max_bytes) return err(file_too_large_text(len, max_bytes));
    if (len == out.size()) out.resize(out.size() * 2);
    const ssize_t n = ::read(fd.get(), out.data() + len, out.size() - len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    if (n == 0) break;
    len += static_cast<std::size_t>(n);
    // a short read that brings the text to the size the file reported is its end
    if (len == static_cast<std::size_t>(st.st_size) && len < out.size()) break;
  }
  out.resize(len);
  if (meta) *meta = st;
  return ok_status();
}

Result<std::string> read_file(const fs::path& path) {
  std::string out;
  VOZ_CHECK(read_file_into(path, out));
  return out;
}

unsigned long long temporary_name_bits() {
  // A counter stepped through a mixing function (splitmix64) from a random start per thread:
  // eight bytes of thread storage, where a full generator's state would be copied into every
  // thread the program starts.
  static thread_local std::uint64_t state = (std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}();
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return (z ^ (z >> 31)) & 0xFFFFFFFFFFFFULL;
}

fs::path temporary_sibling_path(const fs::path& target) {
  char name[32];
  std::snprintf(name, sizeof name, ".voz-%012llx.tmp", temporary_name_bits());
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  return dir / name;
}

namespace {

// When this process started, taken before any of its threads writes. A file's times come from
// the kernel's coarse clock, which may lag the precise one by a tick: a file made just after
// start could look older than a precise start time, so the start is read from the coarse clock.
const struct timespec kProcessStarted = [] {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
  return t;
}();

bool is_temporary_name(std::string_view name) {
  if (name.size() != 21 || name.substr(0, 5) != ".voz-" || name.substr(17) != ".tmp") return false;
  for (char c : name.substr(5, 12))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Removes the temporary files (named as temporary_sibling_path names them) that a killed
// process left in `dir`: those no writer holds locked.
void sweep_folder(const fs::path& dir) {
  // Only files made before this process started: those of its own threads, and of writers that
  // do not lock their temporary files, are never taken.
  const struct timespec& started = kProcessStarted;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  const int dfd = ::dirfd(d);
  while (const struct dirent* e = ::readdir(d)) {
    if (!is_temporary_name(e->d_name)) continue;
    UniqueFd fd(::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) continue;
    struct stat st {};
    // a writer holds its temporary file locked until it is renamed; one nobody holds is stale
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_mtim.tv_sec > started.tv_sec ||
         (st.st_mtim.tv_sec == started.tv_sec && st.st_mtim.tv_nsec >= started.tv_nsec)) ||
        ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
      continue;
    ::unlinkat(dfd, e->d_name, 0);
  }
  ::closedir(d);
}

// The same, each folder once per process: a process that was killed left its temporaries
// before this one started.
void remove_stale_temporaries(const fs::path& dir) {
  // Held through the sweep: another thread's first write into the folder waits for it.
  static std::mutex mutex;
  static std::set<std::string> swept;
  std::lock_guard lock(mutex);
  if (!swept.insert(dir.native()).second) return;
  sweep_folder(dir);
}

}  // namespace

void remove_stale_temporaries_below(const fs::path& root) {
  sweep_folder(root);
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code tec;
    if (it->is_symlink(tec) || !it->is_directory(tec)) continue;
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    sweep_folder(it->path());
  }
}

int open_locked_temporary(const fs::path& target, fs::path& tmp, unsigned mode) {
  remove_stale_temporaries(target.has_parent_path() ? target.parent_path() : fs::path("."));
  for (int attempt = 0; attempt < 16; ++attempt) {
    tmp = temporary_sibling_path(target);
    UniqueFd file(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // Held until the writer is done, so no sweep takes it for a leftover. A sweep of another
    // process that locked it first removes it before letting go: then another name is taken.
    struct stat tst {};
    (void)::flock(file.get(), LOCK_EX);  // a file system without locks has no sweep to fear either
    if (::fstat(file.get(), &tst) == 0 && tst.st_nlink == 0) continue;
    return file.release();
  }
  errno = EEXIST;
  return -1;
}

Status write_file_atomic(const fs::path& path, std::string_view data, unsigned new_mode) {
  VOZ_TRY(target, final_link_target(path));
  mode_t mode;
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return err(os_error_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return err(std::string(kNotRegularFileText));
    // The rename below needs only the folder's permission: ask for the file's own.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return err(os_error_text(errno));
    mode = st.st_mode & 07777;
  } else {
    if (errno != ENOENT) return err(os_error_text(errno));
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = static_cast<mode_t>(new_mode) & ~mask;
  }
  fs::path tmp;
  const int raw = open_locked_temporary(target, tmp, 0600);
  if (raw < 0) {
    const int e = errno;
    // a folder that takes no new file: an existing writable file is still saved, in place
    if (exists && (e == EACCES || e == EPERM)) return write_in_place(target, data);
    return err(os_error_text(e));
  }
  UniqueFd fd(raw);
  auto fail = [&](const std::string& text) -> Status {
    fd.reset();
    ::unlink(tmp.c_str());
    return err(text);
  };
  if (Status w = write_all(fd.get(), data); !w) return fail(w.error());
  if (::fchmod(fd.get(), mode) != 0) return fail(os_error_text(errno));
  // keep the owner of a file another user owns where the process may (as root); never fatal
  if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) (void)!::fchown(fd.get(), st.st_uid, st.st_gid);
  if (::fsync(fd.get()) != 0) return fail(os_error_text(errno));
  if (g_before_rename_hook && !g_before_rename_hook(target))
    return fail("The save was interrupted before the file was replaced.");
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(os_error_text(errno));
  // the data is synced: closing cannot lose it
  fd.close();
  return ok_status();
}

Status append_file(const fs::path& path, std::string_view data) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  if (fd.get() < 0) return err(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return err(std::string(kNotRegularFileText));
  VOZ_CHECK(write_all(fd.get(), data));
  if (fd.close() != 0) return err(os_error_text(errno));
  return ok_status();
}

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace voz::core
