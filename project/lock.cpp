#include "project/lock.hpp"

#include "project/paths.hpp"

namespace voz::project {

namespace fs = std::filesystem;

Result<core::FileLock> lock_project(const fs::path& project_root, std::chrono::milliseconds timeout) {
  // The lock file lives in the metadata folder, held inside the project like every other file.
  if (auto meta = ensure_vozododer_metadata_dir(project_root)) {
    auto locked = core::lock_file(project_root / kProjectLockFile, timeout);
    if (locked || locked.error() == core::kLockBusyText) return locked;
  }
  // No lock file can be made here (a read-only or foreign metadata folder): lock the folder.
  return core::lock_folder(project_root, timeout);
}

}  // namespace voz::project
