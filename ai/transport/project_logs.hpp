// The AI records kept inside a book: JSON Lines files under .vozododer/, appended one whole
// line per write. Folders and files are held inside the project (no link leads out of it)
// and only regular files are appended to.
#pragma once

#include <filesystem>
#include <string_view>

#include "records/result.hpp"

namespace voz::ai {

namespace fs = std::filesystem;

// <project>/.vozododer/<sub> (for example "ai" or "logs"), created with its parents and
// checked to lie inside the project.
Result<fs::path> ensure_project_ai_folder(const fs::path& project_root, std::string_view sub);

// Appends `line` (which ends with a line feed) in one write to a regular file, created 0666
// before the umask when missing. Fails with the operating system's description.
Status append_line(const fs::path& file, std::string_view line);

fs::path ai_usage_ledger_path(const fs::path& project_root);

}  // namespace voz::ai
