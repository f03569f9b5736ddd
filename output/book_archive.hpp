// Book archives: a whole book folder packed into one gzip-compressed GNU tar file
// (".vozododer-book"), optionally sealed with a passphrase, and read back as a preview or an
// import into the library, with progress events.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_table.hpp"
#include "records/requests/book_archive.hpp"
#include "records/results/book_archive.hpp"

namespace voz::output {

namespace fs = std::filesystem;

inline constexpr std::string_view kBookExportProgressEvent = "vozododer:book-export-progress";
inline constexpr std::string_view kBookImportProgressEvent = "vozododer:book-import-progress";
inline constexpr std::string_view kPassphraseRequiredText = "VOZODODER_ENCRYPTED_EXPORT_REQUIRES_PASSPHRASE";
inline constexpr std::string_view kUnableToDecryptText =
    "Unable to decrypt this export. The passphrase may be wrong, or the file may be damaged.";

// Limits on what an import accepts. Generous for any real book, they keep a damaged or hostile
// file from filling memory or the disk.
inline constexpr std::uint64_t kMaxArchiveFileBytes = 4ull << 30;  // the file read into memory
inline constexpr std::uint64_t kMaxArchiveEntries = 1'000'000;
inline constexpr std::uint64_t kMaxArchiveUnpackedBytes = 64ull << 30;
// One file: a Markdown file at most as large as the book's files are read
// (project::kMaxTextFileBytes), any other (a picture, an attachment) at most this.
inline constexpr std::uint64_t kMaxArchiveEntryBytes = 4ull << 30;

// One selected path of the book folder.
struct BookArchiveEntry {
  fs::path source;
  fs::path relative;
  std::uint64_t size = 0;
  bool is_dir = false;
  bool is_file = false;
};

// What an archive holds: its one top-level folder, its regular files and their bytes.
struct BookArchiveInspection {
  std::string root;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// The archive's top-level folder name for a book folder: the slug of the folder's name, or
// "vozododer-book".
std::string book_archive_root(const fs::path& book_folder);
// The trimmed operation id cut to 128 characters; none when blank.
std::optional<std::string> progress_operation_id(const std::optional<std::string>& id);

// The book folder's entries in walk order, without the application's working files.
Result<std::vector<BookArchiveEntry>> select_book_archive_entries(const fs::path& book_folder,
                                                                  const std::optional<fs::path>& skip);

// The gzip tar stream of the entries, in memory.
Result<std::string> build_book_archive_bytes_from_entries(const fs::path& book_folder,
                                                          const std::vector<BookArchiveEntry>& entries,
                                                          const core::AppHandle* app,
                                                          const std::optional<std::string>& operation_id,
                                                          std::uint64_t total_files, std::uint64_t total_bytes);

Result<records::ExportBookArchiveResult> export_book_archive_impl(const core::AppHandle* app,
                                                                  const records::ExportBookArchiveRequest& request);

inline constexpr std::size_t kMaxArchiveRootNameBytes = 255;

// Checks every entry path and that there is one top-level folder with a usable name; counts
// regular files. Stops at the first header whose size takes the total over the unpacked-size
// cap or over what `free_space` holds, before that entry is inflated. A .git at any depth is
// not counted (import leaves it out).
Result<BookArchiveInspection> inspect_book_archive_bytes(std::string_view archive,
                                                         std::uint64_t free_space = UINT64_MAX);
// Refuses a root folder name the file system cannot take (over 255 bytes, a line break or
// another control character), naming it.
Status check_book_archive_root_name(std::string_view root);

// Recovers what an interrupted import left in a destination folder: a book set aside by an
// overwrite whose replacement never landed goes back to its name (or the next free one), and
// staging and set-aside folders no running import holds are removed. What was found and done
// goes to the log of the book concerned and to standard error. Never fails.
void sweep_book_import_leftovers(const fs::path& parent);
// The first component of an entry path, or why the path is refused.
Result<std::string> validate_book_archive_entry_path(std::string_view path);
Result<fs::path> book_archive_import_destination(const fs::path& parent, std::string_view root,
                                                 const std::optional<std::string>& mode);

Result<records::PreviewBookArchiveImportResult> preview_book_archive_import_impl(
    const records::PreviewBookArchiveImportRequest& request);
Result<records::ImportBookArchiveResult> import_book_archive_impl(const core::AppHandle* app,
                                                                  const records::ImportBookArchiveRequest& request);

}  // namespace voz::output
