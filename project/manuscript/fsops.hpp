// File moves and creations that never replace something that appeared in between.
#pragma once

#include <filesystem>
#include <string_view>

#include "records/result.hpp"

namespace voz::project {

// Renames `from` to `to` in one step that fails (EEXIST) when `to` exists, whatever appeared
// there since the caller last looked.
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Swaps what is at `a` and at `b` in one step (both must exist): each path then holds what the
// other held, and no moment exists at which either path is empty. True when swapped; false when
// the file system cannot swap (the caller then moves the two one after the other); an error
// otherwise.
Result<bool> exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

// Writes a new file through a temporary file; refuses (EEXIST) when the file exists.
Status write_new_file(const std::filesystem::path& path, std::string_view data);

// Something (a file, a folder, a link, even a dangling one) is at the path.
bool entry_exists(const std::filesystem::path& path);

}  // namespace voz::project
