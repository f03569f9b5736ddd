#include "project/manuscript/chapter_index.hpp"

#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <string_view>
#include <unordered_map>

#include "core/files.hpp"
#include "project/files.hpp"
#include "project/frontmatter.hpp"
#include "project/manuscript/units.hpp"
#include "project/names.hpp"
#include "project/parallel.hpp"
#include "project/paths.hpp"
#include "project/text_util.hpp"

namespace voz::project {

namespace fs = std::filesystem;

namespace {

// How long a file or folder must have stayed unchanged before what was seen of it is kept.
constexpr std::int64_t kSettleNanos = 2'000'000'000;

// What the cache compares to tell that a file or folder is unchanged.
struct Stamp {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  std::uint64_t ino = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp stamp_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
          static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec,
          static_cast<std::uint64_t>(st.st_ino)};
}

// A change within the last moments may be followed by another within the same time stamp, so
// what was seen then is looked at again next time.
bool settled(const Stamp& s, std::int64_t now) {
  return s.ctime_ns < now - kSettleNanos && s.mtime_ns < now - kSettleNanos;
}

struct Decision {
  Stamp stamp;
  bool counted = false;
  std::int64_t key = kNoOrderKey;
};

Decision decide(std::string_view rel, std::string_view content) {
  Decision d;
  if (!txt::is_valid_utf8(content)) return d;
  const FrontmatterView fm = parse_frontmatter_view(content);
  if (infer_manuscript_unit_type(rel, fm.entries) != "chapter" || !frontmatter_include_in_manuscript(fm.entries))
    return d;
  d.counted = true;
  d.key = manuscript_order_index(rel, fm.entries).value_or(kNoOrderKey);
  return d;
}

std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::int64_t now_ns() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// ---------------------------------------------------------------------------------------------
// The cache file. It is mapped, not read: a call that finds everything unchanged only looks at
// the records it needs, in place, with no copy and no allocation per file.
//
//   "vozododer chapters 3\n"
//   u32 length of the project folder, its bytes
//   u32 folders, u32 files, u32 size of the name area
//   the folders, kFolderRecord bytes each, in walk order (every folder's subfolders together,
//   after it; the root first):
//     stamp (u64 size, i64 mtime ns, i64 ctime ns, u64 inode), u32 name offset, u32 name length,
//     u32 first subfolder, u32 subfolders, u32 first file, u32 files, u32 flags
//     (kListed: what follows was listed; kTrusted: the folder had settled when it was)
//   the files that may be chapters, kFileRecord bytes each, every folder's sorted by name:
//     stamp, i64 order key, u32 name offset, u32 name length, u32 flags (kDecided, kCounted)
//   the name area: every name followed by a zero byte
// Integers are in the machine's own byte order (the cache never leaves the user's machine).

constexpr std::string_view kCacheMagic = "vozododer chapters 3\n";
constexpr std::size_t kFolderRecord = 60;
constexpr std::size_t kFileRecord = 52;
constexpr std::uint32_t kListed = 1, kTrusted = 2;
constexpr std::uint32_t kDecided = 1, kCounted = 2;

template <class T>
T load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void store(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

Stamp load_stamp(const char* p) {
  return {load<std::uint64_t>(p), load<std::int64_t>(p + 8), load<std::int64_t>(p + 16), load<std::uint64_t>(p + 24)};
}

void store_stamp(std::string& out, const Stamp& s) {
  store(out, s.size);
  store(out, s.mtime_ns);
  store(out, s.ctime_ns);
  store(out, s.ino);
}

// A name usable as one path component below a folder.
bool valid_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

struct CachedFolder {
  Stamp stamp;
  std::string_view name;  // "" for the root
  std::uint32_t first_sub = 0, subs = 0, first_file = 0, files = 0;
  bool listed = false, trusted = false;
};

// A walk's mapping of the cache is let go by the next walk that ends, not by its own end:
// unmapping makes every processor that ran one of its checking threads drop the address
// translations it holds, which cost a read of one chapter as much as a hundred file checks, and
// a process that walks once (the runner) can leave that to its exit. One mapping is kept at most.
std::mutex g_retired_lock;
std::pair<const char*, std::size_t> g_retired{nullptr, 0};

void retire(const char* map, std::size_t size) {
  std::pair<const char*, std::size_t> old{map, size};
  {
    std::lock_guard lock(g_retired_lock);
    std::swap(old, g_retired);
  }
  if (old.first) ::munmap(const_cast<char*>(old.first), old.second);
}

class Cache {
 public:
  Cache() = default;
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;
  ~Cache() {
    if (map_) retire(map_, map_size_);
  }

  // Maps the cache file of the project folder `root`; empty when it is missing, belongs to
  // another folder or is damaged in any way.
  void open(const fs::path& file, std::string_view root) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<std::uint64_t>(st.st_size) > (std::uint64_t{1} << 32)) {
      ::close(fd);
      return;
    }
    // (every page is looked at below: mapped at once rather than a fault at a time)
    void* m = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (m == MAP_FAILED) return;
    map_ = static_cast<const char*>(m);
    map_size_ = static_cast<std::size_t>(st.st_size);
    if (!parse(root)) {
      ::munmap(m, map_size_);
      map_ = nullptr;
      folders_ = files_ = 0;
    }
  }

