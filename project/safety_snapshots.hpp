// File-copy safety snapshots under .vozododer/snapshots/<seconds>-<id>/.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.hpp"
#include "records/results/project.hpp"

namespace voz::project {

// Copies the listed project files (and the manifest) into a new snapshot folder and writes
// its snapshot.json. The project folder is expected to be normalised already.
Result<records::SnapshotResult> create_project_snapshot_for_paths(const std::filesystem::path& project_root,
                                                                  const std::vector<std::string>& relative_paths,
                                                                  std::string_view reason);

}  // namespace voz::project
