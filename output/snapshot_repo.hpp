// The book's snapshot repository: an ordinary git repository whose working folder is the book
// folder. Opening or creating it (and marking a created one as the application's), the
// fallback commit identity, the managed block of ignore lines in .gitignore and the filter
// that keeps the application's own working files out of snapshots. All repository work goes
// through libgit2; no git program is run and no network transport is used.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.hpp"

struct git_repository;

namespace voz::output {

namespace fs = std::filesystem;

// The repository-configuration key set to true on repositories the application created.
inline constexpr std::string_view kSnapshotManagedKey = "vozododer.snapshots.managed";
// The identity written when the repository has none, and used to sign commits then.
inline constexpr std::string_view kSnapshotFallbackName = "Vozododer";
inline constexpr std::string_view kSnapshotFallbackEmail = "snapshots@vozododer.invalid";

inline constexpr std::string_view kSnapshotIgnoreStart = "# Vozododer snapshot ignores";
inline constexpr std::string_view kSnapshotIgnoreEnd = "# End Vozododer snapshot ignores";
// The managed block of ignore lines, as .gitignore holds it.
inline constexpr std::string_view kSnapshotIgnoreBlock =
    "# Vozododer snapshot ignores\n"
    ".DS_Store\n"
    ".obsidian/workspace.json\n"
    ".obsidian/workspace-mobile.json\n"
    ".obsidian/cache/\n"
    ".obsidian/plugins/*/data.json\n"
    ".trash/\n"
    ".vozododer/build/\n"
    ".vozododer/logs/\n"
    ".vozododer/project.lock\n"
    ".vozododer/snapshots/\n"
    ".vozododer/wastebasket/\n"
    ".vozododer/*.sqlite\n"
    ".vozododer/*.sqlite-shm\n"
    ".vozododer/*.sqlite-wal\n"
    ".vozododer/**/*.sqlite\n"
    ".vozododer/**/*.sqlite-shm\n"
    ".vozododer/**/*.sqlite-wal\n"
    "# End Vozododer snapshot ignores\n";

// An open repository; closed when the last handle goes.
struct GitRepoDeleter {
  void operator()(git_repository* repo) const;
};
using GitRepo = std::unique_ptr<git_repository, GitRepoDeleter>;

// Makes sure libgit2 is initialised (once per process; safe from any thread).
void ensure_libgit2();

// The last libgit2 failure as text: its message, then "; class=<Name> (<n>)" and, unless the
// code is the generic one, "; code=<Name> (<n>)".
std::string git_error_text(int code);

// A path libgit2 reported, as text: none gives "", invalid UTF-8 becomes U+FFFD, every
// backslash becomes "/".
std::string git_path_to_string(const char* path);

// True for the application's working files that snapshots leave out: the build, logs,
// snapshots and wastebasket folders of .vozododer (and everything below them) and SQLite files
// (with their -shm and -wal companions) at any depth below .vozododer.
bool book_snapshot_path_is_excluded(std::string_view relative_path);

// True for a file or folder name git will not keep in a snapshot: ".git" in any letter case,
// and the names other systems take for it (".git" followed by dots or spaces or by ":" or "\\"
// and anything, and the short name "git~1").
bool git_refuses_name(std::string_view name);
// True when one of the "/"-separated components of the path is such a name.
bool git_refuses_path(std::string_view relative_path);
// The book's files and folders that snapshots leave out because git refuses their names,
// sorted; ignored and excluded paths and the repository's own .git folder are not listed.
std::vector<std::string> book_snapshot_unstorable_paths(git_repository* repo, const fs::path& book_folder);

// The book's folders that hold a .git of their own (a file or a folder), below the book folder
// itself, sorted, "/"-separated; ignored and excluded folders are not listed. Git takes such a
// folder for another repository: it neither looks into it nor stages it.
std::vector<std::string> book_snapshot_nested_repository_folders(git_repository* repo, const fs::path& book_folder);
// The files (and links) below `folder` (relative to the book) that a snapshot holds: names git
// refuses, ignored and excluded paths left out. Sorted.
std::vector<std::string> book_snapshot_files_below(git_repository* repo, const fs::path& book_folder,
                                                   std::string_view folder);

// Writes the managed ignore block into <book>/.gitignore, replacing an earlier block and
// keeping every other line as the user wrote it. A file that is not UTF-8 text is merged byte
// for byte; one that cannot be read is left alone and the read error returned.
Status ensure_book_snapshot_gitignore(const fs::path& book_folder);

// The start of the refusal of a repository that is not a .git folder inside the book working
// on the book folder itself; a reason follows.
inline constexpr std::string_view kSnapshotRepoRefusedText = "Vozododer will not use this book's snapshot history: ";

// The repository in the folder <book>/.git, without searching parent folders; none when
// <book>/.git does not exist. A .git that is a file or a link, a bare repository, one whose
// working folder is not the book (core.worktree) or whose data lies elsewhere is refused with
// kSnapshotRepoRefusedText and the reason, before anything is read or written. Other failures:
// "Could not open this book's snapshot history: " and the libgit2 text.
Result<std::optional<GitRepo>> open_book_snapshot_repo(const fs::path& book_folder);

// The existing repository unchanged, or a new non-bare one created in the book folder and
// marked as managed ("Could not create snapshot history: " and the libgit2 text). A new one is
// made whole in a temporary folder and moved into the book in one step, so the book never holds
// half of one (nor the probe files git leaves while it makes one).
Result<GitRepo> open_or_init_book_snapshot_repo(const fs::path& book_folder);

// ---- Work a snapshot command stopped part-way left ------------------------------------------
//
// Every snapshot command does its git work holding the project lock (project/lock.hpp), so a
// caller that holds it knows no snapshot command of this application is at work in the book:
// whatever such a command leaves (git's lock files, a half-made repository, a restore's copies)
// is stale, unless another program, such as the git command line, is working in the repository.

// Where the snapshot commands keep their temporary folders, relative to the book: a repository
// being made, and the files a restore writes before they are moved into place. Their names
// begin with these prefixes and go on with a random id.
inline constexpr std::string_view kSnapshotWorkFolder = ".vozododer/build";
inline constexpr std::string_view kSnapshotInitPrefix = ".snapshot-init.tmp-";
inline constexpr std::string_view kSnapshotRestorePrefix = ".snapshot-restore.tmp-";

// The refusal when another program may be holding the repository's locks; who follows.
inline constexpr std::string_view kSnapshotRepoBusyText = "Another program is using this book's snapshot history: ";

// Git's lock files in the book's .git folder (index.lock, HEAD.lock, config.lock and every
// *.lock below refs/ and logs/), relative to the book, sorted.
std::vector<std::string> book_snapshot_lock_files(const fs::path& book_folder);
// A program other than this process that may be working in the book's repository: one with a
// file open inside its .git folder, or a git program whose working folder lies in the book
// (the command line keeps the index locked while a commit message is being written). Its
// description ("git, process 4242"), or none. Where running programs cannot be looked at, some
// program is assumed.
std::optional<std::string> book_snapshot_repo_user(const fs::path& book_folder);
// For a caller holding the project lock: removes the temporary folders and git's lock files that
// a snapshot command stopped part-way left (each removal is written to the book's log). Git's
// locks are kept while another program may hold them; the call then fails with
// kSnapshotRepoBusyText and who it is.
Status recover_interrupted_snapshot_work(const fs::path& book_folder);

// True only when the repository's own configuration file holds the managed flag set to true.
bool book_snapshot_repo_is_managed(git_repository* repo);

// Gives the repository's own configuration the fallback user.name and user.email when the
// configuration it sees (its own, the user's and the system's) has none that is not blank.
Status ensure_book_snapshot_git_identity(git_repository* repo);

}  // namespace voz::output