  std::uint32_t folders() const { return folders_; }
  std::uint32_t files() const { return files_; }

  CachedFolder folder(std::uint32_t i) const {
    const char* p = folder_base_ + std::size_t{i} * kFolderRecord;
    CachedFolder f;
    f.stamp = load_stamp(p);
    f.name = name_at(load<std::uint32_t>(p + 32), load<std::uint32_t>(p + 36));
    f.first_sub = load<std::uint32_t>(p + 40);
    f.subs = load<std::uint32_t>(p + 44);
    f.first_file = load<std::uint32_t>(p + 48);
    f.files = load<std::uint32_t>(p + 52);
    const auto flags = load<std::uint32_t>(p + 56);
    f.listed = flags & kListed;
    f.trusted = flags & kTrusted;
    return f;
  }

  // A file's name, zero-terminated in the mapping.
  const char* file_name(std::uint32_t i) const {
    const char* p = file_base_ + std::size_t{i} * kFileRecord;
    return names_ + load<std::uint32_t>(p + 40);
  }
  std::string_view file_name_view(std::uint32_t i) const {
    const char* p = file_base_ + std::size_t{i} * kFileRecord;
    return name_at(load<std::uint32_t>(p + 40), load<std::uint32_t>(p + 44));
  }
  // What was decided for file `i`; none when nothing was kept for it.
  bool decision(std::uint32_t i, Decision& d) const {
    const char* p = file_base_ + std::size_t{i} * kFileRecord;
    const auto flags = load<std::uint32_t>(p + 48);
    if (!(flags & kDecided)) return false;
    d.stamp = load_stamp(p);
    d.key = load<std::int64_t>(p + 32);
    d.counted = flags & kCounted;
    return true;
  }
  // Whether anything was decided for file `i`.
  bool decided(std::uint32_t i) const {
    return load<std::uint32_t>(file_base_ + std::size_t{i} * kFileRecord + 48) & kDecided;
  }
  // Whether file `i` was decided with exactly this stamp: the check made for every file.
  bool holds(std::uint32_t i, const Stamp& now) const {
    const char* p = file_base_ + std::size_t{i} * kFileRecord;
    return (load<std::uint32_t>(p + 48) & kDecided) && load_stamp(p) == now;
  }

  // The cached file named `name` among a folder's files; -1 when none.
  std::int64_t find_file(const CachedFolder& f, std::string_view name) const {
    std::uint32_t lo = f.first_file, hi = f.first_file + f.files;
    while (lo < hi) {
      const std::uint32_t mid = lo + (hi - lo) / 2;
      const std::string_view n = file_name_view(mid);
      if (n == name) return mid;
      if (n < name) lo = mid + 1;
      else hi = mid;
    }
    return -1;
  }

 private:
  std::string_view name_at(std::uint32_t off, std::uint32_t len) const { return {names_ + off, len}; }

  bool parse(std::string_view root) {
    std::string_view s(map_, map_size_);
    if (s.substr(0, kCacheMagic.size()) != kCacheMagic) return false;
    std::size_t at = kCacheMagic.size();
    auto take32 = [&](std::uint32_t& v) {
      if (s.size() - at < 4) return false;
      v = load<std::uint32_t>(map_ + at);
      at += 4;
      return true;
    };
    std::uint32_t root_len = 0;
    if (!take32(root_len) || s.size() - at < root_len || s.substr(at, root_len) != root) return false;
    at += root_len;
    std::uint32_t nfolders = 0, nfiles = 0, names_size = 0;
    if (!take32(nfolders) || !take32(nfiles) || !take32(names_size)) return false;
    const std::uint64_t need = std::uint64_t{nfolders} * kFolderRecord + std::uint64_t{nfiles} * kFileRecord + names_size;
    if (need != s.size() - at || nfolders == 0) return false;
    folder_base_ = map_ + at;
    file_base_ = folder_base_ + std::size_t{nfolders} * kFolderRecord;
    names_ = file_base_ + std::size_t{nfiles} * kFileRecord;
    names_size_ = names_size;
    folders_ = nfolders;
    files_ = nfiles;
    auto name_ok = [&](const char* rec) {
      const auto off = load<std::uint32_t>(rec), len = load<std::uint32_t>(rec + 4);
      return std::uint64_t{off} + len < names_size_ && names_[off + len] == '\0';
    };
    // The folders form one tree in walk order: each folder's subfolders follow on from the
    // previous folder's, and its files from the previous folder's files, with nothing left over.
    std::uint64_t next_sub = 1, next_file = 0;
    for (std::uint32_t i = 0; i < nfolders; ++i) {
      const char* p = folder_base_ + std::size_t{i} * kFolderRecord;
      if (!name_ok(p + 32)) return false;
      const CachedFolder f = folder(i);
      if ((i == 0) != f.name.empty() || (i > 0 && !valid_component(f.name))) return false;
      if (f.subs > 0 && (f.first_sub != next_sub || f.first_sub <= i)) return false;
      if (f.first_file != next_file) return false;
      next_sub += f.subs;
      next_file += f.files;
    }
    if (next_sub != nfolders || next_file != nfiles) return false;
    for (std::uint32_t i = 0; i < nfiles; ++i) {
      const char* p = file_base_ + std::size_t{i} * kFileRecord;
      if (!name_ok(p + 40) || !valid_component(file_name_view(i))) return false;
    }
    return true;
  }

