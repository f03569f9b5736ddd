// Chapter numbers counted through the whole book, and the titles chapters are shown with.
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

// "3: The Storm", "Chapter 3", "The Storm" or "Chapter".
std::string derived_chapter_display_title(std::string_view title, std::optional<std::uint64_t> number);

// The author's own part of a chapter title, without a generic "Chapter 3:" label.
std::string author_chapter_title(std::string_view title);

// The text after a leading "Chapter <digits>" label and its separators, or none.
std::optional<std::string> strip_generic_chapter_prefix(std::string_view title);

}  // namespace voz::project
