// Chapter numbers counted through the whole book, and the titles documents are shown with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/result.hpp"

namespace voz::project {

// Position (from 1) of the chapter among the book's included chapters in reading order;
// none when the path is not such a chapter. Fails only when the project walk fails.
Result<std::optional<std::uint64_t>> derived_chapter_number_for_path(const std::filesystem::path& project_root,
                                                                     std::string_view relative_path);

// The title a document is shown with (chapters get their numbered display title).
Result<std::string> markdown_document_display_title(const std::filesystem::path& project_root,
                                                    std::string_view relative_path, std::string_view text);

}  // namespace voz::project
