// A top-down walk of a folder that neither follows nor lists symbolic links and leaves out
// hidden entries and node_modules (with everything below them).
#pragma once

#include <filesystem>
#include <functional>

#include "records/result.hpp"

namespace voz::project {

// Visits every entry below `dir` up to `max_depth` levels (1 = direct children; negative =
// no limit), a folder before its contents. fn(path, is_folder, is_regular_file); symbolic
// links and other special files are reported with both flags false. The first folder that
// cannot be read ends the walk with a text naming the path and the cause.
Status walk_tree(const std::filesystem::path& dir, int max_depth,
                 const std::function<void(const std::filesystem::path&, bool, bool)>& fn);

}  // namespace voz::project
