// Whether anything in a set of folders and files may have changed since a long-lived process
// last asked, from the kernel's change notices (inotify).
//
// A folder's watch is told of entries made, removed, renamed or changed in it and of its own
// end; a file's watch of changes to its text and attributes through any of its names. Only file
// systems where every change passes through this machine's kernel can be watched this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/unique_fd.hpp"

namespace voz::core {

// Whether every change to the file system of the open file `fd` passes through this machine's
// kernel, so that a watch is told of it (not so on network and user-space file systems).
bool watchable_file_system(int fd);

class ChangeWatch {
 public:
  // Watches below the folder at `root`; unusable when its file system cannot be watched.
  explicit ChangeWatch(const std::string& root);

  // False once a watch could not be added or the notices were lost: nothing this watch says
  // can be trusted any more.
  bool usable() const { return usable_; }

  // Watches the folder (never through a link) at `path`; asked again for the same folder, keeps
  // its watch, and a folder put in its place since is watched anew. False when it cannot be
  // watched: the watch is then unusable.
  bool watch_folder(const std::string& path);
  // Watches the file at `path` with this inode number on this device; a file put in its place
  // since (a new inode) is watched anew.
  bool watch_file(const std::string& path, std::uint64_t inode, std::uint64_t device);

  // How many watches were added since the last call (0: everything asked for was watched before).
  std::size_t added() { return std::exchange(added_, 0); }
  std::size_t count() const { return folders_.size() + file_paths_.size(); }

  // Whether a notice came since the last call (a lost notice counts as one); reads them all.
  bool changed();

 private:
  int add(const std::string& path, std::uint32_t mask);
  void ended(int wd);

  struct WatchedFile {
    std::uint64_t inode = 0;
    int wd = -1;
  };
  UniqueFd fd_;
  std::uint64_t device_ = 0;
  bool usable_ = true;
  std::size_t added_ = 0;
  std::unordered_set<int> folders_;                          // their watches
  std::unordered_map<std::string, WatchedFile> files_;       // by path
  std::unordered_map<int, std::vector<std::string>> file_paths_;  // a file's names, by its watch
};

}  // namespace voz::core