  const char* map_ = nullptr;
  std::size_t map_size_ = 0;
  const char* folder_base_ = nullptr;
  const char* file_base_ = nullptr;
  const char* names_ = nullptr;
  std::uint32_t names_size_ = 0, folders_ = 0, files_ = 0;
};

// ---------------------------------------------------------------------------------------------
// A few short-lived threads for the file checks.
//
// Asking the file system about thousands of files is most of what reading one chapter costs,
// and it splits well over threads; but a thread pool costs more to start than the checks of a
// middling book take (every new thread maps its stack, and while threads run, each such change
// to the address space interrupts the others). These threads run on stacks set aside in the
// program, so starting one changes no mapping, and they allocate nothing.

constexpr std::size_t kMaxHelpers = 7;
constexpr std::size_t kHelperStack = std::size_t{256} << 10;
alignas(4096) char g_helper_stacks[kMaxHelpers][kHelperStack];
std::mutex g_helper_stacks_busy;  // one set of stacks: a second walk at the same time uses fresh ones

// Threads that each call fn(arg) once, beside the caller.
class Helpers {
 public:
  Helpers() = default;
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;
  ~Helpers() { join(); }

  // Starts up to `n` threads, each after the first only while worth(arg) says another is still
  // worth its start (starting one takes a while, and those already started may have done most of
  // the work by then); a thread that cannot be started leaves its share to the others.
  void start(std::size_t n, void (*fn)(void*), void* arg, bool (*worth)(void*)) {
    n = std::min({n, kMaxHelpers, parallel_threads() - 1});
    if (n == 0 || started_ > 0) return;
    fn_ = fn;
    arg_ = arg;
    stacks_ = std::unique_lock(g_helper_stacks_busy, std::try_to_lock);
    for (; started_ < n && (started_ == 0 || worth(arg)); ++started_) {
      pthread_attr_t attr;
      if (::pthread_attr_init(&attr) != 0) break;
      const bool ready = stacks_.owns_lock()
                             ? ::pthread_attr_setstack(&attr, g_helper_stacks[started_], kHelperStack) == 0
                             : ::pthread_attr_setstacksize(&attr, kHelperStack) == 0;
      const bool ok = ready && ::pthread_create(&threads_[started_], &attr, &Helpers::entry, this) == 0;
      ::pthread_attr_destroy(&attr);
      if (!ok) break;
    }
  }

  // Waits for every thread started.
  void join() {
    for (std::size_t i = 0; i < started_; ++i) ::pthread_join(threads_[i], nullptr);
    started_ = 0;
    if (stacks_.owns_lock()) stacks_.unlock();
  }

 private:
  static void* entry(void* self) {
    auto* h = static_cast<Helpers*>(self);
    h->fn_(h->arg_);
    return nullptr;
  }

  void (*fn_)(void*) = nullptr;
  void* arg_ = nullptr;
  pthread_t threads_[kMaxHelpers]{};
  std::size_t started_ = 0;
  std::unique_lock<std::mutex> stacks_;
};

// ---------------------------------------------------------------------------------------------
// The walk.

// A file of a folder listed now that may be a chapter.
struct ListedFile {
  std::string name;
  std::int64_t cached = -1;  // its record in the cache, if the cache has one by that name
};

// One folder of the walk.
struct Folder {
  std::string path;      // the root joined with the relative path
  std::string relative;  // below the root, "/" separators, the names' own bytes; "" for the root
  std::size_t parent = 0;       // the folder it is in (the root: itself)
  std::int64_t cached = -1;     // its record in the cache (by relative path), if any
  bool listing_cached = false;  // its listing taken from the cache (its stamp holds)
  std::uint32_t cached_first = 0;  // with a cached listing: the cache's record of its first file
  Stamp stamp;
  int error = 0;  // errno when it could not be opened or listed
  std::vector<std::string> listed_subfolders;
  std::vector<ListedFile> listed_files;  // sorted by name
  std::size_t first = 0;  // its first file in the walk's numbering of all files
  std::size_t files = 0;
};

// The walk's own rule plus chapter-note collections: nothing below a folder named "notes" or
// "<name>.notes" is ever a counted chapter, so such folders are not listed at all (in a book
// with notes beside every chapter they are most of its folders).
bool skip_for_chapters(std::string_view name) {
  return skip_walk_entry_name(name) || txt::ascii_iequals(name, "notes") || txt::ascii_iends_with(name, ".notes");
}

// Beat sheets and chapter notes, told by their names alone: no chapter wherever they are (the
// full test below says the same, at the cost of copying the path several times).
bool is_chapter_companion_name(std::string_view name) {
  return txt::ascii_iequals(name, "beat-sheet.md") || txt::ascii_iends_with(name, ".beat-sheet.md") ||
         txt::ascii_iequals(name, "notes.md") || txt::ascii_iends_with(name, ".notes.md");
}

void join_into(std::string& out, std::string_view folder, std::string_view name) {
  out.assign(folder);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
}

