#include "output/book_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/file_lock.hpp"
#include "core/files.hpp"
#include "core/progress_throttle.hpp"
#include "core/unique_fd.hpp"
#include "core/renames.hpp"
#include "output/export_encryption.hpp"
#include "project/app_log.hpp"
#include "project/manifest.hpp"
#include "project/lock.hpp"
#include "project/names.hpp"
#include "core/parallel.hpp"
#include "project/paths.hpp"
#include "project/starter.hpp"
#include "core/text_util.hpp"
#include "research/import.hpp"

namespace voz::output {

namespace txt = core::txt;
using records::ExportBookArchiveProgressEvent;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kProgressInterval = std::chrono::milliseconds(75);
constexpr std::size_t kIoChunk = 256 * 1024;
constexpr std::size_t kMaxEntryPathBytes = 4096;

std::string errno_text(int e = errno) { return core::os_error_text(e); }

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

void emit_progress(std::string_view event, const core::AppHandle* app, const std::optional<std::string>& op,
                   std::string stage, std::string message, std::uint64_t files_done, std::uint64_t total_files,
                   std::uint64_t bytes_done, std::uint64_t total_bytes) {
  if (!app || !op) return;
  ExportBookArchiveProgressEvent e{*op,        std::move(stage), std::move(message), files_done,
                                   total_files, bytes_done,      total_bytes};
  core::emit_event(*app, std::string(event), rec::to_compact(e));
}

// ---- the gzip member ---------------------------------------------------------------------------

// One gzip member with a fixed header (no name, time 0, extra flags 0, OS byte 255), deflated
// at level 6 with the default strategy, as gzip does by default. The input is cut into blocks
// that are deflated on worker threads while the caller goes on reading the next ones: each
// block is primed with the 32 KiB before it and ends on a byte boundary (a sync flush), so the
// blocks joined in order are one ordinary deflate stream that any gzip reader unpacks. Finished
// blocks are handed to `out` in order as soon as they are ready, so writing the file overlaps
// the compression too.
class GzipWriter {
 public:
  using Out = std::function<Status(const char*, std::size_t)>;
  explicit GzipWriter(Out out)
      : out_(std::move(out)), workers_(core::parallel_threads()), slots_(2 * workers_ + 2), pool_(workers_) {}
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;
  // Blocks still being deflated are waited for, so no worker outlives the buffers it reads.
  ~GzipWriter() { pool_.join(); }

  Status write(const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      if (!filling_) VOZ_CHECK(start_block());
      Slot& b = *filling_;
      const std::size_t take = std::min(n, kBlock - b.in_size);
      std::memcpy(b.in.get() + b.dict_size + b.in_size, p, take);
      b.in_size += take;
      p += take, n -= take;
      if (b.in_size == kBlock) VOZ_CHECK(submit(false));
    }
    return ok_status();
  }

  Status finish() {
    if (!filling_) VOZ_CHECK(start_block());
    VOZ_CHECK(submit(true));
    while (in_flight_ > 0) VOZ_CHECK(emit_oldest(true));
    unsigned char trailer[8];
    for (int k = 0; k < 4; ++k) trailer[k] = static_cast<unsigned char>((crc_ >> (8 * k)) & 0xFF);
    for (int k = 0; k < 4; ++k) trailer[4 + k] = static_cast<unsigned char>((total_in_ >> (8 * k)) & 0xFF);
    return out_(reinterpret_cast<const char*>(trailer), sizeof trailer);
  }

 private:
  static constexpr std::size_t kBlock = 256 * 1024;
  static constexpr std::size_t kWindow = 32 * 1024;

  // One block: the 32 KiB before it, its input, its deflater and its output, made once and
  // reused round the ring, so the workers never allocate or free memory while they compress.
  struct Slot {
    z_stream z{};
    bool started = false;
    std::unique_ptr<char[]> in{new char[kWindow + kBlock]};
    std::size_t dict_size = 0, in_size = 0;
    std::unique_ptr<char[]> out;
    std::size_t capacity = 0, size = 0;
    bool last = false;
    uLong crc = 0;
    bool failed = false;
    bool done = false;  // guarded by the writer's mutex
    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() {
      if (started) deflateEnd(&z);
    }
  };

