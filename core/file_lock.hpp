// An exclusive lock held through a lock file, shared by threads and processes.
//
// lock_file(path) takes an advisory flock(LOCK_EX) on the file (created when missing) and
// holds it until the returned FileLock is destroyed. It serialises:
// - processes: every process that locks the same file (any path that reaches the same file)
//   waits for the holder;
// - threads of one process: flock alone would not (two descriptors of one process would block
//   each other for ever, or one descriptor would let every thread in), so a table of the locks
//   this process holds makes other threads wait as well;
// - nesting: a thread that already holds the lock gets it again at once; it is released when
//   the outermost holder goes. A thread must not hand work that takes the same lock to another
//   thread and wait for it while holding the lock: that would wait for ever.
//
// Waiting ends after `timeout`; the call then fails with kLockBusyText. Locks are advisory:
// only code that takes them is kept out. Project code takes its lock through
// project::lock_project (project/lock.hpp), which picks the lock file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

#include "records/result.hpp"

namespace voz::core {

inline constexpr std::string_view kLockBusyText =
    "Another Vozododer window or process is still changing these files. Try again in a moment.";

class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // False for a default-made lock and after release().
  bool held() const { return state_ != nullptr; }
  // Gives the lock up before the object goes.
  void release();

  struct State;

 private:
  friend Result<FileLock> lock_file(const std::filesystem::path&, std::chrono::milliseconds);
  friend Result<FileLock> lock_folder(const std::filesystem::path&, std::chrono::milliseconds);
  std::shared_ptr<State> state_;
};

inline constexpr std::chrono::milliseconds kDefaultLockTimeout{60'000};

// Locks `lock_path` (a regular file, created with mode 0666 before the umask when missing; a
// symbolic link as the last component is refused). Errors: the OS error text of opening the
// file, or kLockBusyText after `timeout`.
Result<FileLock> lock_file(const std::filesystem::path& lock_path,
                           std::chrono::milliseconds timeout = kDefaultLockTimeout);
// The same lock taken on a folder itself, for places where no lock file can be created (a
// read-only folder); it excludes other holders of the same folder's lock only.
Result<FileLock> lock_folder(const std::filesystem::path& folder,
                             std::chrono::milliseconds timeout = kDefaultLockTimeout);

}  // namespace voz::core