std::string join(std::string_view folder, std::string_view name) {
  std::string out;
  join_into(out, folder, name);
  return out;
}

// Whether a file of the folder at `relative` named `name` may be a chapter, by its path alone.
bool may_be_chapter(std::string_view relative, std::string_view name) {
  if (!is_markdown(name) || is_chapter_companion_name(name)) return false;
  const std::string text = relative_path_text(join(relative, name));
  return is_manuscript_path(text) && !is_book_preview_excluded_manuscript_file(text);
}

// Lists an open folder the way the project walk does (entries the walk skips left out, an entry
// whose type the file system does not say asked for its own), keeping its subfolders and the
// files that may be chapters. Takes over `fd`; false with errno when the listing failed.
bool list_folder(int fd, Folder& f) {
  DIR* d = ::fdopendir(fd);
  if (!d) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return false;
  }
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == ".." || skip_for_chapters(name)) {
      errno = 0;
      continue;
    }
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      type = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ? DT_UNKNOWN
             : S_ISDIR(st.st_mode)                                         ? DT_DIR
             : S_ISREG(st.st_mode)                                         ? DT_REG
                                                                           : DT_LNK;
    }
    if (type == DT_DIR) f.listed_subfolders.emplace_back(name);
    else if (type == DT_REG && may_be_chapter(f.relative, name)) f.listed_files.push_back({std::string(name)});
    errno = 0;
  }
  const int read_errno = errno;
  ::closedir(d);
  if (read_errno) {
    f.listed_subfolders.clear();
    f.listed_files.clear();
    errno = read_errno;
    return false;
  }
  std::sort(f.listed_files.begin(), f.listed_files.end(),
            [](const ListedFile& a, const ListedFile& b) { return a.name < b.name; });
  return true;
}

// Takes a folder's listing from the cache when its stamp still holds; false when it must be listed.
bool take_cached_listing(Folder& f, const Cache& cache, bool is_root) {
  if (f.cached < 0) return false;
  const CachedFolder c = cache.folder(static_cast<std::uint32_t>(f.cached));
  if (!c.listed || !c.trusted) return false;
  // the root as given (a canonical path), any other folder itself rather than a link's target
  struct stat st {};
  const int got = is_root ? ::stat(f.path.c_str(), &st) : ::lstat(f.path.c_str(), &st);
  if (got != 0 || !S_ISDIR(st.st_mode) || c.stamp != stamp_of(st)) return false;
  f.listing_cached = true;
  f.stamp = c.stamp;
  f.files = c.files;
  f.cached_first = c.first_file;
  return true;
}

// Lists a folder, taking what the cache holds for its files by name.
void list_folder_now(Folder& f, const Cache& cache, bool is_root) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (is_root ? 0 : O_NOFOLLOW);
  const int fd = ::open(f.path.c_str(), flags);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    f.error = errno;
    if (fd >= 0) ::close(fd);
    return;
  }
  // the stamp taken before the listing: a change made while listing shows as a changed stamp
  f.stamp = stamp_of(st);
  if (!list_folder(fd, f)) {
    f.error = errno;
    return;
  }
  if (f.cached >= 0) {
    const CachedFolder c = cache.folder(static_cast<std::uint32_t>(f.cached));
    if (c.listed)
      for (ListedFile& x : f.listed_files) x.cached = cache.find_file(c, x.name);
  }
  f.files = f.listed_files.size();
}

// Reads a file of an open folder, itself and only when it is a regular file (a link is no
// chapter); false when it cannot be read.
bool read_at(int dir, const char* name, std::string& out, struct stat& st) {
  const int fd = ::openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    out.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
    std::size_t len = 0;
    for (;;) {
      if (len == out.size()) out.resize(out.size() * 2);
      const ssize_t n = ::read(fd, out.data() + len, out.size() - len);
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      if (n == 0) break;
      len += static_cast<std::size_t>(n);
      if (len == static_cast<std::size_t>(st.st_size) && len < out.size()) break;
    }
    out.resize(len);
  }
  ::close(fd);
  return ok;
}

// Every folder of the project that may hold chapters and, for each file in them that may be
// one, what it decides: from the cache while the file's stamp holds, else read now.
class Walk {
 public:
  Walk() = default;
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  ~Walk() { abandon(); }

  Cache cache;
  std::vector<Folder> folders;

  std::size_t file_count() const { return hit_.size(); }

  // The name of a folder's `i`-th file, zero-terminated.
  const char* name(const Folder& f, std::size_t i) const {
    return f.listing_cached ? cache.file_name(cached_index(f, i)) : f.listed_files[i].name.c_str();
  }
  std::string_view name_view(const Folder& f, std::size_t i) const {
    return f.listing_cached ? cache.file_name_view(cached_index(f, i)) : std::string_view(f.listed_files[i].name);
  }
  // What a folder's `i`-th file decides; false when it could not be read.
  bool decision(const Folder& f, std::size_t i, Decision& d) const {
    const std::size_t g = f.first + i;
    if (hit_[g]) return cache.decision(static_cast<std::uint32_t>(cached_index(f, i)), d);
    auto it = std::lower_bound(fresh_.begin(), fresh_.end(), g,
                               [](const Fresh& x, std::size_t v) { return x.index < v; });
    if (it == fresh_.end() || it->index != g || !it->known) return false;
    d = it->decision;
    return true;
  }

