#include "project/manuscript/fsops.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/files.hpp"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace voz::project {

namespace fs = std::filesystem;

Status rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return ok_status();
  const int e = errno;
  if (e != EINVAL && e != ENOSYS && e != ENOTSUP) return err(core::os_error_text(e));
  // File systems without the flag: a hard link fails when the target exists, then the old
  // name goes. Folders cannot be linked; they fall back to a check right before the rename.
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return err(core::os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from.c_str(), to.c_str()) != 0) return err(core::os_error_text(errno));
    if (::unlink(from.c_str()) != 0) {
      const int u = errno;
      ::unlink(to.c_str());
      return err(core::os_error_text(u));
    }
    return ok_status();
  }
  if (entry_exists(to)) return err(core::os_error_text(EEXIST));
  if (::rename(from.c_str(), to.c_str()) != 0) return err(core::os_error_text(errno));
  return ok_status();
}

Result<bool> exchange_paths(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  const int e = errno;
  if (e == EINVAL || e == ENOSYS || e == ENOTSUP) return false;
  return err(core::os_error_text(e));
}

Status write_new_file(const fs::path& path, std::string_view data) {
  if (entry_exists(path)) return err(core::os_error_text(EEXIST));
  // a short temporary name: the file's own name may already use the whole name length
  const fs::path tmp = core::temporary_sibling_path(path);
  VOZ_CHECK(core::write_file_atomic(tmp, data));
  Status moved = rename_no_replace(tmp, path);
  if (!moved) ::unlink(tmp.c_str());
  return moved;
}

bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace voz::project
