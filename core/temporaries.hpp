// Temporary files a killed process left behind.
#pragma once

#include <filesystem>

namespace voz::core {

// Removes, in `root` and every folder below it (links not followed, .git folders not entered),
// the temporary files of write_file_atomic that no running writer holds: those a killed process
// left. write_file_atomic itself does this once per process for each folder it writes into.
void remove_stale_temporaries_below(const std::filesystem::path& root);

}  // namespace voz::core
