#include "project/manuscript/chapters.hpp"

#include "project/chapter_titles.hpp"
#include "project/markdown.hpp"
#include "project/manuscript/index.hpp"

namespace voz::project {

Result<std::optional<std::uint64_t>> derived_chapter_number_for_path(const std::filesystem::path& project_root,
                                                                     std::string_view relative_path) {
  return chapter_number(project_root, relative_path);
}

Result<std::string> markdown_document_display_title(const std::filesystem::path& project_root,
                                                    std::string_view relative_path, std::string_view text) {
  if (auto heading = manuscript_chapter_heading(relative_path, text)) {
    VOZ_TRY(number, derived_chapter_number_for_path(project_root, relative_path));
    return derived_chapter_display_title(*heading, number);
  }
  return title_from_markdown(relative_path, text).value_or("");
}

}  // namespace voz::project
