// Temporary files a killed process left behind.
#pragma once

#include <filesystem>
#include <system_error>
#include <utility>

namespace voz::core {

// A temporary folder removed with everything in it when this goes, however the work in it ends
// (errors of the removal are ignored). An empty path removes nothing.
struct FolderRemovedOnExit {
  std::filesystem::path dir;
  explicit FolderRemovedOnExit(std::filesystem::path folder) : dir(std::move(folder)) {}
  FolderRemovedOnExit(const FolderRemovedOnExit&) = delete;
  FolderRemovedOnExit& operator=(const FolderRemovedOnExit&) = delete;
  ~FolderRemovedOnExit() {
    if (dir.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Removes, in `root` and every folder below it (links not followed, .git folders not entered),
// the temporary files of write_file_atomic that no running writer holds: those a killed process
// left. write_file_atomic itself does this once per process for each folder it writes into.
void remove_stale_temporaries_below(const std::filesystem::path& root);

}  // namespace voz::core
