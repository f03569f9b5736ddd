// What the project-file layer uses of the manuscript layer: unit types and the book-wide
// chapter numbering and chapter titles. The manuscript layer is built on top of this one, so
// it hands these operations in once, where the command table is assembled
// (app/table/command_registry.cpp). Until they are installed no file is taken for a chapter
// and no unit type counts as printable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "project/frontmatter.hpp"
#include "records/result.hpp"

namespace voz::project {

struct ManuscriptRules {
  std::string (*infer_unit_type)(std::string_view relative_path, const FrontmatterEntries& entries) = nullptr;
  bool (*is_printable_unit_type)(std::string_view unit_type) = nullptr;
  Result<std::optional<std::uint64_t>> (*chapter_number_for_path)(const std::filesystem::path& project_root,
                                                                  std::string_view relative_path) = nullptr;
  std::string (*chapter_display_title)(std::string_view title, std::optional<std::uint64_t> number) = nullptr;
  std::string (*author_chapter_title)(std::string_view title) = nullptr;
  std::optional<std::string> (*strip_generic_chapter_prefix)(std::string_view title) = nullptr;
};

// Installs the manuscript layer's operations (every member must be set).
void install_manuscript_rules(const ManuscriptRules& rules);
// The installed operations, or none before installation.
const ManuscriptRules* installed_manuscript_rules();

}  // namespace voz::project
