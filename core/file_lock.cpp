/*
 * Makes one exclusive lock per file or folder hold across both the threads and the processes that
 * ask for it. lock_file and lock_folder open a descriptor and hand it to take, which first waits
 * its turn in a process-wide table keyed by device and inode, and then competes with other
 * processes through flock. The returned FileLock holds a State whose destructor undoes one level
 * of nesting; the last level drops the flock and wakes waiting threads. The table's mutex guards
 * the entries but is let go while flock is retried, so a slow foreign holder does not stall locks
 * on other files.
 */
#include "core/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "core/files.hpp"
#include "core/unique_fd.hpp"

namespace voz::core {

namespace {

using Key = std::pair<dev_t, ino_t>;
using Clock = std::chrono::steady_clock;

// What this process holds of one lock file.
struct Entry {
  std::thread::id owner;
  int depth = 0;  // nesting on the owning thread; 0 = free in this process
  UniqueFd fd;    // the descriptor that holds the flock while depth > 0
  int waiters = 0;
};

struct Table {
  std::mutex mutex;
  std::condition_variable freed;
  std::map<Key, Entry> entries;
};

Table& table() {
  static Table* t = new Table;  // never destroyed: locks may be released during exit
  return *t;
}

// The caller holds t.mutex. An entry with waiters has to stay, because each waiting thread keeps a
// reference to it.
void forget_if_unused(Table& t, const Key& key) {
  auto it = t.entries.find(key);
  if (it != t.entries.end() && it->second.depth == 0 && it->second.waiters == 0) t.entries.erase(it);
}

}  // namespace

struct FileLock::State {
  Key key;
  ~State() {
    Table& t = table();
    std::lock_guard g(t.mutex);
    auto it = t.entries.find(key);
    if (it == t.entries.end()) return;
    Entry& e = it->second;
    // With two nested locks depth is 2: the first State to go leaves 1 and keeps the flock, the
    // second reaches 0 and frees it.
    if (--e.depth > 0) return;
    ::flock(e.fd.get(), LOCK_UN);
    e.fd.reset();
    e.owner = std::thread::id();
    forget_if_unused(t, key);
    // One condition variable serves all keys, so waking a single thread could pick one that waits
    // for another file.
    t.freed.notify_all();
  }
};

namespace {

// Takes the lock for the open descriptor `fd`.
Result<std::shared_ptr<FileLock::State>> take(UniqueFd fd, std::chrono::milliseconds timeout) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(os_error_text(errno));
  const Key key{st.st_dev, st.st_ino};
  const auto deadline = Clock::now() + timeout;
  const auto me = std::this_thread::get_id();
  Table& t = table();
  std::unique_lock g(t.mutex);
  Entry& entry = t.entries[key];  // std::map keeps references valid while other keys come and go
  if (entry.depth > 0 && entry.owner == me) {
    ++entry.depth;  // held already through the entry's own descriptor
    // The new descriptor closes on return without dropping the lock, since flock belongs to the
    // open file description the entry holds.
    auto s = std::make_shared<FileLock::State>();
    s->key = key;
    return s;
  }
  ++entry.waiters;
  while (entry.depth > 0) {
    // A timeout counts only while the lock is still taken; one freed at the last moment is
    // accepted.
    if (t.freed.wait_until(g, deadline) == std::cv_status::timeout && entry.depth > 0) {
      --entry.waiters;
      forget_if_unused(t, key);
      return err(std::string(kLockBusyText));
    }
  }
  --entry.waiters;
  entry.owner = me;
  // Set before the mutex is let go: a depth of 1 makes other threads wait and keeps the entry from
  // being erased while it is used unlocked.
  entry.depth = 1;
  const int held = fd.get();
  entry.fd = std::move(fd);
  g.unlock();

  // Other processes: flock without blocking, retried with short pauses until the deadline.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(held, LOCK_EX | LOCK_NB) == 0) break;
    const int e = errno;
    if (e == EINTR) continue;
    const bool busy = e == EWOULDBLOCK;
    if (!busy || Clock::now() >= deadline) {
      g.lock();
      entry.depth = 0;
      entry.fd.reset();
      entry.owner = std::thread::id();
      forget_if_unused(t, key);
      t.freed.notify_all();
      return err(busy ? std::string(kLockBusyText) : os_error_text(e));
    }
    std::this_thread::sleep_for(pause);
    // The pauses run 1, 2, 4, 5, 5 ms and so on.
    pause = std::min(pause * 2, std::chrono::milliseconds(5));
  }
  auto s = std::make_shared<FileLock::State>();
  s->key = key;
  return s;
}

}  // namespace

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) state_ = std::move(other.state_);
  return *this;
}

FileLock::~FileLock() = default;

void FileLock::release() { state_.reset(); }

Result<FileLock> lock_file(const std::filesystem::path& lock_path, std::chrono::milliseconds timeout) {
  constexpr int kFlags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  UniqueFd fd(::open(lock_path.c_str(), O_RDWR | kFlags, 0666));
  // flock needs no write access, so a file that may only be read can still be locked.
  if (!fd && errno == EACCES) fd.reset(::open(lock_path.c_str(), O_RDONLY | kFlags, 0666));
  if (!fd) return err(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return err(std::string(kNotRegularFileText));
  VOZ_TRY(state, take(std::move(fd), timeout));
  FileLock lock;
  lock.state_ = std::move(state);
  return lock;
}

Result<FileLock> lock_folder(const std::filesystem::path& folder, std::chrono::milliseconds timeout) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return err(os_error_text(errno));
  VOZ_TRY(state, take(std::move(fd), timeout));
  FileLock lock;
  lock.state_ = std::move(state);
  return lock;
}

}  // namespace voz::core