  static void deflate_block(Slot& b) {
    b.failed = true;
    b.size = 0;
    if (!b.started) {
      if (deflateInit2(&b.z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
      b.started = true;
    } else if (deflateReset(&b.z) != Z_OK) {
      return;
    }
    if (b.dict_size > 0 &&
        deflateSetDictionary(&b.z, reinterpret_cast<const Bytef*>(b.in.get()), static_cast<uInt>(b.dict_size)) != Z_OK)
      return;
    // Room for the whole block at once, with the flush marker and the end of the stream.
    const std::size_t need = deflateBound(&b.z, static_cast<uLong>(kBlock)) + 16;
    if (b.capacity < need) {
      b.out.reset(new char[need]);
      b.capacity = need;
    }
    const auto* input = reinterpret_cast<const Bytef*>(b.in.get() + b.dict_size);
    b.z.next_in = const_cast<Bytef*>(input);
    b.z.avail_in = static_cast<uInt>(b.in_size);
    b.z.next_out = reinterpret_cast<Bytef*>(b.out.get());
    b.z.avail_out = static_cast<uInt>(b.capacity);
    const int rc = deflate(&b.z, b.last ? Z_FINISH : Z_SYNC_FLUSH);
    b.size = b.capacity - b.z.avail_out;
    b.failed = b.last ? rc != Z_STREAM_END : (rc != Z_OK || b.z.avail_in != 0 || b.z.avail_out == 0);
    b.crc = crc32(0L, input, static_cast<uInt>(b.in_size));
  }

  Slot& slot(std::size_t k) { return slots_[k % slots_.size()]; }

  // Takes the next slot of the ring, waiting for its previous block to be written out first,
  // and primes it with the end of the block before.
  Status start_block() {
    if (!header_written_) {
      static constexpr char kHeader[10] = {'\x1f', '\x8b', '\x08', 0, 0, 0, 0, 0, 0, '\xff'};
      VOZ_CHECK(out_(kHeader, sizeof kHeader));
      header_written_ = true;
    }
    while (in_flight_ == slots_.size()) VOZ_CHECK(emit_oldest(true));
    Slot& b = slot(next_);
    b.in_size = 0;
    b.dict_size = 0;
    if (next_ > 0) {
      // The block before is only read by its worker meanwhile, never written.
      const Slot& prev = slot(next_ - 1);
      b.dict_size = std::min(kWindow, prev.dict_size + prev.in_size);
      std::memcpy(b.in.get(), prev.in.get() + prev.dict_size + prev.in_size - b.dict_size, b.dict_size);
    }
    filling_ = &b;
    return ok_status();
  }

  Status submit(bool last) {
    Slot& b = *filling_;
    filling_ = nullptr;
    b.last = last;
    {
      std::lock_guard lock(m_);
      b.done = false;
    }
    ++next_, ++in_flight_;
    boost::asio::post(pool_, [this, &b] {
      deflate_block(b);
      {
        std::lock_guard lock(m_);
        b.done = true;
      }
      cv_.notify_all();
    });
    // Blocks already finished go out now, so the file is written while the rest compress.
    while (in_flight_ > 0) {
      {
        std::lock_guard lock(m_);
        if (!slot(next_ - in_flight_).done) break;
      }
      VOZ_CHECK(emit_oldest(false));
    }
    return ok_status();
  }

  // Writes out the oldest block in flight, waiting for it when asked to.
  Status emit_oldest(bool wait) {
    Slot& b = slot(next_ - in_flight_);
    if (wait) {
      std::unique_lock lock(m_);
      cv_.wait(lock, [&] { return b.done; });
    }
    --in_flight_;
    if (b.failed) return err("gzip stream error");
    crc_ = crc32_combine(crc_, b.crc, static_cast<z_off_t>(b.in_size));
    total_in_ += b.in_size;
    if (b.size) VOZ_CHECK(out_(b.out.get(), b.size));
    return ok_status();
  }

  Out out_;
  std::size_t workers_;
  std::vector<Slot> slots_;
  std::mutex m_;
  std::condition_variable cv_;
  std::size_t next_ = 0;       // blocks started so far
  std::size_t in_flight_ = 0;  // submitted and not yet written out, oldest first
  Slot* filling_ = nullptr;
  uLong crc_ = crc32(0L, Z_NULL, 0);
  std::uint64_t total_in_ = 0;
  bool header_written_ = false;
  boost::asio::thread_pool pool_;  // last: joined (in the destructor) before anything above goes
};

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
struct ArchiveReadFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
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

Status write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return err(errno_text());
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return ok_status();
}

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
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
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
      const int rc = sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                     nullptr);
      if (rc != SQLITE_OK) {
        std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return err(text);
      }
      char* msg = nullptr;
      const int brc = sqlite3_exec(db, "PRAGMA busy_timeout = 5000; PRAGMA wal_checkpoint(TRUNCATE);", nullptr,
                                   nullptr, &msg);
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
  if (struct stat sst {}; skip && ::stat(skip->c_str(), &sst) == 0) skip_id = std::pair{sst.st_dev, sst.st_ino};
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
    emit_progress(kBookExportProgressEvent, app, op, "writing", "Writing encrypted export...", total_files,
                  total_files, total_bytes, total_bytes);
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

