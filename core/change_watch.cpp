#include "core/change_watch.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>

namespace voz::core {

namespace {

constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                        IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_DONT_FOLLOW;

bool watchable_type(unsigned long type) {
  switch (type) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool watchable_file_system(int fd) {
  struct statfs s {};
  return ::fstatfs(fd, &s) == 0 && watchable_type(static_cast<unsigned long>(s.f_type));
}

ChangeWatch::ChangeWatch(const std::string& root) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  const UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  usable_ = fd_ && dir && ::fstat(dir.get(), &st) == 0 && watchable_file_system(dir.get());
  device_ = static_cast<std::uint64_t>(st.st_dev);
}

int ChangeWatch::add(const std::string& path, std::uint32_t mask) {
  if (!usable_) return -1;
  const int wd = ::inotify_add_watch(fd_.get(), path.c_str(), mask);
  // gone since it was listed: the notices of its folder tell of that
  if (wd < 0 && errno != ENOENT && errno != ENOTDIR) usable_ = false;
  return wd;
}

void ChangeWatch::ended(int wd) {
  folders_.erase(wd);
  const auto names = file_paths_.find(wd);
  if (names == file_paths_.end()) return;
  for (const std::string& path : names->second) files_.erase(path);
  file_paths_.erase(names);
}

bool ChangeWatch::watch_folder(const std::string& path) {
  // the kernel answers the watch the folder has, or a new one for a folder put in its place
  const int wd = add(path, kFolderEvents);
  if (wd >= 0 && folders_.insert(wd).second) ++added_;
  return usable_;
}

bool ChangeWatch::watch_file(const std::string& path, std::uint64_t inode, std::uint64_t device) {
  if (!usable_) return false;
  const auto it = files_.find(path);
  if (it != files_.end() && it->second.inode == inode) return true;
  if (device != device_) {
    // a file on another file system mounted inside: watched only where that one can be
    const UniqueFd file(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!file || !watchable_file_system(file.get())) return usable_ = false;
  }
  const int wd = add(path, kFileEvents);
  if (wd < 0) return usable_;
  if (it != files_.end()) std::erase(file_paths_[it->second.wd], path);
  files_[path] = WatchedFile{inode, wd};
  auto& names = file_paths_[wd];
  if (names.empty()) ++added_;
  names.push_back(path);
  return true;
}

bool ChangeWatch::changed() {
  if (!usable_) return true;
  bool any = false;
  alignas(struct inotify_event) char buf[16 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd_.get(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return any;
    if (got <= 0) {
      usable_ = false;
      return true;
    }
    for (const char* p = buf; p < buf + got;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(p);
      if (e->mask & IN_Q_OVERFLOW) usable_ = false;
      // a folder or file whose watch ended is watched anew when it is asked for again
      if (e->mask & IN_IGNORED) ended(e->wd);
      any = true;
      p += sizeof(struct inotify_event) + e->len;
    }
  }
}

}  // namespace voz::core
