#include "output/book_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "core/app_log.hpp"
#include "core/file_lock.hpp"
#include "core/files.hpp"
#include "core/progress_throttle.hpp"
#include "core/renames.hpp"
#include "core/temporaries.hpp"
#include "core/text_util.hpp"
#include "core/unique_fd.hpp"
#include "output/book_archive_internal.hpp"
#include "output/export_encryption.hpp"
#include "output/snapshot_repo.hpp"
#include "project/book_files.hpp"
#include "project/lock.hpp"
#include "project/manifest.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "project/starter.hpp"

namespace voz::output {

namespace txt = core::txt;
using namespace archive_detail;

namespace {

constexpr std::size_t kMaxEntryPathBytes = 4096;

struct ArchiveReadFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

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
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x1F ||
        static_cast<unsigned char>(bytes[1]) != 0x8B) {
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
      : map_(std::exchange(o.map_, nullptr)),
        capacity_(std::exchange(o.capacity_, 0)),
        size_(std::exchange(o.size_, 0)),
        owned_(std::move(o.owned_)) {}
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

// Folders of the book get the user's usual mode (0777 less the umask), as any folder they make.
Status make_dir_in(const fs::path& p) {
  if (::mkdir(p.c_str(), 0777) == 0) return ok_status();
  if (errno != EEXIST) return err(errno_text());
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return err(errno_text());
  if (!S_ISDIR(st.st_mode))
    return err("Book archive has a file and a folder of the same name: " + project::path_text(p));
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

// A .git at any depth below the root is left out on import, as export never writes one: a
// repository that came with an archive would steer the snapshot commands, and its settings
// name programs that git (or a shell prompt showing git's status) runs in that folder. The
// names other systems take for .git count too.
bool is_git_entry(const SplitPath& parts) {
  for (std::size_t i = 1; i < parts.parts.size(); ++i)
    if (git_refuses_name(parts.parts[i])) return true;
  return false;
}

std::string not_enough_space_text(std::uint64_t need) {
  return "There is not enough free disk space to import this book: it needs about " +
         std::to_string(need / (1 << 20) + 1) + " MB.";
}

// Room for the unpacked files plus a little for folders and headers.
std::uint64_t space_needed(std::uint64_t bytes) { return sat_add(bytes, bytes / 64 + (1 << 20)); }

// Reads the archive's entries in order and hands each to `visit(archive, entry, parts)`, once
// its path is safe, lies in the one top-level book folder and its kind is one that is
// unpacked; every .git is passed over. Answers the top-level folder's name; the first
// refusal or error of `visit` ends the walk.
template <class Visit>
Result<std::string> walk_book_archive_entries(std::string_view bytes, Visit&& visit) {
  TarReader r(bytes);
  if (!r.open_error.empty()) return err(r.open_error);
  std::string root;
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
      root = first;
    } else if (first != root) {
      return err("Book archive must contain one top-level book folder.");
    }
    ++entries;
    const SplitPath parts = split_entry_path(path);
    if (is_git_entry(parts)) continue;
    VOZ_CHECK(check_entry_kind(e, path));
    if (entries > kMaxArchiveEntries)
      return err("Book archive holds more than a million entries, which Vozododer does not import.");
    VOZ_CHECK(visit(r.a.get(), e, parts));
  }
  if (entries == 0) return err("Book archive did not contain any project files.");
  return root;
}

}  // namespace

Result<BookArchiveInspection> inspect_book_archive_bytes(std::string_view bytes, std::uint64_t free_space) {
  BookArchiveInspection out;
  auto count = [&](struct archive*, archive_entry* e, const SplitPath& parts) -> Status {
    if (archive_entry_filetype(e) != AE_IFREG) return ok_status();
    ++out.files;
    const std::uint64_t size =
        archive_entry_size_is_set(e) && archive_entry_size(e) > 0 ? static_cast<std::uint64_t>(archive_entry_size(e)) : 0;
    out.bytes = sat_add(out.bytes, size);
    // Decided on the header alone, before the entry's data is inflated.
    if (out.bytes > kMaxArchiveUnpackedBytes)
      return err("Book archive unpacks to more than 64 GB, which Vozododer does not import.");
    if (space_needed(out.bytes) > free_space) return err(not_enough_space_text(space_needed(out.bytes)));
    // No chapter larger than the book's files are read, nothing larger than an archive that can
    // be read: a few MB of archive must not unpack into one file that stalls every listing.
    const std::string_view name = parts.parts.back();
    const std::uint64_t cap = project::is_markdown(name) ? project::kMaxTextFileBytes : kMaxArchiveEntryBytes;
    if (size > cap) {
      std::string rel;
      for (std::size_t i = 1; i < parts.parts.size(); ++i) rel += (i > 1 ? "/" : "") + std::string(parts.parts[i]);
      return err("Book archive holds " + txt::lossy_utf8(rel) + ", which unpacks to more than " +
                 std::to_string(cap >> 20) + " MB; Vozododer does not import it.");
    }
    return ok_status();
  };
  VOZ_TRY(root, walk_book_archive_entries(bytes, count));
  out.root = std::move(root);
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
  records::AppLogRecord entry;
  entry.level = "info";
  entry.target = "vozododer::output";
  entry.event = event;
  entry.feature = "book-import";
  entry.stage = "recover";
  entry.message = message;
  entry.metadata = json::Value{{"path", project::path_text(found)}};
  core::append_app_log_event(project::book_app_log(*book), std::move(entry));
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
  report_sweep(book, "book_import_removed_staging_folder",
               "Removed the staging folder of an interrupted import:", staging);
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
  core::FolderRemovedOnExit staging{staging_path};  // however the import ends
  // Held while the import works, so no sweep takes the folder for a leftover.
  VOZ_TRY(staging_lock, core::lock_folder(staging_path));
  parent_lock.release();

  VOZ_TRY(inspection, inspect_book_archive_bytes(bytes, free_bytes_at(parent)));
  const std::uint64_t n = inspection.files, b = inspection.bytes;

  core::ProgressThrottle throttle;
  emit_progress(kBookImportProgressEvent, app, op, "extracting", "Extracting book files...", 0, n, 0, b);
  throttle.reported();
  std::vector<DirMode> dirs;
  std::uint64_t files_done = 0, bytes_done = 0;
  auto unpack = [&](struct archive* a, archive_entry* e, const SplitPath& parts) -> Status {
    VOZ_CHECK(unpack_entry(a, e, staging_path, parts.parts, dirs));
    if (archive_entry_filetype(e) != AE_IFREG) return ok_status();
    ++files_done;
    if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0)
      bytes_done = sat_add(bytes_done, static_cast<std::uint64_t>(archive_entry_size(e)));
    if (throttle.due(files_done == n))
      emit_progress(kBookImportProgressEvent, app, op, "extracting",
                    "Extracting " + std::to_string(files_done) + " of " + std::to_string(n) + " files...", files_done,
                    n, bytes_done, b);
    return ok_status();
  };
  VOZ_TRY(root, walk_book_archive_entries(bytes, unpack));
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

}  // namespace voz::output