// ---- reading archives ---------------------------------------------------------------------------

namespace {

// The components of an entry path, "." folded away; the first component is checked by the
// caller's rules.
struct SplitPath {
  bool absolute = false;
  std::vector<std::string_view> parts;  // raw components, "." kept only when it is first
};

SplitPath split_entry_path(std::string_view path) {
  SplitPath out;
  out.absolute = !path.empty() && path.front() == '/';
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view c = path.substr(i, j - i);
    if (!c.empty() && !(c == "." && (!out.parts.empty() || out.absolute))) out.parts.push_back(c);
    i = j + 1;
  }
  // A "." that is not the first component of a relative path folds away; a first one stays.
  return out;
}

// A reader over archive bytes: gzip decoding and tar entries.
struct TarReader {
  std::unique_ptr<struct archive, ArchiveReadFree> a;
  std::string open_error;

  explicit TarReader(std::string_view bytes) : a(archive_read_new()) {
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x1F || static_cast<unsigned char>(bytes[1]) != 0x8B) {
      open_error = "invalid gzip header";
      return;
    }
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    archive_read_support_format_gnutar(a.get());
    if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) open_error = text();
  }
  std::string text() const {
    const char* s = archive_error_string(a.get());
    return s ? s : "The archive could not be read.";
  }
  // ARCHIVE_OK with an entry, ARCHIVE_EOF at the end, or an error text.
  Result<archive_entry*> next(bool& end) {
    archive_entry* e = nullptr;
    const int rc = archive_read_next_header(a.get(), &e);
    end = rc == ARCHIVE_EOF;
    if (end) return static_cast<archive_entry*>(nullptr);
    if (rc < ARCHIVE_WARN) return err(text());
    return e;
  }
};

// Only folders and regular files are unpacked; links and special files are refused outright.
Status check_entry_kind(archive_entry* e, std::string_view path) {
  const auto type = archive_entry_filetype(e);
  const bool linked = archive_entry_hardlink(e) != nullptr || archive_entry_symlink(e) != nullptr;
  if (linked || (type != AE_IFREG && type != AE_IFDIR))
    return err("Book archive contains a link or special file, which cannot be imported: " + txt::lossy_utf8(path));
  return ok_status();
}

Result<fs::path> destination_parent(const std::optional<std::string>& requested) {
  if (requested && !txt::trim(*requested).empty()) return project::resolve_project_path(*requested);
  return project::default_books_parent_path();
}

Result<fs::path> archive_path_of(const std::string& text) {
  const fs::path p(std::string(txt::trim(text)));
  std::error_code ec;
  if (p.empty() || !fs::is_regular_file(p, ec)) return err("Choose an existing .vozododer-book archive.");
  return p;
}

// The bytes of an archive: the file read into memory of its own (made ready in one call, so
// a large archive does not fault its pages in one by one), or the opened sealed package.
class ArchiveBytes {
 public:
  ArchiveBytes() = default;
  ArchiveBytes(ArchiveBytes&& o) noexcept
      : map_(std::exchange(o.map_, nullptr)), capacity_(std::exchange(o.capacity_, 0)),
        size_(std::exchange(o.size_, 0)), owned_(std::move(o.owned_)) {}
  ArchiveBytes& operator=(ArchiveBytes&& o) noexcept {
    if (this != &o) {
      unmap();
      map_ = std::exchange(o.map_, nullptr);
      capacity_ = std::exchange(o.capacity_, 0);
      size_ = std::exchange(o.size_, 0);
      owned_ = std::move(o.owned_);
    }
    return *this;
  }
  ~ArchiveBytes() { unmap(); }

