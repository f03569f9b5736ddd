#include "project/manuscript/new_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/files.hpp"
#include "core/renames.hpp"

namespace voz::project {

namespace fs = std::filesystem;

Status write_new_file(const fs::path& path, std::string_view data) {
  if (entry_exists(path)) return err(core::os_error_text(EEXIST));
  // a short temporary name: the file's own name may already use the whole name length
  const fs::path tmp = core::temporary_sibling_path(path);
  VOZ_CHECK(core::write_file_atomic(tmp, data));
  Status moved = core::rename_no_replace(tmp, path);
  if (!moved) ::unlink(tmp.c_str());
  return moved;
}

bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace voz::project
