// Repair backups: copies of project files taken before a repair or migration rewrites them,
// under .vozododer/snapshots/<seconds>-<id>/ (the folder keeps its stored name).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.hpp"
#include "records/results/project.hpp"

namespace voz::project {

// Copies the listed project files (and the manifest) into a new backup folder and writes
// its snapshot.json. The project folder is expected to be normalised already.
Result<records::RepairBackupResult> backup_project_files(const std::filesystem::path& project_root,
                                                         const std::vector<std::string>& relative_paths,
                                                         std::string_view reason);

}  // namespace voz::project
