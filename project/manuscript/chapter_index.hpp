// The book's counted chapters in reading order: what chapter numbering and search start from.
//
// A chapter counts when it lies in the manuscript (and is no beat sheet, chapter notes or
// compilation), is readable UTF-8 text, its unit type is "chapter" and it is included in the
// manuscript. Its place in the order is its order key (the frontmatter's order, else the number
// in its path), then its path in natural order.
//
// Deciding that needs every manuscript file's text, which in a book of thousands of chapters
// costs far more than the one document a command is about. So what was decided for each file is
// kept in a per-user cache ($XDG_CACHE_HOME/com.tovrel.vozododer/chapters/), together with the
// file's size, modification and change times and inode number, and so is each folder's listing
// with the folder's own. A later call asks each folder for its metadata and lists again only a
// folder that differs (an entry added, removed or renamed changes it), then asks each file for
// its metadata (a file rewritten in place changes only its own); only a file whose metadata
// differs (or that changed too recently to be trusted) is read again. The cache is only ever a
// shortcut: a missing, damaged or unwritable cache gives the same answer, read from the files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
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
// none when no counted chapter is there. The same walk as counted_chapters without building the
// list.
Result<std::optional<std::uint64_t>> chapter_number(const std::filesystem::path& project_root,
                                                    std::string_view relative_path);

// chapter_number begun ahead of need. A save starts it, on a thread of its own, before it
// writes, so the book's files are checked while the new text is being made durable; the saved
// file is then numbered from the text it now holds, whatever the walk saw of it before. A read
// starts it before it reads the document: the files the cache holds are being checked
// meanwhile, and the document is numbered as the walk finds it, exactly as chapter_number does.
class ChapterNumbering {
 public:
  enum class For { Save, Read };
  explicit ChapterNumbering(std::filesystem::path project_root, For use = For::Save);
  ChapterNumbering(const ChapterNumbering&) = delete;
  ChapterNumbering& operator=(const ChapterNumbering&) = delete;
  ~ChapterNumbering();

  // chapter_number of `relative_path` ("/" separators, as the file is named), the file there
  // now holding `text` (for a read, the text is not looked at). Call once.
  Result<std::optional<std::uint64_t>> number(std::string_view relative_path, std::string_view text);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The cache file of a project folder; none when no cache folder can be found (HOME unset).
std::optional<std::filesystem::path> chapter_cache_file(const std::filesystem::path& project_root);

}  // namespace voz::project
