// File creations that never replace something that appeared in between.
#pragma once

#include <filesystem>
#include <string_view>

#include "records/result.hpp"

namespace voz::project {

// Writes a new file through a temporary file; refuses (EEXIST) when the file exists.
Status write_new_file(const std::filesystem::path& path, std::string_view data);

// Something (a file, a folder, a link, even a dangling one) is at the path.
bool entry_exists(const std::filesystem::path& path);

}  // namespace voz::project
