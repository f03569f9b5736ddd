// What the manuscript files of a book decide, kept in memory while the process lives.
//
// Chapter numbers, search and the Manuscript tree all start from the same facts about every
// manuscript file: its unit type, whether it counts as a chapter, its place in the reading
// order and what its row in the tree shows. Reading every file for them on every call costs a
// book of thousands of chapters far more than the one document a call is about, so the facts
// are kept per book, each with the stamp of the file it came from (size, modification and
// change times, inode number), and so is each folder's listing with the folder's own stamp.
//
// Every call looks at the book again: each folder is asked for its stamp and listed again when
// it differs (an entry added, removed or renamed changes it), each file is asked for its stamp
// (a rewrite in place changes at least its change time) and read again when it differs. A file
// or folder that changed within the last moments may change again within the same time stamp,
// so what was seen of it is not trusted and it is looked at afresh the next time. Links are
// never followed below the project folder. A process that makes one call simply walks the book.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/result.hpp"

namespace voz::project {

// The order key of a chapter without one.
inline constexpr std::int64_t kNoOrderKey = std::numeric_limits<std::int64_t>::max();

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

// What the index compares to tell that a file or folder is unchanged.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  std::uint64_t ino = 0;
  bool operator==(const FileStamp&) const = default;
};

struct CountedChapter {
  std::string relative_path;  // "/" separators, invalid UTF-8 replaced by U+FFFD (for display)
  std::string path;           // the file itself, with its names' own bytes
  std::int64_t key = kNoOrderKey;
};

// The counted chapters of a book in reading order, and the number of each.
struct ChapterOrder {
  std::vector<CountedChapter> chapters;
  std::unordered_map<std::string, std::uint64_t> numbers;  // by relative path
};

// One look at a book: its folders that may hold manuscript files, and those files.
struct ManuscriptIndexView {
  struct File {
    std::string name;  // the name's own bytes
    FileStamp stamp;
    bool trusted = false;
    std::shared_ptr<const ManuscriptFileFacts> facts;  // none when it cannot be read or decoded
  };
  struct Folder {
    std::string relative;  // below the project folder, "/" separators, the names' own bytes
    FileStamp stamp;
    bool trusted = false;
    std::vector<std::string> subfolder_names;  // in byte order
    std::vector<std::size_t> subfolders;       // their places in `folders`, in the same order
    std::vector<File> files;                   // manuscript Markdown files, in byte order
  };
  std::string root;             // the canonical project folder
  std::vector<Folder> folders;  // the project folder first, every folder after its parent
  std::shared_ptr<const ChapterOrder> order;  // kept from the look before while nothing changed
  std::size_t files_read = 0;  // files this look had to read (the others' facts were kept)

  // The number of the counted chapter shown at `relative_path`, none when none is there.
  std::optional<std::uint64_t> chapter_number(std::string_view relative_path) const;
  // The folder at `relative` (names' own bytes), none when the look has none there.
  std::optional<std::size_t> folder_at(std::string_view relative) const;

  std::unordered_map<std::string, std::size_t> by_relative;  // folder place by relative path
};

// The book at the canonical project folder as it is now. Fails only when the project folder
// cannot be listed; a folder below it that cannot be listed is passed over, a file that cannot
// be read or decoded has no facts (it is no chapter and has no row).
Result<std::shared_ptr<const ManuscriptIndexView>> manuscript_index(const std::filesystem::path& project_root);

// The counted chapters of the (canonical) project folder in reading order.
Result<std::vector<CountedChapter>> counted_chapters(const std::filesystem::path& project_root);

// The number of the counted chapter shown at `relative_path` ("/" separators), none when no
// counted chapter is there.
Result<std::optional<std::uint64_t>> chapter_number(const std::filesystem::path& project_root,
                                                    std::string_view relative_path);

// How long a file or folder must have stayed unchanged before what was seen of it is trusted
// (2 s; tests of the index shorten it).
void set_manuscript_index_settle_time(std::int64_t nanos);

}  // namespace voz::project