  static Result<ArchiveBytes> read(int fd, std::size_t size) {
    ArchiveBytes b;
    if (size > 0) {
      void* m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      if (m == MAP_FAILED) return err(errno_text());
      b.map_ = static_cast<char*>(m);
      b.capacity_ = size;
    }
    while (b.size_ < size) {
      const ssize_t n = ::read(fd, b.map_ + b.size_, size - b.size_);
      if (n < 0) {
        if (errno == EINTR) continue;
        return err(errno_text());
      }
      if (n == 0) break;
      b.size_ += static_cast<std::size_t>(n);
    }
    return b;
  }
  void replace(std::string bytes) {
    unmap();
    owned_ = std::move(bytes);
  }
  operator std::string_view() const { return map_ ? std::string_view(map_, size_) : std::string_view(owned_); }

 private:
  void unmap() {
    if (map_) ::munmap(map_, capacity_);
    map_ = nullptr, capacity_ = 0, size_ = 0;
  }
  char* map_ = nullptr;
  std::size_t capacity_ = 0, size_ = 0;
  std::string owned_;
};

Result<ArchiveBytes> read_archive_file(const fs::path& p) {
  core::UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return err(errno_text());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(errno_text());
  if (!S_ISREG(st.st_mode)) return err("Choose an existing .vozododer-book archive.");
  if (static_cast<std::uint64_t>(st.st_size) > kMaxArchiveFileBytes)
    return err("This book archive is larger than 4 GB, which Vozododer does not import.");
  return ArchiveBytes::read(fd.get(), static_cast<std::size_t>(st.st_size));
}

Status open_encrypted(ArchiveBytes& bytes, const std::optional<std::string>& passphrase) {
  if (!is_encrypted_export(bytes)) return ok_status();
  if (!passphrase || passphrase->empty()) return err(std::string(kPassphraseRequiredText));
  auto plain = decrypt_export_package(bytes, *passphrase);
  if (!plain) return err(std::string(kUnableToDecryptText));
  bytes.replace(std::move(plain).value());
  return ok_status();
}

