/*
 * Manages the git repository that holds a book's snapshots, through libgit2: opening or creating
 * it, deciding which paths belong in it, keeping the ignore block in .gitignore, and clearing up
 * after commands that were stopped. A repository is accepted only when its data and working folder
 * are the book's own, and a new one is prepared in a temporary folder and then moved into place.
 * Recovery removes leftover work folders first, then lock files, and only when no other program is
 * found using the repository. The project lock guards creation and the ignore file; recovery
 * relies on its caller to hold it.
 */
#include "output/snapshot_repo.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <git2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <array>
#include <cerrno>
#include <mutex>

#include "core/app_log.hpp"
#include "core/files.hpp"
#include "core/temporaries.hpp"
#include "core/renames.hpp"
#include "core/unique_fd.hpp"
#include "project/book_files.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"
#include "project/lock.hpp"

namespace voz::output {

namespace txt = core::txt;

namespace {

// Indexed by libgit2's error class number, so the order must follow its git_error_t values: class
// 4 is "Reference", class 7 is "Config". The last entry stands for numbers beyond the named ones.
constexpr std::array<std::string_view, 37> kErrorClassNames = {
    "None",     "NoMemory",  "Os",       "Invalid",    "Reference", "Zlib",      "Repository", "Config",
    "Regex",    "Odb",       "Index",    "Object",     "Net",       "Tag",       "Tree",       "Indexer",
    "Ssl",      "Submodule", "Thread",   "Stash",      "Checkout",  "FetchHead", "Merge",      "Ssh",
    "Filter",   "Revert",    "Callback", "CherryPick", "Describe",  "Rebase",    "Filesystem", "Patch",
    "Worktree", "Sha",       "Http",     "Internal",   "Unknown"};

std::string_view error_code_name(int code) {
  switch (code) {
    case GIT_ENOTFOUND:
      return "NotFound";
    case GIT_EEXISTS:
      return "Exists";
    case GIT_EAMBIGUOUS:
      return "Ambiguous";
    case GIT_EBUFS:
      return "BufSize";
    case GIT_EUSER:
      return "User";
    case GIT_EBAREREPO:
      return "BareRepo";
    case GIT_EUNBORNBRANCH:
      return "UnbornBranch";
    case GIT_EUNMERGED:
      return "Unmerged";
    case GIT_ENONFASTFORWARD:
      return "NotFastForward";
    case GIT_EINVALIDSPEC:
      return "InvalidSpec";
    case GIT_ECONFLICT:
      return "Conflict";
    case GIT_ELOCKED:
      return "Locked";
    case GIT_EMODIFIED:
      return "Modified";
    case GIT_EAUTH:
      return "Auth";
    case GIT_ECERTIFICATE:
      return "Certificate";
    case GIT_EAPPLIED:
      return "Applied";
    case GIT_EPEEL:
      return "Peel";
    case GIT_EEOF:
      return "Eof";
    case GIT_EINVALID:
      return "Invalid";
    case GIT_EUNCOMMITTED:
      return "Uncommitted";
    case GIT_EDIRECTORY:
      return "Directory";
    case GIT_EMERGECONFLICT:
      return "MergeConflict";
    case GIT_PASSTHROUGH:
      return "Passthrough";
    case GIT_ITEROVER:
      return "IterOver";
    case GIT_RETRY:
      return "Retry";
    case GIT_EMISMATCH:
      return "HashsumMismatch";
    case GIT_EINDEXDIRTY:
      return "IndexDirty";
    case GIT_EAPPLYFAIL:
      return "ApplyFail";
    default:
      return "Unknown";
  }
}

// Lets unique_ptr release a configuration with git_config_free, so that an early return does not
// leak it.
struct ConfigDeleter {
  void operator()(git_config* c) const { git_config_free(c); }
};
using GitConfig = std::unique_ptr<git_config, ConfigDeleter>;

// Gives the merged view of all configuration levels, suited to reading what is in effect; writes
// go through local_config instead.
Result<GitConfig> repo_config(git_repository* repo) {
  git_config* cfg = nullptr;
  if (int rc = git_repository_config(&cfg, repo); rc < 0) return err(git_error_text(rc));
  return GitConfig(cfg);
}

// The configured value, or none when it cannot be read or is blank.
std::optional<std::string> configured_text(git_config* cfg, const char* key) {
  git_buf buf = GIT_BUF_INIT;
  // A missing key is a normal answer here, so libgit2's stored error is cleared; otherwise a later
  // git_error_text could report it for something unrelated.
  if (git_config_get_string_buf(&buf, cfg, key) < 0) {
    git_error_clear();
    return std::nullopt;
  }
  std::string value(buf.ptr ? buf.ptr : "", buf.size);
  // The text was copied into `value` just before, because the buffer belongs to libgit2 and is
  // gone after this call.
  git_buf_dispose(&buf);
  if (txt::trim(value).empty()) return std::nullopt;
  return value;
}

// The repository's own configuration file, where the application writes its keys.
Result<GitConfig> local_config(git_config* cfg) {
  // Opening this one level keeps writes inside the repository's own file and reads blind to the
  // user's global settings.
  git_config* local = nullptr;
  if (int rc = git_config_open_level(&local, cfg, GIT_CONFIG_LEVEL_LOCAL); rc < 0) return err(git_error_text(rc));
  return GitConfig(local);
}

}  // namespace

void GitRepoDeleter::operator()(git_repository* repo) const { git_repository_free(repo); }

// Must run before other libgit2 calls in the process. call_once makes it harmless to call
// repeatedly and from several threads; open_book_snapshot_repo does so on each call.
void ensure_libgit2() {
  static std::once_flag once;
  std::call_once(once, [] { git_libgit2_init(); });
}

// Builds texts such as "message; class=Reference (4); code=NotFound (-3)". The generic code
// GIT_ERROR adds nothing and is left out. Call it right after the failure, before another libgit2
// call can replace the stored error; it also clears that error, so a second call would lose the
// detail.
std::string git_error_text(int code) {
  const git_error* e = git_error_last();
  std::string text = e && e->message ? e->message : "an unknown error occurred";
  if (e) {
    const auto klass = static_cast<std::size_t>(e->klass);
    // The bound leaves out the closing "Unknown" entry. A negative class turns into a huge
    // unsigned number in the cast and ends up as "Unknown" too.
    const std::string_view name = klass < kErrorClassNames.size() - 1 ? kErrorClassNames[klass] : "Unknown";
    text += "; class=" + std::string(name) + " (" + std::to_string(e->klass) + ")";
  }
  if (code != GIT_ERROR && code < 0)
    text += "; code=" + std::string(error_code_name(code)) + " (" + std::to_string(code) + ")";
  git_error_clear();
  return text;
}

// Gives paths the one form the comparisons here expect, valid UTF-8 with "/" as separator. A null
// pointer gives an empty string.
std::string git_path_to_string(const char* path) {
  if (!path) return {};
  std::string s = txt::lossy_utf8(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// Expects a path relative to the book. The character after the folder name must be "/", so
// .vozododer/build/book.typ is excluded but .vozododer/build-notes is not. Database files and
// their companions are excluded at any depth, though only below .vozododer.
bool book_snapshot_path_is_excluded(std::string_view path) {
  for (std::string_view folder :
       {".vozododer/build", ".vozododer/logs", ".vozododer/snapshots", ".vozododer/wastebasket"}) {
    if (path == folder) return true;
    if (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/') return true;
  }
  if (!path.starts_with(".vozododer/")) return false;
  return path.ends_with(".sqlite") || path.ends_with(".sqlite-shm") || path.ends_with(".sqlite-wal");
}

// Tests a single path component, without regard to ASCII letter case. ".GIT", "git~1", ".git. ."
// and ".git:x" are refused, since some file systems treat such spellings as .git itself;
// ".gitignore" passes, because its rest "ignore" is neither empty nor made of dots and spaces.
bool git_refuses_name(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view reserved : {std::string_view(".git"), std::string_view("git~1")}) {
    if (!lower.starts_with(reserved)) continue;
    const std::string_view rest = std::string_view(lower).substr(reserved.size());
    if (rest.empty() || rest.front() == ':' || rest.front() == '\\') return true;
    if (rest.find_first_not_of(". ") == std::string_view::npos) return true;
  }
  return false;
}

// Tests each component in turn. For "a/.git" the first round takes "a" (i = 0, j = 1), the second
// ".git" (i = 2, j = 6) and refuses. Empty components from doubled or closing slashes are skipped.
bool git_refuses_path(std::string_view path) {
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i && git_refuses_name(path.substr(i, j - i))) return true;
    i = j + 1;
  }
  return false;
}

// Lists what a snapshot cannot hold because of its name. A refused folder is reported once and not
// entered, and paths that are excluded or ignored anyway are left out. Sorting makes the result
// independent of the order in which the file system lists entries.
std::vector<std::string> book_snapshot_unstorable_paths(git_repository* repo, const fs::path& book) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(book, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = git_path_to_string(it->path().lexically_relative(book).c_str());
    // Only the book's own .git is passed over here; one deeper down goes on to the name test.
    if (rel == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (!git_refuses_name(it->path().filename().native())) continue;
    it.disable_recursion_pending();
    if (book_snapshot_path_is_excluded(rel)) continue;
    // git counts every .git as ignored, so for those the folder they are in decides
    const std::string asked = txt::ascii_lower(it->path().filename().native()) == ".git"
                                  ? git_path_to_string(it->path().parent_path().lexically_relative(book).c_str()) + "/"
                                  : rel;
    int ignored = 0;
    // For notes/.git the question is about "notes/". A refused spelling such as .GIT directly in
    // the book would ask about "./", the book itself, so the question is skipped and the path is
    // reported.
    if (asked != "./" && git_ignore_path_is_ignored(&ignored, repo, asked.c_str()) < 0) git_error_clear();
    if (!ignored) out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// When libgit2 cannot answer, the path counts as not ignored, so it stays visible to the callers.
bool ignored_by_repo(git_repository* repo, const std::string& rel) {
  int ignored = 0;
  if (git_ignore_path_is_ignored(&ignored, repo, rel.c_str()) < 0) {
    git_error_clear();
    return false;
  }
  return ignored != 0;
}

// Walks the folder (relative to the book, "" for the book itself) without following links and
// without entering the book's own .git, excluded folders or anything git refuses to name (and,
// when `skip_ignored`, ignored paths); `visit(rel, kind)` sees every other folder, regular file
// and link.
enum class EntryKind { Folder, File };
template <class Visit>
void walk_snapshot_entries(git_repository* repo, const fs::path& book, std::string_view folder, bool skip_ignored,
                           Visit&& visit) {
  const fs::path start = folder.empty() ? book : book / std::string(folder);
  std::error_code ec;
  fs::recursive_directory_iterator it(start, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Paths are made relative to the book even when the walk starts in a subfolder, because the
    // exclusion and ignore rules are written for paths from the book's root.
    const std::string rel = git_path_to_string(it->path().lexically_relative(book).c_str());
    std::error_code tec;
    // symlink_status does not follow links, so a link to a folder is seen as a link and reported
    // as a File entry.
    const fs::file_status st = it->symlink_status(tec);
    const bool is_dir = fs::is_directory(st);
    // The closing "/" tells git that the path is a folder; without it an ignore pattern such as
    // "drafts/", which matches folders only, would not apply.
    if (rel == ".git" || git_refuses_name(it->path().filename().native()) || book_snapshot_path_is_excluded(rel) ||
        (skip_ignored && ignored_by_repo(repo, is_dir ? rel + "/" : rel))) {
      // `continue` alone would skip just this entry, and the iterator would still go down into the
      // folder.
      it.disable_recursion_pending();
      continue;
    }
    if (is_dir)
      visit(rel, EntryKind::Folder);
    else if (fs::is_regular_file(st) || fs::is_symlink(st))
      visit(rel, EntryKind::File);
  }
}

}  // namespace

// Finds folders inside the book that hold a .git of their own, be it a folder, a file or a link.
// The walk goes on below such a folder, so a repository within a nested repository is listed as
// well.
std::vector<std::string> book_snapshot_nested_repository_folders(git_repository* repo, const fs::path& book) {
  std::vector<std::string> out;
  walk_snapshot_entries(repo, book, "", false, [&](const std::string& rel, EntryKind kind) {
    struct stat st {};
    // git asks about the folder, and a folder is ignored when one above it is
    if (kind == EntryKind::Folder && ::lstat((book / rel / ".git").c_str(), &st) == 0 &&
        !ignored_by_repo(repo, rel + "/"))
      out.push_back(rel);
  });
  std::sort(out.begin(), out.end());
  return out;
}

// Lists the files and links below `folder` that are neither excluded nor ignored, with paths
// relative to the book. An empty `folder` means the whole book.
std::vector<std::string> book_snapshot_files_below(git_repository* repo, const fs::path& book,
                                                   std::string_view folder) {
  std::vector<std::string> out;
  walk_snapshot_entries(repo, book, folder, true, [&](const std::string& rel, EntryKind kind) {
    if (kind == EntryKind::File) out.push_back(rel);
  });
  std::sort(out.begin(), out.end());
  return out;
}

Status ensure_book_snapshot_gitignore(const fs::path& book_folder) {
  // Held until the function returns, so that no other holder of the project lock changes the file
  // between reading and replacing it.
  VOZ_TRY(lock, project::lock_project(book_folder));
  VOZ_TRY(file, project::project_file_path(book_folder, ".gitignore", "Ignore file path"));
  std::string text;
  struct stat st {};
  // Only ENOENT counts as "no file yet" and leaves the text empty. Other lstat errors go on to the
  // read, whose failure ends the function before anything is written.
  if (::lstat(file.c_str(), &st) == 0 || errno != ENOENT) {
    // Present (or not reachable): its lines are the user's, so a file that cannot be read is
    // never replaced.
    VOZ_TRY(bytes, core::read_file(file));
    text = std::move(bytes);
  }
  const std::string_view start_marker = kSnapshotIgnoreStart;
  const std::string_view end_marker = kSnapshotIgnoreEnd;
  const std::string_view block = kSnapshotIgnoreBlock;
  // The block is an end marker with a start marker before it; the nearest such start is taken,
  // so a stray marker of either kind never swallows the user's lines around it.
  std::size_t start = std::string::npos;
  // Takes the first end marker that has a start marker before it. With the markers in the order
  // end, start, start, end, the first end finds no start and is passed over; the second pairs with
  // the later start, and the earlier start stays as ordinary text.
  std::size_t end = text.find(end_marker);
  for (; end != std::string::npos; end = text.find(end_marker, end + 1)) {
    start = std::string_view(text).substr(0, end).rfind(start_marker);
    if (start != std::string::npos) break;
  }
  std::string out;
  if (start != std::string::npos && end != std::string::npos) {
    // The text before and after the old block is kept, and only the white space next to the block
    // is evened out to one blank line.
    const std::string_view head = txt::trim_end(std::string_view(text).substr(0, start));
    const std::string_view tail_raw = std::string_view(text).substr(std::min(text.size(), end + end_marker.size()));
    const std::string_view tail = txt::trim_start(tail_raw);
    out.append(head);
    if (!head.empty()) out += "\n\n";
    // The block's last character is left off, since the next line adds the line break itself: one
    // at the end of the file, two when the user's lines follow.
    out.append(block.substr(0, block.size() - 1));
    out += tail.empty() ? "\n" : "\n\n";
    out.append(tail);
  } else if (txt::trim(text).empty()) {
    // A missing or blank file becomes just the block; one with other text but no complete block
    // gets it appended after a blank line.
    out = std::string(block);
  } else {
    out.append(txt::trim_end(text));
    out += "\n\n";
    out.append(block);
  }
  return core::write_file_atomic(file, out);
}

// Has three outcomes: an empty optional when there is no .git, an error when there is one that is
// refused or cannot be opened, and the opened repository. Callers must not take an error for
// absence and create a new history over it.
Result<std::optional<GitRepo>> open_book_snapshot_repo(const fs::path& book_folder) {
  ensure_libgit2();
  struct stat st {};
  const fs::path git_dir = book_folder / ".git";
  if (::lstat(git_dir.c_str(), &st) != 0) return std::optional<GitRepo>();
  // Snapshots read and write the book folder and nothing else: a .git file or link could send
  // them to another repository, and a repository's own settings could point its working
  // folder elsewhere. Only a real .git folder whose working folder is the book is used.
  if (!S_ISDIR(st.st_mode))
    return err(std::string(kSnapshotRepoRefusedText) + "its .git is a file or a link, not a folder inside the book.");
  git_repository* repo = nullptr;
  // NO_SEARCH keeps libgit2 from climbing to parent folders, where it might find a repository that
  // merely contains the book.
  const int rc = git_repository_open_ext(&repo, git_dir.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
  if (rc < 0) return err("Could not open this book's snapshot history: " + git_error_text(rc));
  // Ownership passes to `opened` at once, so each refusal below also frees the repository.
  GitRepo opened(repo);
  std::error_code ec;
  // Both sides are resolved before comparing, so a book reached through a link still matches. If
  // the book itself cannot be resolved, `ec` makes both comparisons fail and the repository is
  // refused.
  const fs::path book = fs::canonical(book_folder, ec);
  auto same_folder = [&](const char* p) {
    if (!p) return false;
    std::error_code pec;
    const fs::path c = fs::canonical(p, pec);
    return !pec && !ec && c == book;
  };
  auto same_git_dir = [&](const char* p) {
    if (!p) return false;
    std::error_code pec;
    const fs::path c = fs::canonical(p, pec);
    return !pec && !ec && c == book / ".git";
  };
  // A bare repository has no working folder; libgit2 then gives a null pointer, which same_folder
  // would turn down as well.
  if (git_repository_is_bare(opened.get()) || !same_folder(git_repository_workdir(opened.get())))
    return err(std::string(kSnapshotRepoRefusedText) + "its repository works on another folder than the book.");
  // The common folder is checked apart from the git folder because in a linked worktree the two
  // differ, and the shared data would lie elsewhere.
  if (!same_git_dir(git_repository_path(opened.get())) || !same_git_dir(git_repository_commondir(opened.get())))
    return err(std::string(kSnapshotRepoRefusedText) + "its repository keeps its data outside the book's .git folder.");
  return std::optional<GitRepo>(std::move(opened));
}

namespace {

void log_recovery(const fs::path& book, std::string event, std::string message, const std::string& path) {
  records::AppLogRecord entry;
  entry.level = "info";
  entry.target = "vozododer::output";
  entry.event = std::move(event);
  entry.feature = "snapshots";
  entry.stage = "recover";
  entry.message = std::move(message);
  entry.metadata = json::Value{{"path", path}};
  core::append_app_log_event(project::book_app_log(book), std::move(entry));
}

// Uses lstat, so a link to a folder does not count. Clean-up and the lock search rely on this to
// stay inside the book.
bool is_real_dir(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes the temporary folders of snapshot commands that stopped part-way (the caller holds the
// project lock, so none is at work), and the restore folder of older versions.
void remove_stale_snapshot_work_folders(const fs::path& book) {
  const fs::path work = book / std::string(kSnapshotWorkFolder);
  if (!is_real_dir(work) || !project::check_inside_project(book, work)) return;
  std::error_code ec;
  // The folders are gathered first and removed afterwards, so the listing is not changed while it
  // is being read.
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(work, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if ((name.starts_with(kSnapshotInitPrefix) || name.starts_with(kSnapshotRestorePrefix) ||
         name == "snapshot-restore") &&
        is_real_dir(it->path()))
      stale.push_back(it->path());
  }
  for (const fs::path& p : stale) {
    std::error_code rec;
    // A folder that cannot be removed does not stop recovery; it stays for a later run, and only
    // complete removals are logged.
    fs::remove_all(p, rec);
    if (!rec)
      log_recovery(book, "book_snapshot_removed_unfinished_work",
                   "Removed what a snapshot command stopped part-way had left.",
                   git_path_to_string(p.lexically_relative(book).c_str()));
  }
}

// A plain prefix test would take /home/bookshelf to be below /home/book; the "/" check prevents
// that. An empty path is below no non-empty folder, which covers links that could not be read.
bool path_is_below(std::string_view path, std::string_view folder) {
  return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// The first line of a small file of /proc.
std::string proc_text(const std::string& path) {
  // A single read of up to 256 bytes is enough for the short process names wanted here. An
  // unreadable file, perhaps of a process that has just ended, gives an empty string.
  core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {};
  char buf[256];
  const ssize_t n = ::read(fd.get(), buf, sizeof buf);
  std::string out(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (auto nl = out.find('\n'); nl != std::string::npos) out.resize(nl);
  return out;
}

std::string link_target(const std::string& path) {
  char buf[PATH_MAX];
  // readlink does not add a closing NUL, so the string is built from the returned length. Failure
  // gives an empty string.
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

std::vector<std::string> book_snapshot_lock_files(const fs::path& book) {
  std::vector<std::string> out;
  const fs::path git = book / ".git";
  if (!is_real_dir(git)) return out;
  auto add_if_lock = [&](const fs::path& p) {
    struct stat st {};
    if (p.extension() == ".lock" && ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      out.push_back(git_path_to_string(p.lexically_relative(book).c_str()));
  };
  std::error_code ec;
  for (fs::directory_iterator it(git, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    add_if_lock(it->path());
  for (const char* folder : {"refs", "logs"}) {
    if (!is_real_dir(git / folder)) continue;
    std::error_code wec;
    fs::recursive_directory_iterator it(git / folder, fs::directory_options::skip_permission_denied, wec);
    for (; !wec && it != fs::recursive_directory_iterator(); it.increment(wec)) add_if_lock(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Returns a description of a program that seems to be using the repository, or none. When the book
// folder or /proc cannot be examined, it also returns a text, so that doubt counts as "in use" and
// no lock file is removed.
std::optional<std::string> book_snapshot_repo_user(const fs::path& book) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(book, ec);
  if (ec) return std::string("a program this book's folder could not be looked at for");
  const std::string root = canonical.native();
  const std::string git = root + "/.git";
  DIR* proc = ::opendir("/proc");
  if (!proc) return std::string("a program this system does not let Vozododer see");
  const std::string self = std::to_string(::getpid());
  std::optional<std::string> found;
  while (const struct dirent* e = ::readdir(proc)) {
    const std::string pid = e->d_name;
    // /proc also holds entries that are not processes; only names made of digits are process
    // numbers. This process is skipped, as it may have the repository open itself.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    const std::string base = "/proc/" + pid;
    const std::string name = proc_text(base + "/comm");
    const auto who = [&] { return (name.empty() ? std::string("a program") : name) + ", process " + pid; };
    // the git command line works in the folder it was started in (or moved to with -C)
    if (name.starts_with("git") && path_is_below(link_target(base + "/cwd"), root)) {
      // The result is kept and the loop left, rather than returning here, so that the directory
      // handle is closed below.
      found = who();
      break;
    }
    // any other program writes a lock file through a descriptor it holds open until it is done
    if (DIR* fds = ::opendir((base + "/fd").c_str())) {
      // The entries of /proc/<pid>/fd are links to the open files; a target at or below the book's
      // .git means the process is using the repository.
      while (const struct dirent* f = ::readdir(fds)) {
        if (f->d_name[0] == '.') continue;
        if (path_is_below(link_target(base + "/fd/" + f->d_name), git)) {
          found = who();
          break;
        }
      }
      ::closedir(fds);
    }
    if (found) break;
  }
  ::closedir(proc);
  return found;
}

// The caller must hold the project lock. Work folders are cleared without asking about other
// programs, as that lock covers them; git's lock files may belong to programs that know nothing of
// it, so these are removed only after the search for a user.
Status recover_interrupted_snapshot_work(const fs::path& book) {
  remove_stale_snapshot_work_folders(book);
  const std::vector<std::string> locks = book_snapshot_lock_files(book);
  if (locks.empty()) return ok_status();
  if (auto user = book_snapshot_repo_user(book))
    return err(std::string(kSnapshotRepoBusyText) + *user + ". Try again when it has finished.");
  for (const std::string& rel : locks) {
    // A lock file that has meanwhile vanished is no failure, since its removal was the aim. Other
    // errors stop here, with the locks before it already removed.
    if (::unlink((book / rel).c_str()) != 0 && errno != ENOENT)
      return err("Could not remove the lock file a stopped snapshot left: " + core::os_error_text(errno) + " at " +
                 rel);
    log_recovery(book, "book_snapshot_removed_stale_lock", "Removed a lock file a stopped snapshot had left.", rel);
  }
  return ok_status();
}

Result<GitRepo> open_or_init_book_snapshot_repo(const fs::path& book_folder) {
  // An existing repository is returned without taking the project lock.
  VOZ_TRY(existing, open_book_snapshot_repo(book_folder));
  if (existing) return std::move(*existing);
  // Made under the project lock, so no other command of this application makes one meanwhile.
  VOZ_TRY(lock, project::lock_project(book_folder));
  {
    // Looks again now that the lock is held, as another command may have created the history
    // between the first look and the lock.
    VOZ_TRY(again, open_book_snapshot_repo(book_folder));
    if (again) return std::move(*again);
  }
  remove_stale_snapshot_work_folders(book_folder);
  // git tries out the file system where it makes a repository (links, file modes, letter case)
  // with files of its own: they, and a repository half made, stay in the temporary folder, which
  // the next snapshot command or opening of the book removes when the process is stopped here.
  const fs::path work = book_folder / std::string(kSnapshotWorkFolder);
  VOZ_CHECK(project::create_project_dir_all(book_folder, work));
  const fs::path staging = work / (std::string(kSnapshotInitPrefix) + project::new_uuid_v4());
  if (::mkdir(staging.c_str(), 0777) != 0) return err("Could not create snapshot history: " + core::os_error_text(errno));
  // Clears the staging folder on each way out. After success .git has already been moved away, so
  // only the remains go.
  core::FolderRemovedOnExit remove{staging};
  git_repository* raw = nullptr;
  if (int rc = git_repository_init(&raw, staging.c_str(), 0); rc < 0)
    return err("Could not create snapshot history: " + git_error_text(rc));
  {
    // This scope closes the repository and its configuration before the folder is renamed, so no
    // handle is left pointing at the staging path.
    GitRepo made(raw);
    VOZ_TRY(cfg, repo_config(made.get()));
    VOZ_TRY(local, local_config(cfg.get()));
    // The mark is set before the move, so a history created here is already marked as the
    // application's when it appears in the book.
    if (int rc = git_config_set_bool(local.get(), std::string(kSnapshotManagedKey).c_str(), 1); rc < 0)
      return err(git_error_text(rc));
  }
  // Refuses to replace a .git that a program outside the project lock may have made in the
  // meantime.
  if (Status moved = core::rename_no_replace(staging / ".git", book_folder / ".git"); !moved)
    return err("Could not create snapshot history: " + moved.error());
  // Opened afresh, because the first handle was made for the staging path; the new history also
  // passes the same checks as an existing one.
  VOZ_TRY(opened, open_book_snapshot_repo(book_folder));
  if (!opened) return err("Could not create snapshot history: the new history could not be found.");
  return std::move(*opened);
}

// Answers false when the configuration cannot be read or the key is absent, so a repository counts
// as the user's unless it is plainly marked.
bool book_snapshot_repo_is_managed(git_repository* repo) {
  // Only the repository's own file counts: a flag in the user's global configuration must
  // never make a repository the user made look like the application's.
  auto cfg = repo_config(repo);
  if (!cfg) return false;
  auto local = local_config(cfg->get());
  if (!local) return false;
  int value = 0;
  if (git_config_get_bool(&value, local->get(), std::string(kSnapshotManagedKey).c_str()) < 0) {
    git_error_clear();
    return false;
  }
  return value != 0;
}

Status ensure_book_snapshot_git_identity(git_repository* repo) {
  VOZ_TRY(cfg, repo_config(repo));
  const bool has_name = configured_text(cfg.get(), "user.name").has_value();
  const bool has_email = configured_text(cfg.get(), "user.email").has_value();
  if (has_name && has_email) return ok_status();
  VOZ_TRY(local, local_config(cfg.get()));
  if (!has_name)
    if (int rc = git_config_set_string(local.get(), "user.name", std::string(kSnapshotFallbackName).c_str()); rc < 0)
      return err(git_error_text(rc));
  if (!has_email)
    if (int rc = git_config_set_string(local.get(), "user.email", std::string(kSnapshotFallbackEmail).c_str()); rc < 0)
      return err(git_error_text(rc));
  return ok_status();
}

}  // namespace voz::output
