// Whole-file reads, atomic whole-file writes and appends: the file calls every subsystem uses.
//
// These functions know nothing of projects: they do not check where a path leads. Code that
// reads or writes inside a book folder uses the project-held forms in project/book_files.hpp, which
// run the inside-the-project guard first and then call these.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "records/result.hpp"

struct stat;

namespace voz::core {

namespace fs = std::filesystem;

// Text of an I/O failure in the form "No such file or directory (os error 2)".
std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& ec);

// The refusal of a path that names something other than a regular file or a folder (a pipe,
// a socket, a device).
inline constexpr std::string_view kNotRegularFileText = "Not a regular file";

// Reads the whole file as bytes. Only a regular file is read: the file is opened without
// blocking and its type is checked on the opened descriptor, so a pipe or a device never
// hangs the caller (a folder gives "Is a directory (os error 21)", anything else
// kNotRegularFileText). Links are followed.
Result<std::string> read_file(const fs::path& path);
// The same into `out`, reusing its storage (unspecified after a failure); `meta`, when given,
// receives the metadata of the opened file. Failures are the texts of read_file, and for a file
// larger than `max_bytes` (checked before anything is read, and again as it is read, in case
// it grows) file_too_large_text.
Status read_file_into(const fs::path& path, std::string& out, struct stat* meta = nullptr,
                      std::uint64_t max_bytes = UINT64_MAX);

// The refusal of a file larger than a reader takes: "This file is too large (200 MB; Vozododer
// reads text files of up to 16 MB)." Sizes are whole MB, rounded up.
std::string file_too_large_text(std::uint64_t size, std::uint64_t max_bytes);

// Replaces the whole file with `data` so that a crash leaves the old text or the new one,
// never a mix:
// - a symbolic link at `path` is written through: its final target is replaced, the link stays;
// - an existing target must be a regular file the process may write (checked as the kernel
//   would for an open for writing); otherwise the call fails with the OS error text, such as
//   "Permission denied (os error 13)", and nothing changes;
// - the text goes to a short-named temporary file in the target's folder (so long file names
//   work), is flushed, takes the target's permission bits (new files get `new_mode` reduced by
//   the umask) and owner where allowed, and is renamed over the target;
// - when the folder does not allow new files but the target exists and is writable, the file
//   is rewritten in place instead (not crash-safe, but the save is not lost);
// - every failure removes the temporary file and answers the OS error text, e.g.
//   "File too large (os error 27)" under a file-size limit (processes ignore SIGXFSZ, see
//   ignore_file_size_signal).
Status write_file_atomic(const fs::path& path, std::string_view data, unsigned new_mode = 0666);

// Appends `data` with one write to a regular file, creating it (0666 before the umask) when
// missing. Concurrent appenders of whole lines never interleave. A pipe or device is refused
// without blocking.
Status append_file(const fs::path& path, std::string_view data);

// 48 random bits for a temporary file's name (12 hex digits).
unsigned long long temporary_name_bits();

// A free name for a temporary file next to `target`: short (".voz-" and 12 hex digits and
// ".tmp"), hidden, so it fits every file system whatever the target's name is.
fs::path temporary_sibling_path(const fs::path& target);

// Creates a new temporary file beside `target` (named as temporary_sibling_path names them,
// `mode` reduced by the umask) and holds it locked, so that no sweep for temporaries a killed
// process left takes it while the descriptor stays open: every writer that renames or links
// a temporary file into place keeps the descriptor open until then. The first call of a
// process for a folder sweeps it, as write_file_atomic does. Answers the open descriptor and
// the name in `tmp`, or -1 with errno set.
int open_locked_temporary(const fs::path& target, fs::path& tmp, unsigned mode);

// Makes the process ignore SIGXFSZ, so that a write beyond the file-size limit fails with
// "File too large (os error 27)" instead of killing the process. Every executable calls it at
// start-up.
void ignore_file_size_signal();

// Tests only: called after the temporary file is written and before the rename; returning
// false makes the write fail there, as an interrupted save would.
extern std::function<bool(const fs::path& target)> g_before_rename_hook;

}  // namespace voz::core
