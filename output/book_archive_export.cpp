#include "output/book_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <system_error>

#include "core/files.hpp"
#include "core/progress_throttle.hpp"
#include "core/renames.hpp"
#include "core/text_util.hpp"
#include "core/unique_fd.hpp"
#include "output/book_archive_internal.hpp"
#include "output/export_encryption.hpp"
#include "output/gzip_writer.hpp"
#include "output/snapshot_repo.hpp"
#include "project/lock.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "research/import.hpp"

namespace voz::output {

namespace txt = core::txt;
using namespace archive_detail;

namespace {

constexpr std::size_t kIoChunk = 256 * 1024;

// ---- writing the tar stream -----------------------------------------------------------------

struct TarSink {
  GzipWriter* gz;
  std::string error;
};

la_ssize_t tar_write_cb(struct archive*, void* client, const void* buffer, size_t length) {
  auto* sink = static_cast<TarSink*>(client);
  if (Status s = sink->gz->write(buffer, length); !s.ok()) {
    sink->error = s.error();
    return -1;
  }
  return static_cast<la_ssize_t>(length);
}

struct ArchiveWriteFree {
  void operator()(struct archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

std::string archive_text(struct archive* a, const TarSink* sink = nullptr) {
  if (sink && !sink->error.empty()) return sink->error;
  const char* s = archive_error_string(a);
  return s ? s : "The archive could not be written.";
}

// The tar stream of the entries, gzip-compressed into `gz`, with the archiving events.
Status write_tar_stream(GzipWriter& gz, const fs::path& book, const std::vector<BookArchiveEntry>& entries,
                        const core::AppHandle* app, const std::optional<std::string>& op, std::uint64_t total_files,
                        std::uint64_t total_bytes) {
  const std::string root = book_archive_root(book);
  // per-file progress: the opening event, then at most one per interval and always the last
  core::ProgressThrottle throttle;
  emit_progress(kBookExportProgressEvent, app, op, "archiving", "Archiving book files...", 0, total_files, 0,
                total_bytes);
  throttle.reported();
  TarSink sink{&gz, {}};
  std::unique_ptr<struct archive, ArchiveWriteFree> a(archive_write_new());
  if (!a) return err("Could not start the archive.");
  archive_write_set_format_gnutar(a.get());
  archive_write_add_filter_none(a.get());
  archive_write_set_bytes_per_block(a.get(), 10240);
  archive_write_set_bytes_in_last_block(a.get(), 1);
  if (archive_write_open2(a.get(), &sink, nullptr, tar_write_cb, nullptr, nullptr) != ARCHIVE_OK)
    return err(archive_text(a.get(), &sink));
  std::unique_ptr<archive_entry, EntryFree> e(archive_entry_new());
  std::vector<char> buf(kIoChunk);
  std::uint64_t files_done = 0, bytes_done = 0;
  for (const auto& entry : entries) {
    if (!entry.is_dir && !entry.is_file) continue;
    const std::string name = root + "/" + entry.relative.string();
    archive_entry_clear(e.get());
    core::UniqueFd fd;
    struct stat st {};
    if (entry.is_dir) {
      if (::lstat(entry.source.c_str(), &st) != 0) return err(errno_text());
    } else {
      // Only the regular file the walk saw is read; a link put in its place meanwhile is not.
      fd.reset(::open(entry.source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
      if (fd.get() < 0) return err(errno_text());
      if (::fstat(fd.get(), &st) != 0) return err(errno_text());
      if (!S_ISREG(st.st_mode)) return err(entry.source.string() + " is no longer a regular file.");
    }
    archive_entry_copy_stat(e.get(), &st);
    archive_entry_set_pathname(e.get(), name.c_str());
    if (archive_write_header(a.get(), e.get()) < ARCHIVE_OK) return err(archive_text(a.get(), &sink));
    if (entry.is_file) {
      // The header holds the size seen now; a file that shrinks meanwhile is padded with zeros
      // when the entry is finished, and one that grows is cut at that size.
      std::uint64_t left = static_cast<std::uint64_t>(st.st_size);
      while (left > 0) {
        const ssize_t n = ::read(fd.get(), buf.data(), std::min<std::uint64_t>(buf.size(), left));
        if (n < 0) {
          if (errno == EINTR) continue;
          return err(errno_text());
        }
        if (n == 0) break;
        if (archive_write_data(a.get(), buf.data(), static_cast<size_t>(n)) < 0)
          return err(archive_text(a.get(), &sink));
        left -= static_cast<std::uint64_t>(n);
      }
    }
    if (archive_write_finish_entry(a.get()) < ARCHIVE_OK) return err(archive_text(a.get(), &sink));
    if (entry.is_file) {
      ++files_done;
      bytes_done = sat_add(bytes_done, entry.size);
      if (throttle.due(files_done == total_files))
        emit_progress(kBookExportProgressEvent, app, op, "archiving",
                      "Archiving " + std::to_string(files_done) + " of " + std::to_string(total_files) + " files...",
                      files_done, total_files, bytes_done, total_bytes);
    }
  }
  if (archive_write_close(a.get()) != ARCHIVE_OK) return err(archive_text(a.get(), &sink));
  return gz.finish();
}

// Writes to a file that will be synced at the end: every 8 MiB the kernel is asked to start
// writing the finished part back, so the final sync waits for little more than the tail.
class SyncingFileWriter {
 public:
  explicit SyncingFileWriter(int fd) : fd_(fd) {}
  Status write(const char* data, std::size_t n);

 private:
  static constexpr off_t kWritebackChunk = 8 << 20;
  int fd_;
  off_t written_ = 0;
  off_t flushed_ = 0;
};

Status SyncingFileWriter::write(const char* data, std::size_t n) {
  VOZ_CHECK(write_all(fd_, data, n));
  written_ += static_cast<off_t>(n);
  if (written_ - flushed_ >= kWritebackChunk) {
    ::sync_file_range(fd_, flushed_, written_ - flushed_, SYNC_FILE_RANGE_WRITE);
    flushed_ = written_;
  }
  return ok_status();
}

std::string destination_file_name(const fs::path& dest) {
  const std::string name = dest.filename().string();
  if (name.empty() || !txt::is_valid_utf8(name)) return "book.vozododer-book";
  return name;
}

// Removes the temporary files of earlier exports to `dest` that a killed process left: those
// no export holds locked.
void remove_abandoned_exports(const fs::path& dest) {
  const std::string prefix = "." + destination_file_name(dest) + ".tmp-";
  std::error_code ec;
  for (fs::directory_iterator it(dest.parent_path(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (name.size() != prefix.size() + 36 || name.rfind(prefix, 0) != 0) continue;
    core::UniqueFd fd(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
      continue;
    ::unlink(it->path().c_str());
  }
}

// Writes through `fill` into a temporary file beside the destination, syncs it and renames it
// over the destination. The temporary file never outlives a failure, and one a killed export
// left is removed by the next export to the same place.
Status write_via_temporary(const fs::path& dest, const std::function<Status(int fd)>& fill) {
  const fs::path parent = dest.parent_path();
  if (parent.empty()) return err("Choose a valid folder for the book archive.");
  VOZ_CHECK(project::create_dir_all(parent));
  remove_abandoned_exports(dest);
  const fs::path tmp = parent / ("." + destination_file_name(dest) + ".tmp-" + project::new_uuid_v4());
  core::UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) return err(errno_text());
  // Held until the rename, so no other export takes it for a leftover; one that locked it
  // first has removed it.
  struct stat tst {};
  (void)::flock(fd.get(), LOCK_EX);
  if (::fstat(fd.get(), &tst) == 0 && tst.st_nlink == 0)
    return err("Another export to " + project::path_text(dest) + " is under way. Try again in a moment.");
  auto fail = [&](std::string text) -> Status {
    fd.reset();
    ::unlink(tmp.c_str());
    return err(std::move(text));
  };
  if (Status s = fill(fd.get()); !s.ok()) return fail(s.error());
  if (::fdatasync(fd.get()) != 0) return fail(errno_text());
  // The rename replaces an earlier archive in one step, so it stays whole until the new one is.
  if (::rename(tmp.c_str(), dest.c_str()) != 0) return fail(errno_text());
  fd.close();  // synced: closing loses nothing
  return ok_status();
}

// ---- export steps ----------------------------------------------------------------------------

bool path_rule_excluded(std::string_view rel) {
  // The write lock file belongs to the running processes of this machine, not to the book.
  if (rel == project::kProjectLockFile) return true;
  for (std::string_view p : {".git", ".tessarel", "exports", ".vozododer/build", ".vozododer/logs",
                             ".vozododer/snapshots", ".vozododer/wastebasket"}) {
    if (rel == p || (rel.size() > p.size() && rel.substr(0, p.size()) == p && rel[p.size()] == '/')) return true;
  }
  return false;
}

bool name_rule_excluded(std::string_view name) {
  return name == ".DS_Store" || name.ends_with(".sqlite-wal") || name.ends_with(".sqlite-shm");
}

std::string walk_error_text(const std::error_code& ec, const fs::path& p) {
  return core::os_error_text(ec) + " at " + project::path_text(p);
}

// Folds each metadata database's write-ahead log into the database file.
Status checkpoint_metadata_databases(const fs::path& book) {
  for (const char* folder : {".vozododer", ".tessarel"}) {
    const fs::path dir = book / folder;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(dir, ec))) continue;
    fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec);
    if (ec) return err(walk_error_text(ec, dir));
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) return err(walk_error_text(ec, dir));
      const fs::path p = it->path();
      if (p.extension() != ".sqlite") continue;
      std::error_code sec;
      if (!fs::is_regular_file(p, sec)) continue;
      // A link that leads out of the book is not the book's database.
      if (!project::resolves_inside(book, p)) continue;
      sqlite3* db = nullptr;
      const int rc =
          sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
      if (rc != SQLITE_OK) {
        std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return err(text);
      }
      char* msg = nullptr;
      const int brc =
          sqlite3_exec(db, "PRAGMA busy_timeout = 5000; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, &msg);
      if (brc != SQLITE_OK) {
        std::string text = msg ? msg : sqlite3_errmsg(db);
        sqlite3_free(msg);
        sqlite3_close(db);
        return err("Could not checkpoint SQLite database " + project::path_text(p) + ": " + text);
      }
      sqlite3_close(db);
    }
  }
  return ok_status();
}

fs::path with_archive_extension(fs::path dest) {
  const std::string name = dest.filename().string();
  const auto dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot > 0;
  if (has_ext && name.substr(dot + 1) == "vozododer-book") return dest;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  return dest.parent_path() / (stem + ".vozododer-book");
}

}  // namespace

std::string book_archive_root(const fs::path& book) {
  const std::string name = book.filename().string();
  if (name.empty() || !txt::is_valid_utf8(name)) return "vozododer-book";
  std::string slug = project::slugify_file_segment(name);
  return slug.empty() ? "vozododer-book" : slug;
}

std::optional<std::string> progress_operation_id(const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  std::string_view t = txt::trim(*id);
  std::size_t i = 0;
  for (int n = 0; n < 128 && i < t.size(); ++n) txt::next_code_point(t, i);
  std::string out(t.substr(0, i));
  if (out.empty()) return std::nullopt;
  return out;
}

Result<std::vector<BookArchiveEntry>> select_book_archive_entries(const fs::path& book,
                                                                  const std::optional<fs::path>& skip) {
  std::vector<BookArchiveEntry> out;
  // The skipped file is known by its device and inode, so no entry's path has to be resolved.
  std::optional<std::pair<dev_t, ino_t>> skip_id;
  if (struct stat sst{}; skip && ::stat(skip->c_str(), &sst) == 0) skip_id = std::pair{sst.st_dev, sst.st_ino};
  std::error_code ec;
  fs::recursive_directory_iterator it(book, fs::directory_options::none, ec);
  if (ec) return err(walk_error_text(ec, book));
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return err(walk_error_text(ec, book));
    const fs::path p = it->path();
    const fs::path rel = p.lexically_relative(book);
    const std::string rel_text = project::relative_path_text(rel.string());
    std::string name = p.filename().string();
    if (!txt::is_valid_utf8(name)) name.clear();
    if (path_rule_excluded(rel_text)) {
      // Everything below an excluded folder is excluded too, so the walk need not enter it.
      if (it->is_directory(ec) && !it->is_symlink(ec)) it.disable_recursion_pending();
      ec.clear();
      continue;
    }
    // A .git at any depth (and the names other systems take for it) is another repository,
    // never the book's: it is left out with everything in it, as the import leaves it out.
    if (git_refuses_name(name)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) it.disable_recursion_pending();
      ec.clear();
      continue;
    }
    if (name_rule_excluded(name)) continue;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return err(errno_text() + " at " + project::path_text(p));
    if (skip_id && S_ISREG(st.st_mode) && st.st_dev == skip_id->first && st.st_ino == skip_id->second) continue;
    BookArchiveEntry e;
    e.source = p;
    e.relative = rel;
    e.is_dir = S_ISDIR(st.st_mode);
    e.is_file = S_ISREG(st.st_mode);
    e.size = e.is_file ? static_cast<std::uint64_t>(st.st_size) : 0;
    out.push_back(std::move(e));
  }
  return out;
}

Result<std::string> build_book_archive_bytes_from_entries(const fs::path& book,
                                                          const std::vector<BookArchiveEntry>& entries,
                                                          const core::AppHandle* app,
                                                          const std::optional<std::string>& op,
                                                          std::uint64_t total_files, std::uint64_t total_bytes) {
  std::string bytes;
  GzipWriter gz([&](const char* d, std::size_t n) -> Status {
    bytes.append(d, n);
    return ok_status();
  });
  VOZ_CHECK(write_tar_stream(gz, book, entries, app, op, total_files, total_bytes));
  return bytes;
}

Result<records::ExportBookArchiveResult> export_book_archive_impl(const core::AppHandle* app,
                                                                  const records::ExportBookArchiveRequest& request) {
  VOZ_TRY(book, project::normalize_project_path(request.projectPath));
  {
    struct stat st {};
    if (::lstat((book / "book.md").c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return err("Choose a Vozododer book folder to export.");
  }
  // A package sealed with an empty passphrase could never be opened again by the import, so
  // none is written.
  if (request.encryption && request.encryption->passphrase.empty())
    return err("Enter a passphrase to encrypt the book archive.");
  const std::string_view dest_text = txt::trim(request.destinationPath);
  if (dest_text.empty()) return err("Choose where to save the book archive.");
  const fs::path dest = with_archive_extension(fs::path(std::string(dest_text)));
  if (dest.parent_path().empty()) return err("Choose a valid folder for the book archive.");

  // The book's writers wait until every file is packed, so the archive never holds half of a
  // change that spans several files (and the databases stay as checkpointed).
  VOZ_TRY(lock, project::lock_project(book));
  const auto op = progress_operation_id(request.operationId);
  emit_progress(kBookExportProgressEvent, app, op, "preparing", "Preparing book export...", 0, 0, 0, 0);
  VOZ_CHECK(research::normalize_research_metadata_for_project(book));
  VOZ_CHECK(checkpoint_metadata_databases(book));
  VOZ_CHECK(project::create_dir_all(dest.parent_path()));
  std::optional<fs::path> existing;
  {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(dest, ec))) {
      const fs::path c = fs::canonical(dest, ec);
      if (!ec) existing = c;
    }
  }
  VOZ_TRY(entries, select_book_archive_entries(book, existing));
  std::uint64_t total_files = 0, total_bytes = 0;
  for (const auto& e : entries)
    if (e.is_file) ++total_files, total_bytes = sat_add(total_bytes, e.size);

  if (!request.encryption) {
    VOZ_CHECK(write_via_temporary(dest, [&](int fd) -> Status {
      SyncingFileWriter file(fd);
      GzipWriter gz([&file](const char* d, std::size_t n) { return file.write(d, n); });
      return write_tar_stream(gz, book, entries, app, op, total_files, total_bytes);
    }));
  } else {
    VOZ_TRY(bytes, build_book_archive_bytes_from_entries(book, entries, app, op, total_files, total_bytes));
    emit_progress(kBookExportProgressEvent, app, op, "encrypting", "Encrypting export...", total_files, total_files,
                  total_bytes, total_bytes);
    auto package = encrypt_export_package(bytes, request.encryption->passphrase);
    bytes.clear();
    bytes.shrink_to_fit();
    if (!package) return err(package.error());
    emit_progress(kBookExportProgressEvent, app, op, "writing", "Writing encrypted export...", total_files, total_files,
                  total_bytes, total_bytes);
    VOZ_CHECK(write_via_temporary(dest, [&](int fd) -> Status {
      SyncingFileWriter file(fd);
      for (std::size_t at = 0; at < package->size(); at += kIoChunk)
        VOZ_CHECK(file.write(package->data() + at, std::min(kIoChunk, package->size() - at)));
      return ok_status();
    }));
  }
  emit_progress(kBookExportProgressEvent, app, op, "done", "Book export complete.", total_files, total_files,
                total_bytes, total_bytes);
  return records::ExportBookArchiveResult{project::path_text(dest), destination_file_name(dest)};
}

}  // namespace voz::output
