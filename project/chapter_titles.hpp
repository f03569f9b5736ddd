// Chapter titles as the book shows them: the generic "Chapter 3" label, the author's own part
// of a title, and the numbered display title.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace voz::project {

// "3: The Storm", "Chapter 3", "The Storm" or "Chapter".
std::string derived_chapter_display_title(std::string_view title, std::optional<std::uint64_t> number);

// The author's own part of a chapter title, without a generic "Chapter 3:" label.
std::string author_chapter_title(std::string_view title);

// The text after a leading "Chapter <digits>" label and its separators, or none.
std::optional<std::string> strip_generic_chapter_prefix(std::string_view title);

}  // namespace voz::project
