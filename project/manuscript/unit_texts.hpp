// The book's manuscript files as one ordered list of units, for character chat and the
// advisor's lookups.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/result.hpp"

namespace voz::project {

struct CharacterChatBoundaryUnit {
  std::optional<std::int64_t> order_index;
  std::string relative_path;
  std::string title;
  std::string markdown;  // the whole file, frontmatter included
};

// Every manuscript file except planning documents and the character/location compilations,
// in reading order. The folder is used as given (callers pass a normalised one).
Result<std::vector<CharacterChatBoundaryUnit>> manuscript_boundary_units(const std::filesystem::path& project_root);

// The title when it has a character that is not white space; otherwise the relative path.
std::string selected_unit_label(const CharacterChatBoundaryUnit& unit);

}  // namespace voz::project
