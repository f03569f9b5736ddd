// Project folders and project-relative paths.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "records/result.hpp"

namespace voz::project {

namespace fs = std::filesystem;

// "~" expanded, made absolute, must be an existing folder, canonicalised.
Result<fs::path> normalize_project_path(std::string_view project_path);

// Creates the hidden metadata folder `.vozododer` of a project when missing; answers its path.
Result<fs::path> ensure_vozododer_metadata_dir(const fs::path& project_root);

}  // namespace voz::project
