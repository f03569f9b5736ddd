// Library summaries of book folders, project kinds and the starter files of new projects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/book_files.hpp"
#include "records/result.hpp"
#include "records/results/project.hpp"

namespace voz::project {

struct StarterFile {
  std::string path;     // project-relative
  std::string content;  // ends in a line feed
  bool operator==(const StarterFile&) const = default;
};

// The library entry of a book folder; fails only when book.md cannot be read as text.
Result<records::LibraryProject> library_book_project(const std::filesystem::path& book_folder);
// The canonical path of the image named first in book.md's "#### Front Cover" section, when it
// is an existing file inside the (canonical) book folder; none otherwise, a reference that
// leaves the book included.
std::optional<std::string> front_cover_image_path(const std::filesystem::path& book_folder,
                                                  std::string_view book_markdown);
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
