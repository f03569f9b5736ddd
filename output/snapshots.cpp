#include "output/snapshots.hpp"

#include <git2.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <memory>
#include <ctime>
#include <system_error>

#include "core/app_log.hpp"
#include "core/files.hpp"
#include "core/temporaries.hpp"
#include "project/book_files.hpp"
#include "project/lock.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::output {

namespace txt = core::txt;
using records::BookSnapshot;
using records::BookSnapshotChangedFile;
using records::BookVersionControlStatus;

namespace {

constexpr std::string_view kNoSnapshotsYet = "No snapshots yet. Create one when you're ready.";
constexpr std::size_t kHistoryLimit = 30;

template <class T, void (*Free)(T*)>
struct GitFree {
  void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)>
using GitPtr = std::unique_ptr<T, GitFree<T, Free>>;

using StatusList = GitPtr<git_status_list, git_status_list_free>;
using Index = GitPtr<git_index, git_index_free>;
using Tree = GitPtr<git_tree, git_tree_free>;
using Commit = GitPtr<git_commit, git_commit_free>;
using Reference = GitPtr<git_reference, git_reference_free>;
using Signature = GitPtr<git_signature, git_signature_free>;
using Revwalk = GitPtr<git_revwalk, git_revwalk_free>;
using Diff = GitPtr<git_diff, git_diff_free>;
using DiffStats = GitPtr<git_diff_stats, git_diff_stats_free>;
using Object = GitPtr<git_object, git_object_free>;
using Config = GitPtr<git_config, git_config_free>;

std::string oid_text(const git_oid* oid) {
  char buf[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(buf, sizeof buf, oid);
  return buf;
}

// The configured value when it can be read and is not blank (untrimmed), else the fallback.
std::string configured_or(git_config* cfg, const char* key, std::string_view fallback) {
  if (cfg) {
    git_buf buf = GIT_BUF_INIT;
    if (git_config_get_string_buf(&buf, cfg, key) == 0) {
      std::string value(buf.ptr ? buf.ptr : "", buf.size);
      git_buf_dispose(&buf);
      if (!txt::trim(value).empty()) return value;
    }
    git_error_clear();
  }
  return std::string(fallback);
}

std::string utc_timestamp(git_time_t seconds) {
  const std::time_t t = seconds < 0 ? 0 : static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Files changed by the commit against its first parent (every file for a root commit).
std::optional<std::uint64_t> changed_file_count(git_repository* repo, const git_oid* id) {
  git_commit* raw_commit = nullptr;
  if (git_commit_lookup(&raw_commit, repo, id) < 0) {
    git_error_clear();
    return std::nullopt;
  }
  Commit commit(raw_commit);
  git_tree* raw_tree = nullptr;
  if (git_commit_tree(&raw_tree, commit.get()) < 0) {
    git_error_clear();
    return std::nullopt;
  }
  Tree tree(raw_tree);
  Tree parent_tree;
  if (git_commit_parentcount(commit.get()) > 0) {
    git_commit* raw_parent = nullptr;
    if (git_commit_parent(&raw_parent, commit.get(), 0) == 0) {
      Commit parent(raw_parent);
      git_tree* raw_ptree = nullptr;
      if (git_commit_tree(&raw_ptree, parent.get()) == 0) parent_tree.reset(raw_ptree);
    }
    git_error_clear();
  }
  git_diff* raw_diff = nullptr;
  if (git_diff_tree_to_tree(&raw_diff, repo, parent_tree.get(), tree.get(), nullptr) < 0) {
    git_error_clear();
    return std::nullopt;
  }
  Diff diff(raw_diff);
  return static_cast<std::uint64_t>(git_diff_num_deltas(diff.get()));
}

BookVersionControlStatus no_repository_status() {
  BookVersionControlStatus s;
  s.message = std::string(kNoSnapshotsYet);
  return s;
}

// The files snapshots leave out for their names, said after the status line.
std::string unstorable_note(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  std::string out = paths.size() == 1 ? " 1 file is left out of snapshots because Git cannot store its name: "
                                      : " " + std::to_string(paths.size()) +
                                            " files are left out of snapshots because Git cannot store their names: ";
  for (std::size_t i = 0; i < paths.size(); ++i) out += (i ? ", " : "") + paths[i];
  return out + ".";
}

std::vector<std::string> unstorable_paths(git_repository* repo) {
  const char* workdir = git_repository_workdir(repo);
  return workdir ? book_snapshot_unstorable_paths(repo, workdir) : std::vector<std::string>{};
}

Result<BookVersionControlStatus> status_of(git_repository* repo) {
  VOZ_TRY(changes, book_snapshot_changes(repo));
  BookVersionControlStatus s;
  s.enabled = true;
  s.canRemoveHistory = book_snapshot_repo_is_managed(repo);
  if (current_book_snapshot_id(repo)) {
    VOZ_TRY(history, book_snapshot_history(repo));
    s.snapshots = std::move(history);
  }
  s.currentSnapshotId = current_book_snapshot_id(repo);
  const std::size_t n = changes.size();
  if (!s.currentSnapshotId)
    s.message = std::string(kNoSnapshotsYet);
  else if (n > 0)
    s.message = std::to_string(n) + (n == 1 ? " file" : " files") + " changed since the last snapshot.";
  else
    s.message = "Everything is captured in the latest snapshot.";
  s.message += unstorable_note(unstorable_paths(repo));
  s.clean = n == 0;
  s.changedFiles = std::move(changes);
  return s;
}

// The repository opened, with its identity and ignore block in place (created when missing).
Result<GitRepo> prepared_repo(const fs::path& book) {
  VOZ_CHECK(recover_interrupted_snapshot_work(book));
  VOZ_TRY(repo, open_or_init_book_snapshot_repo(book));
  VOZ_CHECK(ensure_book_snapshot_git_identity(repo.get()));
  VOZ_CHECK(ensure_book_snapshot_gitignore(book));
  return repo;
}

Status snapshot_all(git_repository* repo, const fs::path& book, const std::string& message) {
  if (const auto left_out = unstorable_paths(repo); !left_out.empty()) {
    json::Value paths = json::Value::array();
    for (const auto& p : left_out) paths.push_back(p);
    records::AppLogRecord entry;
    entry.level = "info";
    entry.target = "vozododer::output";
    entry.event = "book_snapshot_files_left_out";
    entry.feature = "snapshots";
    entry.stage = "create";
    entry.message = "Left out of the snapshot because Git cannot store their names.";
    entry.metadata = json::Value{{"paths", std::move(paths)}};
    core::append_app_log_event(project::book_app_log(book), std::move(entry));
  }
  VOZ_CHECK(stage_book_snapshot_changes(repo));
  VOZ_TRY(id, create_book_snapshot_commit(repo, message));
  (void)id;
  return ok_status();
}

// Makes every folder on the way to `rel` a real folder of the book: a link or a file standing
// where the snapshot has a folder is replaced, as the git command line does on a forced
// checkout, so nothing is ever written through a link to where it points.
Status make_real_parents(const fs::path& book, std::string_view rel) {
  fs::path at = book;
  const fs::path parent = fs::path(std::string(rel)).parent_path();
  for (const auto& part : parent) {
    at /= part;
    struct stat st {};
    if (::lstat(at.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      if (::unlink(at.c_str()) != 0) return err(core::os_error_text(errno) + " at " + project::path_text(at));
    } else if (errno != ENOENT) {
      return err(core::os_error_text(errno) + " at " + project::path_text(at));
    }
    if (::mkdir(at.c_str(), 0777) != 0) return err(core::os_error_text(errno) + " at " + project::path_text(at));
  }
  return ok_status();
}

// The blob id of the book's file at `rel` as git would store it, or none when nothing (or a
// folder) is there.
std::optional<git_oid> workdir_blob_id(const fs::path& book, const std::string& rel) {
  const fs::path p = book / rel;
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  git_oid oid;
  if (S_ISLNK(st.st_mode)) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
    if (n < 0 || git_odb_hash(&oid, target.data(), static_cast<std::size_t>(n), GIT_OBJECT_BLOB) < 0)
      return std::nullopt;
    return oid;
  }
  if (git_odb_hashfile(&oid, p.c_str(), GIT_OBJECT_BLOB) < 0) {
    git_error_clear();
    return std::nullopt;
  }
  return oid;
}

// True when the path holds in the book what it holds in the snapshot's tree (or is absent in
// both).
bool matches_snapshot(const fs::path& book, git_tree* tree, const std::string& rel) {
  git_tree_entry* raw = nullptr;
  const bool in_tree = git_tree_entry_bypath(&raw, tree, rel.c_str()) == 0;
  git_error_clear();
  std::unique_ptr<git_tree_entry, void (*)(git_tree_entry*)> entry(raw, git_tree_entry_free);
  const auto here = workdir_blob_id(book, rel);
  if (!in_tree || git_tree_entry_type(entry.get()) != GIT_OBJECT_BLOB) return !here;
  return here && git_oid_equal(&*here, git_tree_entry_id(entry.get()));
}

// Writes the snapshot's file at `rel` below the staging folder, as the checkout would (the
// repository's filters applied, a link as a link, the executable bit kept), synced.
Status stage_snapshot_file(git_repository* repo, git_tree* tree, const fs::path& staging, const std::string& rel) {
  git_tree_entry* raw_entry = nullptr;
  if (int rc = git_tree_entry_bypath(&raw_entry, tree, rel.c_str()); rc < 0) return err(git_error_text(rc));
  std::unique_ptr<git_tree_entry, void (*)(git_tree_entry*)> entry(raw_entry, git_tree_entry_free);
  git_blob* raw_blob = nullptr;
  if (int rc = git_blob_lookup(&raw_blob, repo, git_tree_entry_id(entry.get())); rc < 0) return err(git_error_text(rc));
  std::unique_ptr<git_blob, void (*)(git_blob*)> blob(raw_blob, git_blob_free);
  const fs::path target = staging / rel;
  VOZ_CHECK(project::create_dir_all(target.parent_path()));
  const git_filemode_t mode = git_tree_entry_filemode(entry.get());
  if (mode == GIT_FILEMODE_LINK) {
    const std::string link(static_cast<const char*>(git_blob_rawcontent(blob.get())),
                           static_cast<std::size_t>(git_blob_rawsize(blob.get())));
    if (::symlink(link.c_str(), target.c_str()) != 0) return err(core::os_error_text(errno));
    return ok_status();
  }
  git_buf buf = GIT_BUF_INIT;
  git_blob_filter_options fopts = GIT_BLOB_FILTER_OPTIONS_INIT;
  if (int rc = git_blob_filter(&buf, blob.get(), rel.c_str(), &fopts); rc < 0) return err(git_error_text(rc));
  const std::string data(buf.ptr ? buf.ptr : "", buf.size);
  git_buf_dispose(&buf);
  return core::write_file_atomic(target, data, mode == GIT_FILEMODE_BLOB_EXECUTABLE ? 0777 : 0666);
}

// Writes the snapshot's tree into the book one file at a time: the files that differ are
// written into a staging folder and each is renamed over the book's file, so every file is
// its old or its restored content at any moment, whatever stops the restore; files the
// snapshot does not hold are removed; the index takes the snapshot's content last.
Status restore_tree(git_repository* repo, const fs::path& book, git_tree* tree) {
  git_diff_options dopts = GIT_DIFF_OPTIONS_INIT;
  dopts.flags = GIT_DIFF_INCLUDE_TYPECHANGE;  // a file that became a link is one change, not two
  git_diff* raw_diff = nullptr;
  if (int rc = git_diff_tree_to_workdir_with_index(&raw_diff, repo, tree, &dopts); rc < 0)
    return err(git_error_text(rc));
  Diff diff(raw_diff);
  std::vector<std::string> write, remove;
  for (std::size_t i = 0; i < git_diff_num_deltas(diff.get()); ++i) {
    const git_diff_delta* d = git_diff_get_delta(diff.get(), i);
    if (d->status == GIT_DELTA_ADDED)
      remove.emplace_back(d->new_file.path);
    else if (d->status == GIT_DELTA_DELETED || d->status == GIT_DELTA_MODIFIED || d->status == GIT_DELTA_TYPECHANGE)
      write.emplace_back(d->old_file.path);
  }
  // The staging folder lies in the book, whatever links its folders are: nothing is written or
  // removed elsewhere. One a stopped restore left is removed by the next snapshot command or
  // opening of the book.
  const fs::path staging =
      book / std::string(kSnapshotWorkFolder) / (std::string(kSnapshotRestorePrefix) + project::new_uuid_v4());
  VOZ_CHECK(project::create_project_dir_all(book, staging.parent_path()));
  VOZ_CHECK(project::check_inside_project(book, staging));
  core::FolderRemovedOnExit remove_staging{staging};
  std::error_code ec;
  for (const std::string& rel : write) VOZ_CHECK(stage_snapshot_file(repo, tree, staging, rel));
  for (const std::string& rel : write) {
    const fs::path target = book / rel;
    VOZ_CHECK(make_real_parents(book, rel));
    struct stat st {};
    // a folder standing where the snapshot has a file goes, as on a forced checkout
    if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) fs::remove_all(target, ec);
    if (::rename((staging / rel).c_str(), target.c_str()) != 0)
      return err(core::os_error_text(errno) + " at " + project::path_text(target));
  }
  for (const std::string& rel : remove) {
    const fs::path target = book / rel;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::unlink(target.c_str()) != 0)
      return err(core::os_error_text(errno) + " at " + project::path_text(target));
  }
  git_index* raw_index = nullptr;
  if (int rc = git_repository_index(&raw_index, repo); rc < 0) return err(git_error_text(rc));
  Index index(raw_index);
  if (int rc = git_index_read_tree(index.get(), tree); rc < 0) return err(git_error_text(rc));
  if (int rc = git_index_write(index.get()); rc < 0) return err(git_error_text(rc));
  return ok_status();
}

}  // namespace

