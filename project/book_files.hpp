// File kinds of a project, the path classifiers, the one walk that lists every Markdown
// file of a project with its text, and the reads and writes of project files held inside the
// project.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_log.hpp"
#include "project/frontmatter.hpp"
#include "records/result.hpp"

struct stat;

namespace voz::project {

// One Markdown file found by the walk (in memory only).
struct MarkdownFile {
  std::string relative_path;      // "/" separators, invalid UTF-8 replaced by U+FFFD (for display)
  std::string content;            // the whole file, valid UTF-8
  std::uint64_t modified_ms = 0;  // 0 when unknown or before 1970
  std::uint64_t size = 0;         // bytes, as the file system reports it
  std::filesystem::path path;     // the file itself, with its names' own bytes (for file calls)
};

bool is_markdown(std::string_view path);
bool is_manuscript_path(std::string_view path);
bool is_notes_path(std::string_view path);
bool is_beat_sheet_path(std::string_view path);
bool is_chapter_notes_path(std::string_view path);
bool is_chapter_note_collection_path(std::string_view path);
bool is_book_preview_excluded_manuscript_file(std::string_view path);
bool is_manifest_excluded_markdown(std::string_view path);
bool is_note_tree_markdown(std::string_view path, const FrontmatterEntries& entries);

// "scratch" unless the trimmed text is one of the eight note types.
std::string normalize_note_type(std::string_view text);
// The kind the project index records for a Markdown file.
std::string infer_file_kind(std::string_view path);

// Hidden entries and node_modules are left out (the root never is).
bool should_skip_walk_entry(const std::filesystem::path& entry, const std::filesystem::path& root);
// .git, node_modules and hidden entries other than .vozododer are left out.
bool should_skip_path_reference_walk_entry(const std::filesystem::path& entry, const std::filesystem::path& root);
// The same two rules for the name of an entry below the walk's root.
bool skip_walk_entry_name(std::string_view name);
bool skip_path_reference_walk_entry_name(std::string_view name);

// What the walk met: symbolic links (never followed) and other special files are `Other`.
enum class WalkEntryKind { Folder, File, Other };

struct WalkEntry {
  std::string_view path;      // the root joined with the relative path, as the platform joins paths
  std::string_view relative;  // below the root, "/" separators, the names' own bytes
  std::string_view name;      // the last component
  WalkEntryKind kind;
  int depth;  // 1 for the root's own entries
};

// What a walk does with a folder below its root that cannot be listed, or an entry whose type
// cannot be read: end the walk with the error, or pass over it (and what lies below it).
enum class WalkFailures { Stop, PassOver };

// The one walk of a folder tree. Entries whose name `skip` accepts are left out with everything
// below them; symbolic links are neither entered nor followed, so every entry the walk meets
// lies inside the root. `visit` sees every other entry, on the calling thread, in this order: a
// folder's entries in byte order of their names, then the contents of each of its subfolders in
// the same order. Folders deeper than `max_depth` levels are not listed (1 = only the root's own
// entries; negative = no limit). Folders are listed in parallel, but the first failure in
// visiting order (a folder that cannot be listed, an entry whose type cannot be read, or an
// error returned by `visit`) ends the walk with its text, as a walk one entry at a time would;
// with WalkFailures::PassOver only a root that cannot be listed or an error of `visit` does.
Status walk_files(const std::filesystem::path& root, int max_depth, bool (*skip)(std::string_view name),
                  const std::function<Status(const WalkEntry&)>& visit, WalkFailures failures = WalkFailures::Stop);

// "IO error for operation on <path>: <cause>", the walk's error text.
std::string walk_error_text(const std::filesystem::path& path, int errnum);

// The largest text file of a book that is read: no chapter, note or settings file an author
// writes comes near it (a long novel is a few MB), while a larger one would stall every listing
// and the editor. A larger file is refused with core::file_too_large_text, unread.
inline constexpr std::uint64_t kMaxTextFileBytes = std::uint64_t{16} << 20;

// Reads a whole regular file that must be UTF-8 text of at most kMaxTextFileBytes
// (core::read_file: a pipe or device is refused without blocking); `meta`, when given, receives
// the metadata of the opened file. Failures give the I/O error's text, core::file_too_large_text
// or txt::kInvalidUtf8Text. No check of where the path leads: inside a project use
// read_project_text.
Result<std::string> read_utf8_text_file(const std::filesystem::path& path, struct stat* meta = nullptr);
// The same into `out`, reusing its storage (its content is unspecified after a failure).
Status read_utf8_text_file_into(const std::filesystem::path& path, std::string& out, struct stat* meta = nullptr);

// ---- Files of a project, held inside it ----------------------------------------------------
//
// Every read or write of a file inside a book folder goes through these (or, for a path sent by
// the interface, through project_file_path first). `file` is the full path: the canonical
// project folder joined with the relative path, with the names' own bytes (a walk's
// MarkdownFile::path, a fixed name such as root / "story.yml", or project_file_path's answer).
// Each call first runs check_inside_project (no NUL, no link out of the project), so a link
// that leads out of the project is refused whoever built the path.

// The file's text. Only a regular file is read (never blocking on a pipe or device); its
// content must be UTF-8. Failures name the file: "Could not read <relative path>: <cause>",
// e.g. "Could not read story.yml: stream did not contain valid UTF-8".
Result<std::string> read_project_text(const std::filesystem::path& project_root, const std::filesystem::path& file);
// The same, but a missing file (nothing at the path, or a link to nothing) gives none. Any
// other failure is an error, so a file that exists but cannot be read is never mistaken for a
// missing one and replaced by a default.
Result<std::optional<std::string>> read_project_text_if_exists(const std::filesystem::path& project_root,
                                                               const std::filesystem::path& file);
// Replaces (or creates) the file with core::write_file_atomic: a link inside the project is
// written through to its target, a file the user may not write is refused with the OS text
// ("Permission denied (os error 13)"), a temporary file with a short name and a rename.
// Failures are the OS error texts.
Status write_project_file(const std::filesystem::path& project_root, const std::filesystem::path& file,
                          std::string_view data, unsigned new_mode = 0666);
// Appends with one write (core::append_file), after the same check.
Status append_project_file(const std::filesystem::path& project_root, const std::filesystem::path& file,
                           std::string_view data);
// Where core::append_app_log_event writes the book's application log, .vozododer/logs/app.jsonl:
// its folder is made and the line appended inside the project, as every other project file.
core::AppLogWriter book_app_log(const std::filesystem::path& project_root);

// A Markdown file that is there but cannot be taken as text: larger than kMaxTextFileBytes, not
// UTF-8, or unreadable. It stays visible (named, with the reason) wherever files are listed.
struct UnreadableMarkdownFile {
  std::string relative_path;   // as MarkdownFile::relative_path
  std::string reason;          // the read's failure text
  std::filesystem::path path;  // the file itself
};

// Why the Markdown file cannot be taken as text, or none when it can (it is read, up to
// kMaxTextFileBytes, unless its size alone refuses it).
std::optional<std::string> unreadable_markdown_reason(const std::filesystem::path& file);

// Every Markdown file below the root, links not followed, sorted by relative path in byte
// order, and those that cannot be taken as text (in `unreadable`, sorted the same way). The
// files are read in parallel; none larger than kMaxTextFileBytes is read. A folder below the root
// that cannot be listed is passed over: one damaged file or folder never stops the work on the
// others. Only a root that cannot be listed fails the call.
struct MarkdownFiles {
  std::vector<MarkdownFile> files;
  std::vector<UnreadableMarkdownFile> unreadable;
};
Result<MarkdownFiles> scan_markdown_files(const std::filesystem::path& root);
// The files of scan_markdown_files that can be read (a command that needs one of the others
// reads it and names it in its error).
Result<std::vector<MarkdownFile>> find_markdown_files(const std::filesystem::path& root);

// The extension of the last path component as the platform sees it ("" when none).
std::string path_extension(std::string_view path);

}  // namespace voz::project
