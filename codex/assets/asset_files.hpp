// The file work of the asset commands: files held inside the project, regular files only,
// and copies that appear whole under a free name or not at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/unique_fd.hpp"
#include "records/result.hpp"

namespace voz::codex {

namespace fs = std::filesystem;

// Opens a regular file for reading (links followed), without blocking on a pipe or device;
// none when nothing usable is there (missing, a folder, a pipe, unreadable, a NUL in the path).
std::optional<core::UniqueFd> open_regular_file(const fs::path& path);

// Reads all of an open file.
Result<std::string> read_all(int fd);

// The largest reference image an AI request sends (each one travels whole in the request).
inline constexpr std::uint64_t kMaxReferenceImageBytes = std::uint64_t{50} << 20;

// All of a regular file of at most `max_bytes` bytes: the I/O error's text, or "The file is
// larger than <n> MB." before anything is read.
Result<std::string> read_regular_file_capped(const fs::path& path, std::uint64_t max_bytes);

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

// The image's folder joined with its stem + ".prompt.md" (stem "generated-image" when the
// path has none or it is not UTF-8).
fs::path generated_image_sidecar_path(const fs::path& image_path);

// A generated image and the prompt sidecar that goes with it.
struct ImageWithSidecar {
  fs::path image;
  fs::path sidecar;
};

// Writes the bytes into `dir` as a new image named `file_name`, or the first of "<stem>-2.<ext>",
// "<stem>-3.<ext>", ... whose image name and sidecar name are both free. Both are created
// exclusively: the sidecar as an empty placeholder (replaced whole later by its writer), then
// the complete image linked in from a temporary file. A name taken meanwhile, by either file,
// moves on to the next name, so runs at the same time never overwrite one another; a failure
// leaves neither file behind.
Result<ImageWithSidecar> create_image_with_sidecar_placeholder(const fs::path& dir, std::string_view file_name,
                                                               std::string_view bytes);

}  // namespace voz::codex
