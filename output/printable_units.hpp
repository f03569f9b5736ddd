// The printable manuscript of a book in book order, its title and author, and the two parsers
// of an image size written into an image reference ("300x200", "50%", "3in").
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.hpp"

namespace voz::output {

struct BookPreviewUnit {
  std::string title;      // may be empty for a chapter
  std::string path;       // relative to the project, "/" separators
  std::string unit_type;  // "chapter", "scene", "act", ...
  std::string body;       // the text after the front matter
};

struct BookPreviewMetadata {
  std::string title;
  std::string author;  // empty when the book names none
};

struct ManuscriptImageSize {
  std::string spec;                   // the size text as written, trimmed
  std::string width;                  // "300px", "50%", "3in"
  std::optional<std::string> height;  // same form
};

// Every printable unit below manuscript/, books/ and scenes/ of the (normalised) project folder.
Result<std::vector<BookPreviewUnit>> gather_book_preview_units(const std::filesystem::path& project_root);
Result<BookPreviewMetadata> book_preview_metadata(const std::filesystem::path& project_root);

// The front matter `name`/`title`, else the leading "#"/"##" heading of the body.
std::optional<std::string> authored_markdown_title(std::string_view markdown);

std::optional<ManuscriptImageSize> parse_manuscript_image_size(std::string_view text);
std::optional<std::string> parse_manuscript_dimension(std::string_view text,
                                                      std::optional<std::string_view> default_unit = std::nullopt);

}  // namespace voz::output
