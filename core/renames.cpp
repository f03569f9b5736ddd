#include "core/renames.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/files.hpp"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace voz::core {

namespace fs = std::filesystem;

namespace {

// The kernel or the file system does not know the flag asked of renameat2.
bool flag_unsupported(int e) { return e == EINVAL || e == ENOSYS || e == ENOTSUP || e == EOPNOTSUPP; }

}  // namespace

int rename_no_replace_errno(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int e = errno;
  if (!flag_unsupported(e)) return e;
  // link(2) fails when `to` exists, in the same step as it takes the name; then the old name
  // goes. A check followed by a plain rename would replace whatever appeared in between.
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EOPNOTSUPP;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    const int u = errno;
    ::unlink(to.c_str());
    return u;
  }
  return 0;
}

Status rename_no_replace(const fs::path& from, const fs::path& to) {
  if (const int e = rename_no_replace_errno(from, to); e != 0) return err(os_error_text(e));
  return ok_status();
}

Result<bool> exchange_paths(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  const int e = errno;
  if (flag_unsupported(e)) return false;
  return err(os_error_text(e));
}

}  // namespace voz::core
