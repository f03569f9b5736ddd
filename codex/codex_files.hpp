// The Markdown files of a project's codex folders, read straight from disk at every call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/book_files.hpp"
#include "records/result.hpp"

namespace voz::codex {

// A file in a codex type folder that is not a compilation.
bool is_canon_entry_file(std::string_view relative_path);

// What a caller wants of the walk: every file that names a codex type folder, or only entry
// files (compilations left out), optionally of one folder type.
struct CodexFileFilter {
  bool entries_only = false;
  std::optional<std::string> folder_type;
};

// The matching Markdown files in ascending byte order of their relative path, links not
// followed. Only those files are read; one that cannot be read or is not UTF-8 text is passed
// over, so one damaged file never hides the others. A walk that cannot list the project
// fails with the walk's text.
Result<std::vector<project::MarkdownFile>> read_codex_files(const std::filesystem::path& root,
                                                            const CodexFileFilter& filter);

}  // namespace voz::codex
