// What the text of one manuscript file decides: the facts the manuscript index keeps of it,
// and the short description a row of the sidebar tree shows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "project/frontmatter.hpp"

namespace voz::project {

// What the text of one manuscript file decides.
struct ManuscriptFileFacts {
  std::string unit_type;
  bool counted = false;  // a chapter of the book: its unit type is chapter, it is included
  std::optional<std::int64_t> order;
  std::string title;  // its title in the tree before chapter numbering
  std::optional<std::uint64_t> word_count;
  std::optional<std::string> short_description;
  std::optional<std::string> image;
  // index.md and prose.md stand for their folder in the tree: the folder's title and order
  std::string folder_title;
  std::optional<std::int64_t> folder_order;
  bool operator==(const ManuscriptFileFacts&) const = default;
};

// Whether a file at `relative` (as text) is a manuscript file: a unit, not a planning document.
bool is_manuscript_file(std::string_view relative);

// The facts of the manuscript file at `rel` (as text) from its text, valid UTF-8.
std::shared_ptr<const ManuscriptFileFacts> decide_manuscript_file_facts(std::string_view rel, std::string_view text);

// The short description of a row of `section`: the Characters and Items sections fall back on
// the "## Description" section of the body.
std::optional<std::string> tree_entry_short_description(std::string_view section, const FrontmatterEntries& entries,
                                                        std::string_view body);

}  // namespace voz::project
