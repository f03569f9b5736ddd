// Change notices, for the manuscript index: the kernel's notices read and turned into what a
// look must see again.
#include "project/manuscript/index_watches.hpp"

#include <unistd.h>

#include <cerrno>

#include "project/manuscript/index_stamps.hpp"

namespace voz::project::index_detail {

namespace {

void note_event(Watches& w, const struct inotify_event& e, Notices& n) {
  if (e.mask & IN_Q_OVERFLOW) {
    n.everything = true;
    return;
  }
  if (auto f = w.folder_at.find(e.wd); f != w.folder_at.end()) {
    const std::string rel = f->second;
    if (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
      if (rel.empty()) n.everything = true;
      n.fresh.insert(rel);
      n.names.insert(rel);
      if (e.mask & IN_IGNORED) {
        w.folder_watch.erase(rel);
        w.folder_at.erase(f);
      }
      return;
    }
    if (e.len == 0) return;
    const std::string path = join(rel, e.name);
    n.names.insert(path);
    if (e.mask & IN_ISDIR) n.fresh.insert(path);
    return;
  }
  if (auto f = w.files_at.find(e.wd); f != w.files_at.end()) {
    for (const std::string& rel : f->second) n.files.insert(rel);
    if (e.mask & IN_IGNORED) {
      // the file is gone, or its watch could not stay: any name of it still here is watched anew
      for (const std::string& rel : f->second) {
        w.file_watch.erase(rel);
        n.names.insert(rel);
      }
      w.files_at.erase(f);
    }
  }
}

}  // namespace

Notices drain(Watches& w) {
  Notices n;
  alignas(struct inotify_event) char buf[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(w.fd.get(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return n;
    if (got <= 0) {
      n.everything = true;
      return n;
    }
    for (const char* p = buf; p < buf + got;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(p);
      note_event(w, *e, n);
      p += sizeof(struct inotify_event) + e->len;
    }
  }
}

}  // namespace voz::project::index_detail
