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

// Walks the tree below `root` depth first without following symbolic links (they are neither
// entered nor reported); `skip` prunes an entry with everything below it; `on_file` sees every
// regular file with its lstat data. The first failure (an unreadable folder, metadata, or an
// error from `on_file`) ends the walk with its text.
Status walk_files(const std::filesystem::path& root, const std::function<bool(const std::filesystem::path&)>& skip,
                  const std::function<Status(const std::filesystem::path&, const struct stat&)>& on_file);

// Every Markdown file below the root, links not followed, sorted by relative path in byte
// order. The first failure (walk, metadata, read, invalid UTF-8) fails the whole call.
Result<std::vector<MarkdownFile>> find_markdown_files(const std::filesystem::path& root);

// ASCII letters lower-cased, nothing else changed.
std::string ascii_lower(std::string_view text);
// The extension of the last path component as the platform sees it ("" when none).
std::string path_extension(std::string_view path);

}  // namespace voz::project