Result<std::vector<BookSnapshotChangedFile>> book_snapshot_changes(git_repository* repo) {
  git_status_options opts = GIT_STATUS_OPTIONS_INIT;
  opts.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS |
               GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX | GIT_STATUS_OPT_RENAMES_INDEX_TO_WORKDIR;
  git_status_list* raw = nullptr;
  if (int rc = git_status_list_new(&raw, repo, &opts); rc < 0)
    return err("Could not read snapshot status: " + git_error_text(rc));
  StatusList list(raw);
  std::vector<BookSnapshotChangedFile> out;
  const std::size_t count = git_status_list_entrycount(list.get());
  for (std::size_t i = 0; i < count; ++i) {
    const git_status_entry* e = git_status_byindex(list.get(), i);
    if (!e) continue;
    const unsigned st = e->status;
    BookSnapshotChangedFile f;
    if (st & (GIT_STATUS_INDEX_RENAMED | GIT_STATUS_WT_RENAMED)) {
      f.status = "renamed", f.label = "Renamed";
      const git_diff_delta* d = e->head_to_index ? e->head_to_index : e->index_to_workdir;
      std::string previous = d ? git_path_to_string(d->old_file.path) : std::string();
      if (!previous.empty()) f.previousPath = std::move(previous);
    } else if (st & (GIT_STATUS_INDEX_DELETED | GIT_STATUS_WT_DELETED)) {
      f.status = "deleted", f.label = "Deleted";
    } else if (st & (GIT_STATUS_INDEX_NEW | GIT_STATUS_WT_NEW)) {
      f.status = "added", f.label = "Added";
    } else {
      f.status = "changed", f.label = "Changed";
    }
    // A rename staged and then renamed again in the working folder ends at the working
    // folder's new name.
    const git_diff_delta* d = e->head_to_index ? e->head_to_index : e->index_to_workdir;
    if (e->head_to_index && e->index_to_workdir && (st & GIT_STATUS_WT_RENAMED)) d = e->index_to_workdir;
    f.path = d ? git_path_to_string(d->new_file.path) : std::string();
    if (f.path.empty() || book_snapshot_path_is_excluded(f.path) || git_refuses_path(f.path)) continue;
    if (f.path.back() == '/') {
      // a new folder git takes for another repository (it holds a .git of its own): its files
      // are what a snapshot adds
      const char* workdir = git_repository_workdir(repo);
      f.path.pop_back();
      for (std::string& rel : workdir ? book_snapshot_files_below(repo, workdir, f.path) : std::vector<std::string>{})
        out.push_back({std::move(rel), std::nullopt, "added", "Added"});
      continue;
    }
    out.push_back(std::move(f));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return out;
}

std::optional<std::string> current_book_snapshot_id(git_repository* repo) {
  git_oid oid;
  if (git_reference_name_to_id(&oid, repo, "HEAD") < 0) {
    git_error_clear();
    return std::nullopt;
  }
  return oid_text(&oid);
}

Status stage_book_snapshot_changes(git_repository* repo) {
  git_index* raw = nullptr;
  if (int rc = git_repository_index(&raw, repo); rc < 0) return err(git_error_text(rc));
  Index index(raw);
  // A folder holding a .git of its own is taken by git for another repository, which it neither
  // looks into nor stages ("invalid path"). Its files are staged one by one, the .git left out;
  // once the folder has files in the index, git looks into it like any other.
  if (const char* workdir = git_repository_workdir(repo)) {
    for (const std::string& folder : book_snapshot_nested_repository_folders(repo, workdir)) {
      std::size_t at = 0;
      if (git_index_find_prefix(&at, index.get(), (folder + "/").c_str()) == 0) continue;
      git_error_clear();
      for (const std::string& rel : book_snapshot_files_below(repo, workdir, folder))
        if (int rc = git_index_add_bypath(index.get(), rel.c_str()); rc < 0) return err(git_error_text(rc));
    }
  }
  char dot[] = ".";
  char* specs[] = {dot};
  git_strarray pathspec{specs, 1};
  auto skip_excluded = [](const char* path, const char*, void*) -> int {
    const std::string text = git_path_to_string(path);
    return book_snapshot_path_is_excluded(text) || git_refuses_path(text) ? 1 : 0;
  };
  if (int rc = git_index_add_all(index.get(), &pathspec, GIT_INDEX_ADD_DEFAULT, skip_excluded, nullptr); rc < 0)
    return err(git_error_text(rc));
  if (int rc = git_index_write(index.get()); rc < 0) return err(git_error_text(rc));
  return ok_status();
}

Result<std::string> create_book_snapshot_commit(git_repository* repo, const std::string& message) {
  git_index* raw_index = nullptr;
  if (int rc = git_repository_index(&raw_index, repo); rc < 0) return err(git_error_text(rc));
  Index index(raw_index);
  git_oid tree_id;
  if (int rc = git_index_write_tree(&tree_id, index.get()); rc < 0) return err(git_error_text(rc));
  git_tree* raw_tree = nullptr;
  if (int rc = git_tree_lookup(&raw_tree, repo, &tree_id); rc < 0) return err(git_error_text(rc));
  Tree tree(raw_tree);

  git_config* raw_cfg = nullptr;
  if (int rc = git_repository_config(&raw_cfg, repo); rc < 0) return err(git_error_text(rc));
  Config cfg(raw_cfg);
  const std::string name = configured_or(cfg.get(), "user.name", kSnapshotFallbackName);
  const std::string email = configured_or(cfg.get(), "user.email", kSnapshotFallbackEmail);
  git_signature* raw_sig = nullptr;
  if (int rc = git_signature_now(&raw_sig, name.c_str(), email.c_str()); rc < 0) return err(git_error_text(rc));
  Signature sig(raw_sig);

  Commit parent;
  git_reference* raw_head = nullptr;
  if (git_repository_head(&raw_head, repo) == 0) {
    Reference head(raw_head);
    if (const git_oid* target = git_reference_target(head.get())) {
      git_commit* raw_parent = nullptr;
      if (git_commit_lookup(&raw_parent, repo, target) == 0) parent.reset(raw_parent);
    }
  }
  git_error_clear();
  const git_commit* parents[1] = {parent.get()};
  git_oid commit_id;
  if (int rc = git_commit_create(&commit_id, repo, "HEAD", sig.get(), sig.get(), nullptr, message.c_str(), tree.get(),
                                 parent ? 1 : 0, parents);
      rc < 0)
    return err(git_error_text(rc));
  return oid_text(&commit_id);
}

Result<std::vector<BookSnapshot>> book_snapshot_history(git_repository* repo) {
  git_revwalk* raw = nullptr;
  if (int rc = git_revwalk_new(&raw, repo); rc < 0) return err(git_error_text(rc));
  Revwalk walk(raw);
  if (int rc = git_revwalk_push_head(walk.get()); rc < 0) return err(git_error_text(rc));
  // Newest first by commit time, but never a snapshot before one taken after it: times have
  // whole seconds and follow the clock, so snapshots taken within one second, or after the
  // clock was set back, would otherwise be listed out of order (and Restore on a line would
  // bring back another snapshot than the one it names).
  if (int rc = git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME); rc < 0)
    return err(git_error_text(rc));
  std::vector<BookSnapshot> out;
  git_oid oid;
  while (out.size() < kHistoryLimit) {
    const int rc = git_revwalk_next(&oid, walk.get());
    if (rc == GIT_ITEROVER) break;
    if (rc < 0) return err(git_error_text(rc));
    git_commit* raw_commit = nullptr;
    if (int lc = git_commit_lookup(&raw_commit, repo, &oid); lc < 0) return err(git_error_text(lc));
    Commit commit(raw_commit);
    BookSnapshot s;
    s.id = oid_text(&oid);
    s.shortId = s.id.substr(0, 7);
    const char* summary = git_commit_summary(commit.get());
    s.message = summary && txt::is_valid_utf8(summary) ? summary : "Book snapshot";
    const git_signature* author = git_commit_author(commit.get());
    s.authorName =
        author && author->name && txt::is_valid_utf8(author->name) ? author->name : std::string(kSnapshotFallbackName);
    s.timestamp = utc_timestamp(git_commit_time(commit.get()));
    s.changedFileCount = changed_file_count(repo, &oid);
    out.push_back(std::move(s));
  }
  git_error_clear();
  return out;
}