  // Opens the cache and starts checking the files it holds, on the calling thread's behalf,
  // ahead of run() (which does it when not done yet).
  void begin(const fs::path& project_root);
  Status run(const fs::path& project_root);
  // Takes a share of the file checks from another thread than the one walking, when they have
  // begun and some are left (a save, once its own write is done, instead of only waiting).
  void help() {
    if (ready_.load(std::memory_order_acquire)) check_cached_files();
  }

 private:
  struct Fresh {
    std::size_t index = 0;
    bool known = false;
    Decision decision;
  };

  std::int64_t cached_index(const Folder& f, std::size_t i) const {
    if (f.listing_cached) return f.cached_first + static_cast<std::int64_t>(i);
    return f.listed_files[i].cached;
  }

  void find_folders(const fs::path& project_root);
  void check_cached_files();
  void wait_for_checks();
  void abandon();
  void read_changed();
  void keep(const std::optional<fs::path>& cache_file, std::string_view root);
  void store_cache(const fs::path& file, std::string_view root, std::int64_t now) const;

  // The check of every file the cache holds, by runs of its records, on the calling thread and
  // a few helpers; it needs nothing but the cache, so it starts before the folders are looked at
  // (a file's stamp says whether its decision holds whatever folder listing it turns up in).
  struct Run {
    std::uint32_t folder;       // the cache's record of the folder
    std::uint32_t first, end;  // the cache's records of some of its files
  };
  static constexpr std::uint32_t kFilesPerRun = 64;
  static constexpr std::size_t kFilesPerHelper = 400;
  bool begun_ = false;
  std::optional<fs::path> cache_file_;
  std::vector<std::string> cached_paths_;  // per cached folder: the root joined with its relative path
  std::vector<Run> runs_;
  std::atomic<std::size_t> next_run_{0};
  std::atomic<bool> abandoned_{false};
  std::vector<std::uint8_t> holds_;  // per cached file: it still has the stamp it was decided with
  std::atomic<bool> ready_{false};   // the checks can be shared (everything above is set)
  std::atomic<int> checking_{0};     // threads inside check_cached_files
  Helpers helpers_;

  std::vector<std::uint8_t> hit_;  // per file: the cached decision holds
  std::vector<Fresh> fresh_;       // the files read now, by their number in the walk
};

void Walk::find_folders(const fs::path& project_root) {
  // The folders level by level, those listed in parallel; a folder below the root that cannot
  // be opened or listed is passed over with everything below it. A folder's subfolders come
  // from the cache while its stamp holds, together with their records.
  std::unordered_map<std::string, std::int64_t> cached_by_path;
  bool indexed = false;
  auto cached_record = [&](const std::string& relative) -> std::int64_t {
    if (!indexed) {
      indexed = true;
      std::vector<std::string> paths(cache.folders());
      for (std::uint32_t i = 0; i < cache.folders(); ++i) {
        const CachedFolder c = cache.folder(i);
        for (std::uint32_t k = 0; k < c.subs; ++k)
          paths[c.first_sub + k] = join(paths[i], cache.folder(c.first_sub + k).name);
        cached_by_path.emplace(paths[i], i);
      }
    }
    auto it = cached_by_path.find(relative);
    return it == cached_by_path.end() ? -1 : it->second;
  };

  folders.resize(1);
  folders[0].path = project_root.native();
  folders[0].cached = cache.folders() > 0 ? 0 : -1;
  std::vector<std::size_t> level{0};
  while (!level.empty()) {
    std::vector<std::size_t> to_list;
    for (const std::size_t idx : level)
      if (!take_cached_listing(folders[idx], cache, idx == 0)) to_list.push_back(idx);
    parallel_for(
        to_list.size(), [&](std::size_t i) { list_folder_now(folders[to_list[i]], cache, to_list[i] == 0); }, 4);
    std::vector<Folder> found;
    for (const std::size_t idx : level) {
      const Folder& f = folders[idx];
      if (f.error) continue;
      if (f.listing_cached) {
        const CachedFolder c = cache.folder(static_cast<std::uint32_t>(f.cached));
        for (std::uint32_t k = 0; k < c.subs; ++k) {
          const std::string_view name = cache.folder(c.first_sub + k).name;
          Folder& sub = found.emplace_back();
          sub.parent = idx;
          sub.path = join(f.path, name);
          sub.relative = join(f.relative, name);
          sub.cached = c.first_sub + k;
        }
      } else {
        for (const std::string& name : f.listed_subfolders) {
          Folder& sub = found.emplace_back();
          sub.parent = idx;
          sub.path = join(f.path, name);
          sub.relative = join(f.relative, name);
          sub.cached = cached_record(sub.relative);
        }
      }
    }
    level.clear();
    for (Folder& sub : found) {
      level.push_back(folders.size());
      folders.push_back(std::move(sub));
    }
  }
  std::size_t n = 0;
  for (Folder& f : folders) {
    if (f.error) f.files = 0;
    f.first = n;
    n += f.files;
  }
  hit_.assign(n, 0);
}

