// Library summaries of book folders, project kinds and the starter files of new projects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "project/files.hpp"
#include "records/result.hpp"
#include "records/results/project.hpp"

namespace voz::project {

struct StarterFile {
  std::string path;     // project-relative
  std::string content;  // ends in a line feed
  bool operator==(const StarterFile&) const = default;
};

Result<records::LibraryProject> library_book_project(const std::filesystem::path& book_folder);
bool is_project_shelved(const std::filesystem::path& project_root);
// "series", "book" or "unknown".
std::string detect_project_kind(const std::vector<MarkdownFile>& files);

std::vector<StarterFile> starter_style_files();
std::vector<StarterFile> starter_story_order_files();
StarterFile starter_manuscript_file(std::string_view relative_path, std::string_view unit_type, std::string_view title,
                                    std::int64_t order, bool heading);
// "codex" then "codex/<type>" for each codex type.
std::vector<std::string> codex_folder_list();

}  // namespace voz::project