Result<BookVersionControlStatus> book_version_control_status_for_path(const fs::path& book) {
  VOZ_TRY(repo, open_book_snapshot_repo(book));
  if (!repo) return no_repository_status();
  return status_of(repo->get());
}

Result<BookVersionControlStatus> get_book_version_control_status(const records::BookVersionControlRequest& request) {
  VOZ_TRY(book, project::normalize_book_project_path(request.projectPath));
  return book_version_control_status_for_path(book);
}

Result<BookVersionControlStatus> enable_book_version_control(const records::BookVersionControlRequest& request) {
  VOZ_TRY(book, project::normalize_book_project_path(request.projectPath));
  VOZ_TRY(lock, project::lock_project(book));
  VOZ_TRY(repo, prepared_repo(book));
  bool commit = true;
  if (current_book_snapshot_id(repo.get())) {
    VOZ_TRY(changes, book_snapshot_changes(repo.get()));
    commit = !changes.empty();
  }
  if (commit) VOZ_CHECK(snapshot_all(repo.get(), book, "Start book snapshot history"));
  return status_of(repo.get());
}

Result<BookVersionControlStatus> create_book_snapshot(const records::CreateBookSnapshotRequest& request) {
  VOZ_TRY(book, project::normalize_book_project_path(request.projectPath));
  const std::string message(txt::trim(request.message));
  if (message.empty()) return err("Add a snapshot message before creating a snapshot.");
  // Held while the ignore file is written and the files are staged, so the snapshot never
  // catches a change other writers are half-way through.
  VOZ_TRY(lock, project::lock_project(book));
  VOZ_TRY(repo, prepared_repo(book));
  VOZ_TRY(changes, book_snapshot_changes(repo.get()));
  if (changes.empty()) return err("There are no new changes to capture.");
  VOZ_CHECK(snapshot_all(repo.get(), book, message));
  return status_of(repo.get());
}

