// Whole-file reads and atomic whole-file writes.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "records/result.hpp"

namespace voz::core {

namespace fs = std::filesystem;

// Text of an I/O failure in the form "No such file or directory (os error 2)".
std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& ec);

// Reads the whole file as bytes.
Result<std::string> read_file(const fs::path& path);

// Writes `data` to a temporary file in the same folder, flushes it and renames it over
// `path`, keeping the target's permission bits when it exists (new files get `new_mode`
// reduced by the umask). A crash leaves the old file or the new one, never a partial one.
Status write_file_atomic(const fs::path& path, std::string_view data, unsigned new_mode = 0666);

// Tests only: called after the temporary file is written and before the rename; returning
// false makes the write fail there, as an interrupted save would.
extern std::function<bool(const fs::path& target)> g_before_rename_hook;

}  // namespace voz::core
