// Manuscript unit types, their properties, and the order index of a unit file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "project/frontmatter.hpp"
#include "records/result.hpp"

namespace voz::project {

// One of the 17 unit types, from `unit_type`/`unitType` or else from the path.
std::string infer_manuscript_unit_type(std::string_view relative_path, const FrontmatterEntries& entries);

// The unit type of a Markdown file inside the project.
Result<std::string> manuscript_unit_type_for_path(const std::filesystem::path& project_root,
                                                  std::string_view relative_path);

bool is_printable_manuscript_unit_type(std::string_view unit_type);
bool is_book_level_manuscript_unit_type(std::string_view unit_type);
bool is_reorderable_manuscript_unit_type(std::string_view unit_type);
// "act", "chapter", "scene" or "page".
std::string manuscript_unit_render_class(std::string_view unit_type);

bool frontmatter_include_in_manuscript(const FrontmatterEntries& entries);
bool manuscript_entry_counts_toward_word_count(std::string_view relative_path, std::string_view unit_type,
                                               const FrontmatterEntries& entries);
bool should_repair_missing_include_in_manuscript(std::string_view relative_path, std::string_view unit_type,
                                                 const FrontmatterEntries& entries);

// `order`, then `order_index`, then `sort_order`; the number in the path when none parses.
std::optional<std::int64_t> manuscript_order_index(std::string_view relative_path, const FrontmatterEntries& entries);
// The number after the first act-/part-/chapter-/scene-/section- prefix, leftmost segment first.
std::optional<std::int64_t> path_order_index(std::string_view relative_path);

}  // namespace voz::project