Result<BookVersionControlStatus> restore_book_snapshot(const records::RestoreBookSnapshotRequest& request) {
  VOZ_TRY(book, project::normalize_book_project_path(request.projectPath));
  const std::string id(txt::trim(request.snapshotId));
  if (id.empty()) return err("Choose a snapshot to restore.");
  VOZ_TRY(repo, open_book_snapshot_repo(book));
  if (!repo) return err("Create a first snapshot before restoring.");
  // Held from the check that nothing is unsaved to the end of the checkout: a save made in
  // between would otherwise be overwritten unseen.
  VOZ_TRY(lock, project::lock_project(book));
  VOZ_CHECK(recover_interrupted_snapshot_work(book));
  VOZ_TRY(status, status_of(repo->get()));
  git_object* raw_obj = nullptr;
  git_object* raw_commit = nullptr;
  const bool resolved = git_revparse_single(&raw_obj, repo->get(), id.c_str()) == 0 &&
                        git_object_peel(&raw_commit, raw_obj, GIT_OBJECT_COMMIT) == 0;
  git_error_clear();
  Object obj(raw_obj), commit(raw_commit);
  git_tree* raw_tree = nullptr;
  if (resolved && git_commit_tree(&raw_tree, reinterpret_cast<git_commit*>(commit.get())) < 0) git_error_clear();
  Tree tree(raw_tree);
  if (!status.clean) {
    // Changes that all lead to this very snapshot are those of a restore of it that was
    // stopped part-way; it may go on. Anything else is the author's unsaved work.
    const bool resuming =
        tree && std::all_of(status.changedFiles.begin(), status.changedFiles.end(), [&](const auto& c) {
          return matches_snapshot(book, tree.get(), c.path) &&
                 (!c.previousPath || matches_snapshot(book, tree.get(), *c.previousPath));
        });
    if (!resuming) return err("Create a snapshot before restoring an older one.");
  }
  if (!resolved) return err("Choose a valid snapshot to restore.");
  if (!tree) return err("Could not restore this snapshot: the snapshot's files could not be read.");
  if (Status restored = restore_tree(repo->get(), book, tree.get()); !restored)
    return err("Could not restore this snapshot: " + restored.error());
  return status_of(repo->get());
}