// Every file is asked for its stamp, through its folder (a short lookup), and keeps its cached
// decision while that stamp holds: a file rewritten in place changes only its own stamp. Runs
// of files go in parallel; nothing is allocated per file.
void Walk::check_cached_files() {
  checking_.fetch_add(1);
  std::uint32_t open_for = 0;
  int dir = -1;
  for (std::size_t r; (r = next_run_.fetch_add(1, std::memory_order_relaxed)) < runs_.size();) {
    if (abandoned_.load(std::memory_order_relaxed)) break;
    const Run& run = runs_[r];
    if (dir < 0 || run.folder != open_for) {
      if (dir >= 0) ::close(dir);
      open_for = run.folder;
      // the root as given (a canonical path), any other folder itself rather than a link's target
      dir = ::open(cached_paths_[run.folder].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | (run.folder == 0 ? 0 : O_NOFOLLOW));
      if (dir < 0) continue;
    }
    for (std::uint32_t i = run.first; i < run.end; ++i) {
      if (!cache.decided(i)) continue;
      struct stat st {};
      if (::fstatat(dir, cache.file_name(i), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
          cache.holds(i, stamp_of(st)))
        holds_[i] = 1;
    }
  }
  if (dir >= 0) ::close(dir);
  if (checking_.fetch_sub(1) == 1) checking_.notify_all();
}

// Waits until no thread checks files any more (every run has been taken when this is called).
void Walk::wait_for_checks() {
  for (int n; (n = checking_.load()) != 0;) checking_.wait(n);
}

void Walk::abandon() {
  abandoned_.store(true, std::memory_order_relaxed);
  helpers_.join();
  wait_for_checks();
}

// The files whose stamp differs from the cache (or that it does not hold) are read, in
// parallel, each thread with one reused buffer, so memory stays at the largest file per thread.
void Walk::read_changed() {
  for (const Folder& f : folders)
    for (std::size_t i = 0; i < f.files; ++i)
      if (!hit_[f.first + i]) fresh_.push_back(Fresh{f.first + i, false, Decision{}});
  if (fresh_.empty()) return;
  std::vector<const Folder*> owner(fresh_.size());
  {
    std::size_t k = 0;
    for (const Folder& f : folders)
      for (std::size_t i = 0; i < f.files; ++i)
        if (!hit_[f.first + i]) owner[k++] = &f;
  }
  constexpr std::size_t kRun = 32;
  parallel_for(
      (fresh_.size() + kRun - 1) / kRun,
      [&](std::size_t r) {
        thread_local std::string buffer;
        const Folder* open_for = nullptr;
        int dir = -1;
        for (std::size_t k = r * kRun; k < std::min(fresh_.size(), (r + 1) * kRun); ++k) {
          const Folder& f = *owner[k];
          if (&f != open_for) {
            if (dir >= 0) ::close(dir);
            open_for = &f;
            dir = ::open(f.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | (&f == &folders[0] ? 0 : O_NOFOLLOW));
          }
          if (dir < 0) continue;
          const std::size_t i = fresh_[k].index - f.first;
          struct stat st {};
          if (!read_at(dir, name(f, i), buffer, st)) continue;  // unreadable: no chapter, not kept
          Decision d = decide(relative_path_text(join(f.relative, name_view(f, i))), buffer);
          d.stamp = stamp_of(st);
          fresh_[k].decision = d;
          fresh_[k].known = true;
          if (buffer.capacity() > (std::size_t{1} << 24)) std::string().swap(buffer);
        }
        if (dir >= 0) ::close(dir);
      },
      2);
}

void Walk::begin(const fs::path& project_root) {
  if (begun_) return;
  begun_ = true;
  cache_file_ = chapter_cache_file(project_root);
  if (cache_file_) cache.open(*cache_file_, project_root.native());
  if (cache.files() == 0) return;
  // (the cache's folders form one tree in walk order: a folder's subfolders come after it)
  cached_paths_.resize(cache.folders());
  cached_paths_[0] = project_root.native();
  for (std::uint32_t i = 0; i < cache.folders(); ++i) {
    const CachedFolder c = cache.folder(i);
    for (std::uint32_t k = 0; k < c.subs; ++k)
      cached_paths_[c.first_sub + k] = join(cached_paths_[i], cache.folder(c.first_sub + k).name);
    if (c.listed)
      for (std::uint32_t first = c.first_file; first < c.first_file + c.files; first += kFilesPerRun)
        runs_.push_back({i, first, std::min(c.first_file + c.files, first + kFilesPerRun)});
  }
  holds_.assign(cache.files(), 0);
  ready_.store(true, std::memory_order_release);
  // about a thread per 400 files still unchecked: fewer would leave time on the table, more cost
  // more to start than they take over
  helpers_.start(
      cache.files() / kFilesPerHelper, [](void* w) { static_cast<Walk*>(w)->check_cached_files(); }, this,
      [](void* w) {
        const Walk& walk = *static_cast<const Walk*>(w);
        const std::size_t taken = walk.next_run_.load(std::memory_order_relaxed);
        return taken < walk.runs_.size() && (walk.runs_.size() - taken) * kFilesPerRun >= kFilesPerHelper;
      });
}

Status Walk::run(const fs::path& project_root) {
  begin(project_root);
  find_folders(project_root);
  if (folders[0].error) {
    abandon();
    return err(walk_error_text(project_root, folders[0].error));
  }
  check_cached_files();  // this thread's share
  helpers_.join();
  wait_for_checks();  // a thread that helped
  for (const Folder& f : folders)
    for (std::size_t i = 0; i < f.files; ++i) {
      const std::int64_t c = cached_index(f, i);
      if (c >= 0 && holds_[static_cast<std::size_t>(c)]) hit_[f.first + i] = 1;
    }
  read_changed();
  keep(cache_file_, project_root.native());
  return ok_status();
}

// Written again only when it would hold something else worth keeping: a folder listed or a
// file read afresh that has settled, or a folder or file that is gone. What changed a moment
// ago (a document just saved) waits until it settles; meanwhile its outdated entry only sends
// the next call to that folder or file again.
void Walk::keep(const std::optional<fs::path>& cache_file, std::string_view root) {
  if (!cache_file) return;
  const std::int64_t now = now_ns();
  std::size_t folders_seen = 0, files_seen = 0, cached_files = 0;
  bool stale = false;
  for (std::uint32_t i = 0; i < cache.files(); ++i) {
    Decision d;
    if (cache.decision(i, d)) ++cached_files;
  }
  for (const Folder& f : folders) {
    if (f.cached >= 0) ++folders_seen;
    if (f.error) continue;
    if (!f.listing_cached && settled(f.stamp, now)) stale = true;
    for (std::size_t i = 0; i < f.files; ++i) {
      const std::int64_t c = cached_index(f, i);
      Decision d;
      if (c >= 0 && cache.decision(static_cast<std::uint32_t>(c), d)) ++files_seen;
    }
  }
  for (const Fresh& x : fresh_)
    if (x.known && settled(x.decision.stamp, now)) stale = true;
  if (stale || folders_seen != cache.folders() || files_seen != cached_files) store_cache(*cache_file, root, now);
}

void Walk::store_cache(const fs::path& file, std::string_view root, std::int64_t now) const {
  // The folders in walk order with the ones that could not be listed kept as placeholders, so
  // every folder's subfolders stay together after it.
  // (a folder's subfolders were added to the walk together, after it)
  std::vector<std::uint32_t> first_sub(folders.size(), 0), subs(folders.size(), 0);
  for (std::size_t i = 1; i < folders.size(); ++i)
    if (subs[folders[i].parent]++ == 0) first_sub[folders[i].parent] = static_cast<std::uint32_t>(i);
  std::string names;
  names.reserve(file_count() * 24 + folders.size() * 16);
  auto put_name = [&](std::string_view n) {
    const auto off = static_cast<std::uint32_t>(names.size());
    names.append(n);
    names.push_back('\0');
    return off;
  };
  std::string folder_records, file_records;
  folder_records.reserve(folders.size() * kFolderRecord);
  file_records.reserve(file_count() * kFileRecord);
  std::uint32_t files_written = 0;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const Folder& f = folders[i];
    const std::string_view rel = f.relative;
    const std::string_view own = rel.substr(rel.rfind('/') == std::string_view::npos ? 0 : rel.rfind('/') + 1);
    store_stamp(folder_records, f.error ? Stamp{} : f.stamp);
    store(folder_records, put_name(own));
    store(folder_records, static_cast<std::uint32_t>(own.size()));
    store(folder_records, first_sub[i]);
    store(folder_records, subs[i]);
    store(folder_records, files_written);
    store(folder_records, static_cast<std::uint32_t>(f.files));
    store(folder_records, f.error ? 0u : (kListed | (settled(f.stamp, now) ? kTrusted : 0u)));
    for (std::size_t k = 0; k < f.files; ++k) {
      Decision d;
      const bool known = decision(f, k, d) && settled(d.stamp, now);
      store_stamp(file_records, known ? d.stamp : Stamp{});
      store(file_records, known ? d.key : kNoOrderKey);
      const std::string_view n = name_view(f, k);
      store(file_records, put_name(n));
      store(file_records, static_cast<std::uint32_t>(n.size()));
      store(file_records, known ? (kDecided | (d.counted ? kCounted : 0u)) : 0u);
      ++files_written;
    }
  }
  std::string out(kCacheMagic);
  store(out, static_cast<std::uint32_t>(root.size()));
  out.append(root);
  store(out, static_cast<std::uint32_t>(folders.size()));
  store(out, files_written);
  store(out, static_cast<std::uint32_t>(names.size()));
  out += folder_records;
  out += file_records;
  out += names;

  std::error_code ec;
  const fs::path dir = file.parent_path();
  if (!fs::is_directory(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) return;
    fs::permissions(dir, fs::perms::owner_all, ec);
  }
  // the cache is a shortcut: a failed write leaves the next call to read the files again
  (void)core::write_file_atomic(file, out, 0600);
}

