#include "project/manuscript/walk.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "app/core/files.hpp"
#include "project/paths.hpp"

namespace voz::project {

namespace fs = std::filesystem;

namespace {

std::string walk_error(const fs::path& p, int errnum) {
  return "IO error for operation on " + path_text(p) + ": " + app::os_error_text(errnum);
}

// The project walks' rule (should_skip_walk_entry) for an entry below the root: hidden
// entries and node_modules are left out with everything below them.
bool skipped_name(std::string_view name) { return name.front() == '.' || name == "node_modules"; }

}  // namespace

Status walk_tree(const fs::path& dir, int max_depth, const std::function<void(const fs::path&, bool, bool)>& fn) {
  struct Frame {
    fs::path dir;
    int depth;  // depth of the folder's children
  };
  std::vector<Frame> stack{{dir, 1}};
  while (!stack.empty()) {
    Frame f = std::move(stack.back());
    stack.pop_back();
    DIR* d = ::opendir(f.dir.c_str());
    if (!d) return err(walk_error(f.dir, errno));
    struct Entry {
      std::string name;
      unsigned char type;
    };
    std::vector<Entry> entries;
    errno = 0;
    while (dirent* e = ::readdir(d)) {
      std::string_view n = e->d_name;
      if (n == "." || n == ".." || skipped_name(n)) continue;
      entries.push_back({std::string(n), e->d_type});
      errno = 0;
    }
    const int read_errno = errno;
    ::closedir(d);
    if (read_errno) return err(walk_error(f.dir, read_errno));
    std::vector<Frame> children;
    for (auto& e : entries) {
      fs::path p = f.dir / e.name;
      bool is_dir = e.type == DT_DIR;
      bool is_file = e.type == DT_REG;
      if (e.type == DT_UNKNOWN) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) return err(walk_error(p, errno));
        is_dir = S_ISDIR(st.st_mode);
        is_file = S_ISREG(st.st_mode);
      }
      fn(p, is_dir, is_file);
      if (is_dir && (max_depth < 0 || f.depth < max_depth)) children.push_back({std::move(p), f.depth + 1});
    }
    // keep the top-down order: the first child folder is walked next
    for (auto c = children.rbegin(); c != children.rend(); ++c) stack.push_back(std::move(*c));
  }
  return ok_status();
}

}  // namespace voz::project
