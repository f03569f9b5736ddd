// The book's counted chapters in reading order: what chapter numbering and search start from.
//
// A chapter counts when it lies in the manuscript (and is no beat sheet, chapter notes or
// compilation), is readable UTF-8 text, its unit type is "chapter" and it is included in the
// manuscript. Its place in the order is its order key (the frontmatter's order, else the number
// in its path), then its path in natural order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.hpp"

namespace voz::project {

// The order key of a chapter without one.
inline constexpr std::int64_t kNoOrderKey = std::numeric_limits<std::int64_t>::max();

struct CountedChapter {
  std::string relative_path;   // "/" separators, invalid UTF-8 replaced by U+FFFD (for display)
  std::string path;            // the file itself, with its names' own bytes
  std::int64_t key = kNoOrderKey;
};

// The counted chapters of the (canonical) project folder in reading order. A file that cannot
// be read or decoded is no chapter; a folder below the root that cannot be listed is passed
// over. Fails only when the root cannot be listed.
Result<std::vector<CountedChapter>> counted_chapters(const std::filesystem::path& project_root);

// The number of the counted chapter shown at `relative_path` ("/" separators) in that order,
// none when no counted chapter is there.
Result<std::optional<std::uint64_t>> chapter_number(const std::filesystem::path& project_root,
                                                    std::string_view relative_path);

}  // namespace voz::project
