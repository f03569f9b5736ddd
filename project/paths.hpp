// Project folders and project-relative paths: home and library locations, the project path
// normalisation every command starts with, the inside-the-project guard and the hidden
// metadata folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/result.hpp"

namespace voz::project {

namespace fs = std::filesystem;

// Fixed names inside a project folder.
inline constexpr std::string_view kMetadataDirName = ".vozododer";
inline constexpr std::string_view kRepairBackupsDir = ".vozododer/snapshots";
inline constexpr std::string_view kTrashDir = ".vozododer/trash";
inline constexpr std::string_view kLogsDir = ".vozododer/logs";
inline constexpr std::string_view kResearchAttachmentsDir = "research/attachments";
inline constexpr std::string_view kSettingsFile = ".vozododer/settings.json";
inline constexpr std::string_view kShelfFile = ".vozododer/shelf.json";
inline constexpr std::string_view kManifestFileName = "vozododer.project.json";
inline constexpr std::string_view kBookFileName = "book.md";
inline constexpr std::string_view kSeriesFileName = "series.md";
inline constexpr std::string_view kStoryOrderFileName = "story.yml";

// "~" and a leading "~/" expanded to the home folder; anything else unchanged.
fs::path expand_tilde(std::string_view path);
// Tilde expanded and made absolute against the working folder; nothing else tested. A path
// holding a NUL character is refused ("Project path must not contain a NUL character."): the
// OS calls would cut it there.
Result<fs::path> resolve_project_path(std::string_view path);
// Resolved as above, must be an existing folder ("Project path is not a directory: "),
// then canonicalised.
Result<fs::path> normalize_project_path(std::string_view project_path);
// The nearest folder at or above the normalised path that holds a regular file book.md
// ("Not a book project: " plus the path as sent).
Result<fs::path> normalize_book_project_path(std::string_view project_path);
// The user's Documents folder as XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs names it
// (the file xdg-user-dir reads); none when it names none or the home folder itself.
std::optional<fs::path> xdg_documents_dir(const fs::path& home);
// <Documents>/Vozododer (<home>/Documents when no XDG Documents folder is set) and its
// .vozododer/wastebasket ("Could not locate the home folder.").
Result<fs::path> default_books_parent_path();
Result<fs::path> default_wastebasket_path();

// The lexical guard: fails with "<label> must not contain a NUL character." for a path holding
// one (the OS calls would cut it there, so "x.json\0.md" would pass as Markdown and name
// x.json), and with "<label> must stay inside the project." for an absolute path or one with a
// ".." component; otherwise the path unchanged.
Result<std::string> safe_relative_path(std::string_view relative_path, std::string_view label);

// The stored form of a project-relative path: every backslash turned into "/", invalid
// UTF-8 replaced by U+FFFD.
std::string relative_path_text(std::string_view relative_path);

// The one guard for every path that comes from the interface: backslashes become "/", the
// lexical guard runs under `label`, the path is joined onto the (canonical) project folder
// and, after resolving every symbolic link that exists along it, must still lie inside the
// project, else "<label> must stay inside the project.". Returns the joined path in its
// lexically normal form ("." components, doubled and trailing separators dropped; links not
// replaced), so callers see the file the interface named. The name's bytes are kept as sent.
Result<fs::path> project_file_path(const fs::path& project_root, std::string_view relative_path,
                                   std::string_view label);
// The same guard for a path the back end built itself (a fixed name joined onto the project, a
// walk entry, a file next to another): it must hold no NUL, lie lexically below the root and,
// with its links resolved, still inside. The refusal names the file: "<path relative to the
// project> must stay inside the project.".
Status check_inside_project(const fs::path& project_root, const fs::path& path);
// True when `path`, with existing symbolic links resolved, lies at or below `root`.
bool resolves_inside(const fs::path& root, const fs::path& path);
// `path` relative to `root` as text ("/" separators, invalid UTF-8 replaced by U+FFFD); the
// whole path as text when it does not lie below the root.
std::string relative_text_below(const fs::path& root, const fs::path& path);

// A path as UTF-8 text, invalid sequences replaced by U+FFFD.
std::string path_text(const fs::path& path);

// Creates <project>/.vozododer with missing parents; answers its path. A metadata folder
// that leads out of the project (a link) is refused (check_inside_project).
Result<fs::path> ensure_vozododer_metadata_dir(const fs::path& project_root);
// Creates .vozododer, .vozododer/snapshots, .vozododer/trash, .vozododer/logs and
// research/attachments in that order; stops at the first failure. Each is held inside the
// project as above.
Status ensure_project_metadata_folders(const fs::path& project_root);
// create_dir_all for a folder of the project, after check_inside_project.
Status create_project_dir_all(const fs::path& project_root, const fs::path& dir);
// Creates a folder with its missing parents (0777 before the umask); an existing folder is fine.
Status create_dir_all(const fs::path& dir);

// "a/b/c.md" gives "a/b"; a single segment gives none.
std::optional<std::string> parent_path(std::string_view relative_path);
// The path equals `folder`, begins with "folder/" or contains "/folder/".
bool is_in_path(std::string_view relative_path, std::string_view folder);
// The file part of a Markdown image reference ("<a b.png|300>" gives "a b.png").
std::string clean_asset_ref(std::string_view ref);
// http://, https://, data:, blob: or asset: in any ASCII case.
bool is_remote_asset_ref(std::string_view ref);

}  // namespace voz::project
