// What the manuscript files of a book decide, kept in memory while the process lives.
//
// Chapter numbers, search and the Manuscript tree all start from the same facts about every
// manuscript file: its unit type, whether it counts as a chapter, its place in the reading
// order and what its row in the tree shows. Reading every file for them on every call costs a
// book of thousands of chapters far more than the one document a call is about, so the facts
// are kept per book, with each folder's listing.
//
// A long-lived process (the application, the test host, the runner's serve mode) asks the
// kernel to tell it of every change: each folder of the book and each manuscript file is
// watched, and a call reads the changes told since the last one and looks again only at what
// they name, so a call costs what changed, not the size of the book. The first call on a book
// waits only for its files to be read (it is answered as by stamps, below); the watches are set
// beside the calls that follow, and once they are, every stamp is checked again, so that what
// changed before its watch was set is seen too. Where watching cannot serve a book (a watch that cannot be added, a
// file system whose changes may come from elsewhere, a queue of changes that overflowed), the book is looked at by
// stamps instead: every call asks each folder and file for its stamp (size, modification and change times, inode
// number) and lists or reads again what differs; what changed within the last moments may change again within the same
// stamp, so it is looked at afresh the next time. A process that makes one call simply walks the book.
//
// Links are never followed below the project folder, and folders named notes or *.notes are
// never looked into.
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

#include "project/manuscript/file_facts.hpp"
#include "project/manuscript/index_stamps.hpp"
#include "records/result.hpp"

struct stat;

namespace voz::project {

// The order key of a chapter without one.
inline constexpr std::int64_t kNoOrderKey = std::numeric_limits<std::int64_t>::max();

// The stamp of a file or folder as the kernel reports it.
FileStamp file_stamp(const struct stat& st);

// Whether what was read of a file or folder with this stamp may be trusted while its stamp
// stays: it has stayed unchanged for the settle time (below), so another change would show in
// its stamp.
bool file_stamp_settled(const FileStamp& stamp);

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
    bool trusted = false;                              // what was seen holds while the stamp does
    std::shared_ptr<const ManuscriptFileFacts> facts;  // none when it cannot be read or decoded
  };
  struct Folder {
    std::string relative;  // below the project folder, "/" separators, the names' own bytes
    FileStamp stamp;
    bool trusted = false;
    std::vector<std::string> subfolder_names;  // in byte order
    std::vector<File> files;                   // manuscript Markdown files, in byte order
  };
  std::string root;  // the canonical project folder
  // every folder looked into, in byte order of `relative` (the project folder, "", first); a
  // folder that could not be listed is here without entries
  std::vector<std::shared_ptr<const Folder>> folders;
  std::shared_ptr<const ChapterOrder> order;
  // Changes whenever what the look says of the book changes, and only then; never the same for
  // two looks that say different things, whatever their books.
  std::uint64_t generation = 0;
  std::size_t files_read = 0;  // files read for this look (the others' facts were kept)

  // The number of the counted chapter shown at `relative_path`, none when none is there.
  std::optional<std::uint64_t> chapter_number(std::string_view relative_path) const;
  // The folder at `relative` (names' own bytes), none when the look has none there.
  const Folder* folder(std::string_view relative) const;
};

// The book at the canonical project folder as it is now. Fails only when the project folder
// cannot be listed; a folder below it that cannot be listed is passed over, a file that cannot
// be read or decoded has no facts (it is no chapter and has no row).
Result<std::shared_ptr<const ManuscriptIndexView>> manuscript_index(const std::filesystem::path& project_root);

// The number of the counted chapter shown at `relative_path` ("/" separators), none when no
// counted chapter is there.
Result<std::optional<std::uint64_t>> chapter_number(const std::filesystem::path& project_root,
                                                    std::string_view relative_path);

// Whether this process keeps its books current from the kernel's change notices (long-lived
// processes turn it on at start; books already known keep the way they were looked at).
void watch_manuscript_books(bool on);
bool manuscript_books_watched();

// How the index looks at a book now: by change notices, or by stamps (the process does not
// watch, or watching could not serve the book). None for a book it does not hold. Waits while
// the book's watches are being set.
enum class ManuscriptIndexWay { Watching, Stamps };
std::optional<ManuscriptIndexWay> manuscript_index_way(const std::filesystem::path& project_root);

// How many watches one book may hold before it is looked at by stamps instead (100,000; tests
// lower it).
void set_manuscript_index_watch_limit(std::size_t watches);

// How long a file or folder must have stayed unchanged before what was seen of it by stamps is
// trusted (2 s; tests of the index shorten it).
void set_manuscript_index_settle_time(std::int64_t nanos);

}  // namespace voz::project
