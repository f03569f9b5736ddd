// The file work of the asset commands: files held inside the project, regular files only,
// and copies that appear whole under a free name or not at all.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/result.hpp"

namespace voz::codex {

namespace fs = std::filesystem;

// An open file descriptor, closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// Opens a regular file for reading (links followed), without blocking on a pipe or device;
// none when nothing usable is there (missing, a folder, a pipe, unreadable, a NUL in the path).
std::optional<UniqueFd> open_regular_file(const fs::path& path);

// Reads all of an open file.
Result<std::string> read_all(int fd);

// The text of a file of the project: none when it does not exist; an error when it leads out
// of the project, is not a regular file, cannot be read or is not UTF-8.
Result<std::optional<std::string>> read_text_inside_project(const fs::path& project_root, const fs::path& file);

// Replaces the file whole (temporary file and rename) after checking that it lies inside the
// project with its links resolved ("<label> must stay inside the project.").
Status write_file_inside_project(const fs::path& project_root, const fs::path& file, std::string_view data,
                                 std::string_view label);

// Creates a folder of the project with its missing parents; every part must lie inside the
// project with its links resolved, before and after ("<label> must stay inside the project.").
Status create_dir_inside_project(const fs::path& project_root, const fs::path& dir, std::string_view label);

// Copies the open file into `dir` under `file_name`, or the first free name that
// unique_file_destination_path gives after it. The bytes go to a short-named temporary file
// first and are then linked under the free name, which never replaces anything: a name taken
// meanwhile just moves on to the next one, and a failed copy leaves no partial file.
Result<fs::path> copy_into_free_name(int source_fd, const fs::path& dir, std::string_view file_name);

}  // namespace voz::codex
