// File kinds of a project, the path classifiers and the one walk that lists every Markdown
// file of a project with its text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "project/frontmatter.hpp"
#include "records/result.hpp"

struct stat;

namespace voz::project {

// One Markdown file found by the walk (in memory only).
struct MarkdownFile {
  std::string relative_path;    // "/" separators, invalid UTF-8 replaced by U+FFFD
  std::string content;          // the whole file, valid UTF-8
  std::uint64_t modified_ms = 0;  // 0 when unknown or before 1970
  std::uint64_t size = 0;         // bytes, as the file system reports it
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

// The one walk of a folder tree. Entries whose name `skip` accepts are left out with everything
// below them; symbolic links are neither entered nor followed. `visit` sees every other entry,
// on the calling thread, in this order: a folder's entries in byte order of their names, then
// the contents of each of its subfolders in the same order. Folders deeper than `max_depth`
// levels are not listed (1 = only the root's own entries; negative = no limit). Folders are
// listed in parallel, but the first failure in visiting order (a folder that cannot be listed,
// an entry whose type cannot be read, or an error returned by `visit`) ends the walk with its
// text, as a walk one entry at a time would.
Status walk_files(const std::filesystem::path& root, int max_depth, bool (*skip)(std::string_view name),
                  const std::function<Status(const WalkEntry&)>& visit);

// "IO error for operation on <path>: <cause>", the walk's error text.
std::string walk_error_text(const std::filesystem::path& path, int errnum);

// Reads a whole file that must be UTF-8 text; `meta`, when given, receives the metadata of the
// opened file. Failures give the I/O error's text, or txt::kInvalidUtf8Text.
Result<std::string> read_utf8_text_file(const std::filesystem::path& path, struct stat* meta = nullptr);
// The same into `out`, reusing its storage (its content is unspecified after a failure).
Status read_utf8_text_file_into(const std::filesystem::path& path, std::string& out, struct stat* meta = nullptr);

// Every Markdown file below the root, links not followed, sorted by relative path in byte
// order. The files are read in parallel; the first failure in walk order (walk, read, invalid
// UTF-8) fails the whole call.
Result<std::vector<MarkdownFile>> find_markdown_files(const std::filesystem::path& root);

// ASCII letters lower-cased, nothing else changed.
std::string ascii_lower(std::string_view text);
// The extension of the last path component as the platform sees it ("" when none).
std::string path_extension(std::string_view path);

}  // namespace voz::project