// Whether the raw relative path `raw` shows as `text`.
bool shows_as(std::string_view raw, std::string_view text) {
  if (txt::is_valid_utf8(raw) && raw.find('\\') == std::string_view::npos) return raw == text;
  return relative_path_text(raw) == text;
}

}  // namespace

std::optional<fs::path> chapter_cache_file(const fs::path& project_root) {
  fs::path base;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home && fs::path(home).is_absolute()) {
    base = fs::path(home) / ".cache";
  } else {
    return std::nullopt;
  }
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(fnv1a(project_root.native())));
  return base / "com.tovrel.vozododer" / "chapters" / name;
}

Result<std::vector<CountedChapter>> counted_chapters(const fs::path& project_root) {
  Walk w;
  VOZ_CHECK(w.run(project_root));
  std::vector<CountedChapter> out;
  for (const Folder& f : w.folders)
    for (std::size_t i = 0; i < f.files; ++i) {
      Decision d;
      if (w.decision(f, i, d) && d.counted) {
        const std::string raw = join(f.relative, w.name_view(f, i));
        out.push_back({relative_path_text(raw), join(f.path, w.name_view(f, i)), d.key});
      }
    }
  std::sort(out.begin(), out.end(),
            [](const CountedChapter& a, const CountedChapter& b) { return a.relative_path < b.relative_path; });
  std::stable_sort(out.begin(), out.end(), [](const CountedChapter& a, const CountedChapter& b) {
    if (a.key != b.key) return a.key < b.key;
    return natural_path_cmp(a.relative_path, b.relative_path) < 0;
  });
  return out;
}

