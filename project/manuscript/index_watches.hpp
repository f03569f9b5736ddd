// Change notices, for the manuscript index: a book's watches (which folder or files each stands
// for) and what the notices since the last look name.
#pragma once

#include <sys/inotify.h>
#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/unique_fd.hpp"

namespace voz::project::index_detail {

// A folder is told of entries made, removed or renamed in it, and of its own end; a file of
// changes to its text and attributes (through any of its names, in the book or not).
inline constexpr std::uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
inline constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_DONT_FOLLOW;

// A book's watches: which folder or files each stands for.
struct Watches {
  core::UniqueFd fd;  // inotify's
  dev_t device = 0;   // the project folder's
  std::unordered_map<int, std::string> folder_at;
  std::unordered_map<std::string, int> folder_watch;
  std::unordered_map<int, std::vector<std::string>> files_at;  // one file may have several names
  std::unordered_map<std::string, int> file_watch;

  Watches() : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  std::size_t count() const { return folder_at.size() + files_at.size(); }

  void forget_folder(const std::string& rel) {
    auto it = folder_watch.find(rel);
    if (it == folder_watch.end()) return;
    ::inotify_rm_watch(fd.get(), it->second);
    folder_at.erase(it->second);
    folder_watch.erase(it);
  }
  void note_folder(const std::string& rel, int wd) {
    folder_at[wd] = rel;
    folder_watch[rel] = wd;
  }
  // The watch of a file stops when none of its names is looked at any more.
  void forget_file(const std::string& rel) {
    auto it = file_watch.find(rel);
    if (it == file_watch.end()) return;
    auto names = files_at.find(it->second);
    if (names != files_at.end()) {
      std::erase(names->second, rel);
      if (names->second.empty()) {
        ::inotify_rm_watch(fd.get(), it->second);
        files_at.erase(names);
      }
    }
    file_watch.erase(it);
  }
  void note_file(const std::string& rel, int wd) {
    auto it = file_watch.find(rel);
    if (it != file_watch.end() && it->second == wd) return;
    forget_file(rel);
    files_at[wd].push_back(rel);
    file_watch[rel] = wd;
  }
};

// What the notices since the last look name.
struct Notices {
  bool everything = false;      // start again from nothing
  std::set<std::string> fresh;  // folders to look into anew, with everything below them
  std::set<std::string> names;  // entries made, removed or renamed: looked up again
  std::set<std::string> files;  // files whose text or attributes changed
};

// Reads every notice told since the last look.
Notices drain(Watches& w);

}  // namespace voz::project::index_detail