Result<BookVersionControlStatus> remove_book_version_control(const records::BookVersionControlRequest& request) {
  VOZ_TRY(book, project::normalize_book_project_path(request.projectPath));
  VOZ_TRY(lock, project::lock_project(book));
  const fs::path git_dir = book / ".git";
  struct stat st {};
  const bool present = ::lstat(git_dir.c_str(), &st) == 0;
  if (present && !S_ISDIR(st.st_mode))
    return err("This book uses a Git file instead of a local .git folder, so Vozododer will not remove it.");
  {
    VOZ_TRY(repo, open_book_snapshot_repo(book));
    if (repo && !book_snapshot_repo_is_managed(repo->get()))
      return err("This book already has its own snapshot history, so Vozododer will not remove it.");
  }
  if (present) {
    std::error_code ec;
    fs::remove_all(git_dir, ec);
    if (ec) return err(core::os_error_text(ec));
  }
  return book_version_control_status_for_path(book);
}

Result<std::string> book_snapshot_change_summary(const fs::path& book) {
  VOZ_TRY(repo, open_book_snapshot_repo(book));
  if (!repo) return err("Create a first snapshot before generating a snapshot message.");
  VOZ_TRY(changes, book_snapshot_changes(repo->get()));
  if (changes.empty()) return std::string("No changed files.");

  std::string stats;
  [&] {
    Tree head_tree;
    git_object* raw_head = nullptr;
    if (git_revparse_single(&raw_head, repo->get(), "HEAD^{tree}") == 0)
      head_tree.reset(reinterpret_cast<git_tree*>(raw_head));
    git_error_clear();
    std::vector<std::string> paths;
    for (const auto& c : changes) paths.push_back(c.path);
    std::vector<char*> specs;
    for (auto& p : paths) specs.push_back(p.data());
    git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
    opts.flags = GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS;
    opts.pathspec = {specs.data(), specs.size()};
    git_diff* raw_diff = nullptr;
    if (git_diff_tree_to_workdir_with_index(&raw_diff, repo->get(), head_tree.get(), &opts) < 0) return;
    Diff diff(raw_diff);
    git_diff_stats* raw_stats = nullptr;
    if (git_diff_get_stats(&raw_stats, diff.get()) < 0) return;
    DiffStats ds(raw_stats);
    git_buf buf = GIT_BUF_INIT;
    if (git_diff_stats_to_buf(&buf, ds.get(), GIT_DIFF_STATS_FULL, 80) < 0) return;
    stats = std::string(txt::trim(txt::lossy_utf8(std::string_view(buf.ptr ? buf.ptr : "", buf.size))));
    git_buf_dispose(&buf);
  }();
  git_error_clear();

  std::string out = "Changed files:";
  for (const auto& c : changes) {
    out += "\n- " + c.label + ": " + c.path;
    if (c.previousPath) out += " (was " + *c.previousPath + ")";
  }
  if (!stats.empty()) out += "\nDiff stat:\n" + stats;
  return out;
}

std::string clean_snapshot_message(std::string_view answer) {
  std::string line;
  bool found = false;
  for (std::size_t pos = 0; pos <= answer.size();) {
    std::size_t nl = answer.find('\n', pos);
    if (nl == std::string_view::npos) nl = answer.size();
    std::string_view l = answer.substr(pos, nl - pos);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (!txt::trim(l).empty()) {
      line = std::string(txt::trim(l));
      found = true;
      break;
    }
    pos = nl + 1;
  }
  if (!found) line = "Update book snapshot";
  auto strip = [&](char q) {
    std::size_t b = 0, e = line.size();
    while (b < e && line[b] == q) ++b;
    while (e > b && line[e - 1] == q) --e;
    line = line.substr(b, e - b);
  };
  strip('"');
  strip('\'');
  while (line.rfind("- ", 0) == 0) line.erase(0, 2);
  line = std::string(txt::trim(line));
  std::size_t i = 0;
  for (int n = 0; n < 120 && i < line.size(); ++n) txt::next_code_point(line, i);
  line.resize(i);
  return line;
}

}  // namespace voz::output