namespace {

// The number of the chapter shown at `relative_path` among what the walk found; with `saved`,
// the file at exactly that path decides `saved` instead (it was just written, after the walk
// looked at it, or made by the save).
std::optional<std::uint64_t> number_in(const Walk& w, std::string_view relative_path, const Decision* saved) {
  // The order is that of counted_chapters: by order key, then path in natural order, then path.
  // The chapter shown at `relative_path` comes first among those that show there.
  const std::string_view target_name = relative_path.substr(relative_path.rfind('/') + 1);
  std::string raw;
  auto replaced = [&](std::string_view name) {
    if (!saved || name != target_name) return false;
    return raw == relative_path;
  };
  std::optional<std::int64_t> target_key;
  if (saved && saved->counted) target_key = saved->key;
  for (const Folder& f : w.folders)
    for (std::size_t i = 0; i < f.files; ++i) {
      const std::string_view name = w.name_view(f, i);
      if (name != target_name && txt::is_valid_utf8(name) && name.find('\\') == std::string_view::npos) continue;
      Decision d;
      if (!w.decision(f, i, d) || !d.counted) continue;
      join_into(raw, f.relative, name);
      if (replaced(name)) continue;
      if (shows_as(raw, relative_path) && (!target_key || d.key < *target_key)) target_key = d.key;
    }
  if (!target_key) return std::nullopt;
  std::uint64_t number = 1;
  auto count = [&](const Decision& d, std::string_view raw_path) {
    if (!d.counted || d.key > *target_key) return;
    if (d.key < *target_key) {
      ++number;
      return;
    }
    const std::string text = relative_path_text(raw_path);
    const auto c = natural_path_cmp(text, relative_path);
    if (c < 0 || (c == 0 && text < relative_path)) ++number;
  };
  for (const Folder& f : w.folders)
    for (std::size_t i = 0; i < f.files; ++i) {
      Decision d;
      if (!w.decision(f, i, d) || !d.counted || d.key > *target_key) continue;
      const std::string_view name = w.name_view(f, i);
      join_into(raw, f.relative, name);
      if (replaced(name)) continue;
      count(d, raw);
    }
  if (saved) count(*saved, relative_path);
  return number;
}

}  // namespace

Result<std::optional<std::uint64_t>> chapter_number(const fs::path& project_root, std::string_view relative_path) {
  Walk w;
  VOZ_CHECK(w.run(project_root));
  return number_in(w, relative_path, nullptr);
}

struct ChapterNumbering::State {
  fs::path root;
  For use = For::Save;
  Walk walk;
  Status status = ok_status();
  std::thread thread;
};

ChapterNumbering::ChapterNumbering(fs::path project_root, For use) : s_(std::make_unique<State>()) {
  s_->root = std::move(project_root);
  s_->use = use;
  State* s = s_.get();
  if (use == For::Read) {
    s->walk.begin(s->root);  // the rest of the walk runs when the number is asked for
    return;
  }
  try {
    s->thread = std::thread([s] { s->status = s->walk.run(s->root); });
  } catch (const std::system_error&) {
    s->status = s->walk.run(s->root);  // no thread to spare: walk now
  }
}

ChapterNumbering::~ChapterNumbering() {
  if (s_ && s_->thread.joinable()) s_->thread.join();
}

Result<std::optional<std::uint64_t>> ChapterNumbering::number(std::string_view relative_path, std::string_view text) {
  if (s_->use == For::Read) {
    VOZ_CHECK(s_->walk.run(s_->root));
    return number_in(s_->walk, relative_path, nullptr);
  }
  if (s_->thread.joinable()) {
    s_->walk.help();  // the text is written: check files beside the walk instead of only waiting
    s_->thread.join();
  }
  VOZ_CHECK(s_->status);
  const Decision saved = decide(relative_path, text);
  return number_in(s_->walk, relative_path, &saved);
}

}  // namespace voz::project