std::uint64_t free_bytes_at(const fs::path& dir) {
  // The nearest existing folder at or above `dir` tells the file system's free space.
  fs::path p = dir;
  struct statvfs vfs {};
  while (!p.empty()) {
    if (::statvfs(p.c_str(), &vfs) == 0) return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  return UINT64_MAX;
}

// Removes the staging folder however the import ends.
struct StagingGuard {
  fs::path dir;
  ~StagingGuard() {
    if (dir.empty()) return;
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Folders of the book get the user's usual mode (0777 less the umask), as any folder they make.
Status make_dir_in(const fs::path& p) {
  if (::mkdir(p.c_str(), 0777) == 0) return ok_status();
  if (errno != EEXIST) return err(errno_text());
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return err(errno_text());
  if (!S_ISDIR(st.st_mode)) return err("Book archive has a file and a folder of the same name: " + project::path_text(p));
  return ok_status();
}

struct DirMode {
  fs::path path;
  mode_t mode;
  time_t mtime;
};

// Unpacks one entry below the staging folder. Every component was checked, and the staging
// folder holds only what this import created (folders and regular files, never links), so
// nothing lands outside it.
Status unpack_entry(struct archive* a, archive_entry* e, const fs::path& staging,
                    const std::vector<std::string_view>& parts, std::vector<DirMode>& dirs) {
  fs::path target = staging;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    target /= std::string(parts[i]);
    VOZ_CHECK(make_dir_in(target));
  }
  target /= std::string(parts.back());
  const mode_t mode = archive_entry_perm(e) & 0777;
  if (archive_entry_filetype(e) == AE_IFDIR) {
    VOZ_CHECK(make_dir_in(target));
    dirs.push_back({target, static_cast<mode_t>(mode | 0700), archive_entry_mtime(e)});
    return ok_status();
  }
  core::UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return err(errno_text() + " at " + project::path_text(target));
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  std::uint64_t written = 0;
  for (;;) {
    const int rc = archive_read_data_block(a, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) {
      const char* s = archive_error_string(a);
      return err(s ? s : "The archive could not be read.");
    }
    if (offset < 0 || static_cast<std::uint64_t>(offset) != written) {
      // sparse entries: fill the hole
      if (offset < 0 || static_cast<std::uint64_t>(offset) < written) return err("Book archive is damaged.");
      if (::ftruncate(fd.get(), offset) != 0 || ::lseek(fd.get(), offset, SEEK_SET) < 0) return err(errno_text());
      written = static_cast<std::uint64_t>(offset);
    }
    VOZ_CHECK(write_all(fd.get(), static_cast<const char*>(block), size));
    written += size;
  }
  if (::fchmod(fd.get(), mode) != 0) return err(errno_text());
  const struct timespec times[2] = {{0, UTIME_OMIT}, {archive_entry_mtime(e), 0}};
  ::futimens(fd.get(), times);
  if (fd.close() != 0) return err(errno_text());
  return ok_status();
}

struct Archive {
  ArchiveBytes bytes;
  fs::path parent;
  std::uint64_t file_size = 0;
};

Result<Archive> open_archive(const std::string& archive_path, const std::optional<std::string>& parent_text) {
  VOZ_TRY(path, archive_path_of(archive_path));
  VOZ_TRY(parent, destination_parent(parent_text));
  Archive a;
  a.parent = parent;
  std::error_code ec;
  a.file_size = fs::file_size(path, ec);
  if (ec) a.file_size = 0;
  VOZ_TRY(bytes, read_archive_file(path));
  a.bytes = std::move(bytes);
  return a;
}

bool exists_following_links(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

Result<std::string> validate_book_archive_entry_path(std::string_view path) {
  const SplitPath s = split_entry_path(path);
  if (s.absolute) return err("Book archive contains an unsafe path.");
  if (s.parts.empty()) return err("Book archive contains an empty path.");
  if (s.parts.front() == "." || s.parts.front() == "..") return err("Book archive contains an unsafe path.");
  if (!txt::is_valid_utf8(s.parts.front())) return err("Book archive contains an invalid folder name.");
  for (std::size_t i = 1; i < s.parts.size(); ++i)
    if (s.parts[i] == "..") return err("Book archive contains an unsafe path.");
  return std::string(s.parts.front());
}

Status check_book_archive_root_name(std::string_view root) {
  std::string shown;
  bool control = false;
  for (unsigned char c : root) {
    if (c < 0x20 || c == 0x7F) {
      control = true;
      static const char* hex = "0123456789ABCDEF";
      shown += c == '\n' ? std::string("\\n") : std::string("\\x") + hex[c >> 4] + hex[c & 15];
    } else {
      shown.push_back(static_cast<char>(c));
    }
  }
  if (root.size() > kMaxArchiveRootNameBytes)
    return err("Book archive's folder name is longer than 255 bytes, which no folder name can be: " +
               txt::lossy_utf8(root.substr(0, 80)) + "...");
  if (control)
    return err("Book archive's folder name holds a line break or control character, which a folder name cannot: " +
               shown);
  return ok_status();
}

namespace {

// The root's own .git is left out on import, as export never writes one: a repository that
// came with an archive would steer the snapshot commands.
bool is_root_git_entry(const SplitPath& parts) { return parts.parts.size() >= 2 && parts.parts[1] == ".git"; }

std::string not_enough_space_text(std::uint64_t need) {
  return "There is not enough free disk space to import this book: it needs about " +
         std::to_string(need / (1 << 20) + 1) + " MB.";
}

// Room for the unpacked files plus a little for folders and headers.
std::uint64_t space_needed(std::uint64_t bytes) { return sat_add(bytes, bytes / 64 + (1 << 20)); }

}  // namespace

Result<BookArchiveInspection> inspect_book_archive_bytes(std::string_view bytes, std::uint64_t free_space) {
  TarReader r(bytes);
  if (!r.open_error.empty()) return err(r.open_error);
  BookArchiveInspection out;
  std::uint64_t entries = 0;
  for (;;) {
    bool end = false;
    VOZ_TRY(e, r.next(end));
    if (end) break;
    const char* raw = archive_entry_pathname(e);
    const std::string_view path = raw ? raw : "";
    if (path.size() > kMaxEntryPathBytes) return err("Book archive contains an unsafe path.");
    VOZ_TRY(first, validate_book_archive_entry_path(path));
    if (entries == 0) {
      VOZ_CHECK(check_book_archive_root_name(first));
      out.root = first;
    } else if (first != out.root) {
      return err("Book archive must contain one top-level book folder.");
    }
    ++entries;
    if (is_root_git_entry(split_entry_path(path))) continue;
    VOZ_CHECK(check_entry_kind(e, path));
    if (entries > kMaxArchiveEntries) return err("Book archive holds more than a million entries, which Vozododer does not import.");
    if (archive_entry_filetype(e) == AE_IFREG) {
      ++out.files;
      if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0)
        out.bytes = sat_add(out.bytes, static_cast<std::uint64_t>(archive_entry_size(e)));
      // Decided on the header alone, before the entry's data is inflated.
      if (out.bytes > kMaxArchiveUnpackedBytes)
        return err("Book archive unpacks to more than 64 GB, which Vozododer does not import.");
      if (space_needed(out.bytes) > free_space) return err(not_enough_space_text(space_needed(out.bytes)));
    }
  }
  if (entries == 0) return err("Book archive did not contain any project files.");
  return out;
}

Result<fs::path> book_archive_import_destination(const fs::path& parent, std::string_view root,
                                                 const std::optional<std::string>& mode) {
  if (!mode || mode->empty() || *mode == "createCopy") return project::unique_destination_path(parent, root);
  if (*mode == "overwrite") return parent / std::string(root);
  return err("Unsupported book import mode: " + *mode);
}

Result<records::PreviewBookArchiveImportResult> preview_book_archive_import_impl(
    const records::PreviewBookArchiveImportRequest& request) {
  VOZ_TRY(archive, open_archive(request.archivePath, request.destinationParentPath));
  VOZ_CHECK(open_encrypted(archive.bytes, request.passphrase));
  VOZ_TRY(inspection, inspect_book_archive_bytes(archive.bytes));
  const fs::path preferred = archive.parent / inspection.root;
  records::PreviewBookArchiveImportResult out;
  out.archiveRoot = inspection.root;
  out.destinationParentPath = project::path_text(archive.parent);
  out.preferredDestinationPath = project::path_text(preferred);
  out.copyDestinationPath = project::path_text(project::unique_destination_path(archive.parent, inspection.root));
  out.existingDestination = exists_following_links(preferred);
  return out;
}

namespace {

constexpr std::string_view kStagingPrefix = ".vozododer-import-";
constexpr std::string_view kAsidePrefix = ".vozododer-replaced-";

bool is_real_dir(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists_here(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// The folders directly in `dir` (links and files not counted).
std::vector<std::string> folders_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (is_real_dir(it->path())) out.push_back(it->path().filename().native());
  return out;
}

void report_sweep(const std::optional<fs::path>& book, const std::string& event, const std::string& message,
                  const fs::path& found) {
  std::fprintf(stderr, "vozododer: %s %s\n", message.c_str(), project::path_text(found).c_str());
  if (!book) return;
  project::append_app_log_event({*book, "info", "vozododer::output", event, std::nullopt, "book-import", "recover",
                                 message, json::Value{{"path", project::path_text(found)}}});
}

// The book folder at `p` when there is one, for the log.
std::optional<fs::path> book_at(const fs::path& p) {
  struct stat st {};
  if (::lstat((p / project::kBookFileName).c_str(), &st) == 0 && S_ISREG(st.st_mode) && is_real_dir(p)) return p;
  return std::nullopt;
}

void remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// One staging folder of an interrupted import, with the set-aside book of the same import.
void sweep_staging(const fs::path& parent, const fs::path& staging) {
  auto held = core::lock_folder(staging, std::chrono::milliseconds(0));
  if (!held) return;  // an import is still working in it
  const std::string suffix = staging.filename().native().substr(kStagingPrefix.size());
  const fs::path aside = parent / (std::string(kAsidePrefix) + suffix);
  const std::vector<std::string> unpacked = folders_in(staging);
  const std::optional<std::string> root = unpacked.size() == 1 ? std::optional(unpacked.front()) : std::nullopt;
  if (is_real_dir(aside)) {
    if (!unpacked.empty() && root) {
      // The old book was set aside and the new one never moved in: the old one goes back.
      fs::path back = parent / *root;
      if (exists_here(back)) back = project::unique_destination_path(parent, *root);
      if (core::rename_no_replace(aside, back))
        report_sweep(book_at(back), "book_import_restored_set_aside_book",
                     "An interrupted import had set this book aside; it was put back.", back);
    } else if (unpacked.empty()) {
      // The new book landed; only the old one was still to be removed.
      remove_tree(aside);
      report_sweep(std::nullopt, "book_import_removed_replaced_book",
                   "Removed the replaced book left by an interrupted import:", aside);
    }
  }
  const std::optional<fs::path> book = root ? book_at(parent / *root) : std::nullopt;
  remove_tree(staging);
  report_sweep(book, "book_import_removed_staging_folder", "Removed the staging folder of an interrupted import:",
               staging);
}

}  // namespace

void sweep_book_import_leftovers(const fs::path& parent) {
  // An import creates its staging folder and locks it under this lock, so none is taken for a
  // leftover in between.
  auto parent_lock = core::lock_folder(parent, std::chrono::milliseconds(2000));
  if (!parent_lock) return;
  std::error_code ec;
  std::vector<fs::path> staging;
  for (fs::directory_iterator it(parent, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (name.rfind(kStagingPrefix, 0) == 0 && is_real_dir(it->path())) staging.push_back(it->path());
  }
  for (const fs::path& p : staging) sweep_staging(parent, p);
  // A set-aside book without its staging folder: where it belongs is unknown, so it is kept
  // and said.
  for (fs::directory_iterator it(parent, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (name.rfind(kAsidePrefix, 0) == 0 && is_real_dir(it->path()))
      report_sweep(std::nullopt, "book_import_kept_set_aside_book",
                   "Kept a book set aside by an interrupted import; its destination is not known:", it->path());
  }
}

Result<records::ImportBookArchiveResult> import_book_archive_impl(const core::AppHandle* app,
                                                                  const records::ImportBookArchiveRequest& request) {
  const auto op = progress_operation_id(request.operationId);
  VOZ_TRY(archive_path, archive_path_of(request.archivePath));
  VOZ_TRY(parent_given, destination_parent(request.destinationParentPath));
  std::error_code sec;
  std::uint64_t size = fs::file_size(archive_path, sec);
  if (sec) size = 0;
  emit_progress(kBookImportProgressEvent, app, op, "reading", "Reading book archive...", 0, 0, 0, size);
  VOZ_TRY(bytes, read_archive_file(archive_path));
  if (is_encrypted_export(bytes)) {
    emit_progress(kBookImportProgressEvent, app, op, "decrypting", "Decrypting book archive...", 0, 0, size, size);
    VOZ_CHECK(open_encrypted(bytes, request.passphrase));
  }
  VOZ_CHECK(project::create_dir_all(parent_given));
  // The library folder as it really is, so the destination is held inside it whatever links
  // lead there.
  const fs::path parent = fs::canonical(parent_given, sec);
  if (sec) return err(core::os_error_text(sec));
  VOZ_TRY(parent_lock, core::lock_folder(parent));
  sweep_book_import_leftovers(parent);
  const fs::path staging_path =
      project::unique_destination_path(parent, std::string(kStagingPrefix) + project::new_uuid_v4());
  if (::mkdir(staging_path.c_str(), 0700) != 0) return err(errno_text());
  StagingGuard staging{staging_path};
  // Held while the import works, so no sweep takes the folder for a leftover.
  VOZ_TRY(staging_lock, core::lock_folder(staging_path));
  parent_lock.release();

  VOZ_TRY(inspection, inspect_book_archive_bytes(bytes, free_bytes_at(parent)));
  const std::uint64_t n = inspection.files, b = inspection.bytes;

  core::ProgressThrottle throttle;
  emit_progress(kBookImportProgressEvent, app, op, "extracting", "Extracting book files...", 0, n, 0, b);
  throttle.reported();
  TarReader r(bytes);
  if (!r.open_error.empty()) return err(r.open_error);
  std::vector<DirMode> dirs;
  std::string root;
  std::uint64_t files_done = 0, bytes_done = 0, entries = 0;
  for (;;) {
    bool end = false;
    VOZ_TRY(e, r.next(end));
    if (end) break;
    const char* raw = archive_entry_pathname(e);
    const std::string_view path = raw ? raw : "";
    VOZ_TRY(first, validate_book_archive_entry_path(path));
    if (entries++ == 0)
      root = first;
    else if (first != root)
      return err("Book archive must contain one top-level book folder.");
    const SplitPath parts = split_entry_path(path);
    if (is_root_git_entry(parts)) continue;
    VOZ_CHECK(check_entry_kind(e, path));
    VOZ_CHECK(unpack_entry(r.a.get(), e, staging_path, parts.parts, dirs));
    if (archive_entry_filetype(e) == AE_IFREG) {
      ++files_done;
      if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0)
        bytes_done = sat_add(bytes_done, static_cast<std::uint64_t>(archive_entry_size(e)));
      if (throttle.due(files_done == n))
        emit_progress(kBookImportProgressEvent, app, op, "extracting",
                      "Extracting " + std::to_string(files_done) + " of " + std::to_string(n) + " files...",
                      files_done, n, bytes_done, b);
    }
  }
  if (entries == 0) return err("Book archive did not contain any project files.");
  // Folder modes and times last, deepest first, so writing into them was never refused.
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
    ::chmod(it->path.c_str(), it->mode);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {it->mtime, 0}};
    ::utimensat(AT_FDCWD, it->path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }

  const fs::path extracted = staging_path / root;
  struct stat st {};
  if (::lstat(extracted.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return err("Book archive must contain one top-level book folder.");
  if (::lstat((extracted / "book.md").c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return err("Book archive is missing book.md.");
  if (::lstat((extracted / "vozododer.project.json").c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return err("Book archive is missing vozododer.project.json.");
  VOZ_TRY(manifest, project::read_project_manifest(extracted));
  VOZ_CHECK(project::validate_project_manifest(manifest));

  VOZ_TRY(dest, book_archive_import_destination(parent, root, request.importMode));
  emit_progress(kBookImportProgressEvent, app, op, "finalizing", "Finalizing imported book...", n, n, b, b);

  const bool overwrite = request.importMode && *request.importMode == "overwrite";
  if (overwrite && ::stat(dest.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode))
      return err("Cannot overwrite " + project::path_text(dest) + " because it is not a folder.");
    // A link at the destination is followed to the folder it names, which must lie in the
    // library folder: nothing outside it is locked, set aside or replaced.
    std::error_code cec;
    const fs::path resolved = fs::canonical(dest, cec);
    if (cec) return err(core::os_error_text(cec));
    if (!project::resolves_inside(parent, resolved) || resolved == parent)
      return err("Cannot overwrite " + project::path_text(dest) + " because it leads outside the library folder.");
    dest = resolved;
    // The old book's writers finish before it is replaced, and none starts until the new one
    // is in its place.
    VOZ_TRY(lock, project::lock_project(dest));
    if (!is_real_dir(dest)) return err("Cannot overwrite " + project::path_text(dest) + " because it is not a folder.");
    // The new book and the old one change places in one step: the old one ends in the staging
    // folder, which goes with the rest of it. Where the file system cannot swap, the old book
    // is set aside first and put back if the new one cannot move in; an interruption between
    // the two is recovered by the next import or library listing.
    VOZ_TRY(swapped, core::exchange_paths(extracted, dest));
    if (!swapped) {
      const fs::path aside =
          parent / (std::string(kAsidePrefix) + staging_path.filename().native().substr(kStagingPrefix.size()));
      VOZ_CHECK(core::rename_no_replace(dest, aside));
      if (Status moved = core::rename_no_replace(extracted, dest); !moved) {
        (void)core::rename_no_replace(aside, dest);
        return err(moved.error());
      }
      remove_tree(aside);
    }
  } else {
    // Never over a folder that appeared meanwhile: the next free name is taken instead.
    fs::path target = dest;
    for (int attempt = 0;; ++attempt) {
      const int e = core::rename_no_replace_errno(extracted, target);
      if (e == 0) break;
      if (e != EEXIST || overwrite || attempt >= 100) return err(errno_text(e));
      target = project::unique_destination_path(parent, root);
    }
    dest = target;
  }
  VOZ_TRY(project, project::library_book_project(dest));
  emit_progress(kBookImportProgressEvent, app, op, "done", "Book import complete.", n, n, b, b);
  return records::ImportBookArchiveResult{std::move(project), project::path_text(dest)};
}

void register_book_archive_commands(core::CommandTable& table) {
  using core::AppArg;
  using core::Mode;
  using core::RequestArg;
  core::add_command(
      table, "export_book_archive", Mode::AsyncBlocking,
      [](const core::AppHandle& app, const records::ExportBookArchiveRequest& r) {
        return export_book_archive_impl(&app, r);
      },
      AppArg{}, RequestArg<records::ExportBookArchiveRequest>{});
  core::add_command(table, "preview_book_archive_import", Mode::AsyncBlocking, preview_book_archive_import_impl,
                    RequestArg<records::PreviewBookArchiveImportRequest>{});
  core::add_command(
      table, "import_book_archive", Mode::AsyncBlocking,
      [](const core::AppHandle& app, const records::ImportBookArchiveRequest& r) {
        return import_book_archive_impl(&app, r);
      },
      AppArg{}, RequestArg<records::ImportBookArchiveRequest>{});
}

}  // namespace voz::output
