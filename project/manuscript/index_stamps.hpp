// Stamps, for the manuscript index: what it compares to tell that a file or folder is unchanged,
// when what was seen by them may be trusted, the relative paths it keeps, and reading a file of
// an open folder without following links.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace voz::project {

// What the index compares to tell that a file or folder is unchanged.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  std::uint64_t ino = 0;
  bool operator==(const FileStamp&) const = default;
};

}  // namespace voz::project

namespace voz::project::index_detail {

FileStamp stamp_of(const struct stat& st);
std::int64_t now_ns();

// Whether what was seen by stamps of a file or folder with this stamp, looked at from `now` on,
// can be trusted while the stamp stays: another change within the same time stamp would not show.
bool settled(const FileStamp& s, std::int64_t now);

// The walk's own rule plus chapter-note collections: nothing below a folder named "notes" or
// "<name>.notes" is a manuscript file, so such folders are not listed at all (in a book with
// notes beside every chapter they are most of its folders).
bool skip_folder(std::string_view name);

// Relative paths with "/" separators, the project folder being "".
std::string join(std::string_view folder, std::string_view name);
std::string_view parent_of(std::string_view rel);
std::string_view name_of(std::string_view rel);
// Whether `rel` is `folder` or lies below it.
bool within(std::string_view rel, std::string_view folder);

// Reads a regular file of an open folder, never through a link; false when it cannot be read.
bool read_at(int dir, const char* name, std::string& out, struct stat& st);

}  // namespace voz::project::index_detail
