#include "project/manuscript/chapter_index.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

constexpr std::string_view kCacheHeader = "vozododer chapters 2\n";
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

// A file that may be a chapter and, when one was kept, what was decided for it.
struct CachedFile {
  std::string_view name;
  bool decided = false;
  Decision decision;
};

// A folder as last listed: its subfolders and the files in it that may be chapters (by name),
// with what was decided for each. Adding, removing or renaming an entry changes a folder's
// modification time, so while its stamp holds, its listing does (`trusted`: the folder had
// settled when it was listed); a file rewritten in place changes only its own stamp, so every
// file is still asked for its own.
struct CachedFolder {
  Stamp stamp;
  bool trusted = false;
  std::vector<std::string_view> subfolders;
  std::vector<CachedFile> files;  // sorted by name
};

struct Cache {
  std::string bytes;  // the file the views below point into
  std::unordered_map<std::string_view, CachedFolder> folders;  // by raw relative path ("" the root)
};

// Reads "<decimal>" followed by `sep`; false when the text does not hold one.
template <class Int>
bool take_number(std::string_view& s, char sep, Int& out) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || end == s.data() || end == s.data() + s.size() || *end != sep) return false;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()) + 1);
  return true;
}

// "<length>:<bytes>" followed by a line feed.
bool take_bytes(std::string_view& s, std::string_view& out) {
  std::size_t len = 0;
  if (!take_number(s, ':', len) || len >= s.size() || s[len] != '\n') return false;
  out = s.substr(0, len);
  s.remove_prefix(len + 1);
  return true;
}

bool take_stamp(std::string_view& s, Stamp& st) {
  return take_number(s, ' ', st.size) && take_number(s, ' ', st.mtime_ns) && take_number(s, ' ', st.ctime_ns) &&
         take_number(s, ' ', st.ino);
}

void put_bytes(std::string& out, std::string_view bytes) {
  out += std::to_string(bytes.size());
  out += ':';
  out += bytes;
  out += '\n';
}

void put_number(std::string& out, auto n) {
  out += std::to_string(n);
  out += ' ';
}

void put_stamp(std::string& out, const Stamp& st) {
  put_number(out, st.size);
  put_number(out, st.mtime_ns);
  put_number(out, st.ctime_ns);
  put_number(out, st.ino);
}

// The cache's text:
//   vozododer chapters 2            header
//   <len>:<project folder>
// then per folder
//   <stamp> <trusted> <subfolders> <files> <len>:<relative path>
//   <len>:<subfolder name>                                      once per subfolder
//   <stamp> <counted> <order key> <len>:<file name>             a file with a decision
//   - <len>:<file name>                                         a file without
// where <stamp> is "<size> <mtime ns> <ctime ns> <inode>".
bool parse_cache(std::string_view s, std::string_view root, Cache& out) {
  if (!txt::starts_with(s, kCacheHeader)) return false;
  s.remove_prefix(kCacheHeader.size());
  std::string_view owner;
  if (!take_bytes(s, owner) || owner != root) return false;
  while (!s.empty()) {
    CachedFolder f;
    std::string_view rel;
    int trusted = 0;
    std::size_t subfolders = 0, files = 0;
    if (!take_stamp(s, f.stamp) || !take_number(s, ' ', trusted) || !take_number(s, ' ', subfolders) ||
        !take_number(s, ' ', files) || !take_bytes(s, rel) || (trusted != 0 && trusted != 1) ||
        subfolders > s.size() || files > s.size())
      return false;
    f.trusted = trusted == 1;
    f.subfolders.resize(subfolders);
    for (auto& name : f.subfolders)
      if (!take_bytes(s, name)) return false;
    f.files.resize(files);
    for (auto& file : f.files) {
      if (txt::starts_with(s, "- ")) {
        s.remove_prefix(2);
      } else {
        int counted = 0;
        if (!take_stamp(s, file.decision.stamp) || !take_number(s, ' ', counted) ||
            !take_number(s, ' ', file.decision.key) || (counted != 0 && counted != 1))
          return false;
        file.decided = true;
        file.decision.counted = counted == 1;
      }
      if (!take_bytes(s, file.name)) return false;
    }
    if (!std::is_sorted(f.files.begin(), f.files.end(),
                        [](const CachedFile& a, const CachedFile& b) { return a.name < b.name; }))
      return false;
    out.folders.insert_or_assign(rel, std::move(f));
  }
  return true;
}

// What the cache holds for this project folder; empty when it is missing, belongs to another
// folder or is damaged in any way.
void load_cache(const fs::path& file, std::string_view root, Cache& out) {
  if (!core::read_file_into(file, out.bytes) || !parse_cache(out.bytes, root, out)) out.folders.clear();
}

std::int64_t now_ns() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// One file of a folder that may be a chapter.
struct File {
  std::string_view name;  // into the cache or the folder's own listing
  const CachedFile* cached = nullptr;  // what the cache holds for it
  Decision decision;
  bool known = false;  // stamp read
  bool hit = false;    // decision taken from the cache
};

// One folder of the walk.
struct Folder {
  std::string path;      // the root joined with the relative path
  std::string relative;  // below the root, "/" separators, the names' own bytes; "" for the root
  const CachedFolder* cached = nullptr;  // what the cache holds for it, if anything
  bool listing_cached = false;           // its listing taken from the cache (its stamp holds)
  Stamp stamp;
  std::vector<std::string> listed_subfolders, listed_files;  // as listed now
  std::vector<File> files;
  int error = 0;  // errno when it could not be opened or listed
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
    else if (type == DT_REG && may_be_chapter(f.relative, name)) f.listed_files.emplace_back(name);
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
  std::sort(f.listed_files.begin(), f.listed_files.end());
  return true;
}

const CachedFile* find_cached(const CachedFolder* folder, std::string_view name) {
  if (!folder) return nullptr;
  auto it = std::lower_bound(folder->files.begin(), folder->files.end(), name,
                             [](const CachedFile& f, std::string_view n) { return f.name < n; });
  return it != folder->files.end() && it->name == name ? &*it : nullptr;
}

// Takes a folder's listing from the cache when its stamp still holds; false when it must be listed.
bool take_cached_listing(Folder& f, const Cache& cache, bool is_root) {
  auto it = cache.folders.find(f.relative);
  if (it == cache.folders.end()) return false;
  f.cached = &it->second;
  if (!f.cached->trusted) return false;
  // the root as given (a canonical path), any other folder itself rather than a link's target
  struct stat st {};
  const int got = is_root ? ::stat(f.path.c_str(), &st) : ::lstat(f.path.c_str(), &st);
  if (got != 0 || !S_ISDIR(st.st_mode) || f.cached->stamp != stamp_of(st)) return false;
  f.listing_cached = true;
  f.stamp = f.cached->stamp;
  f.files.resize(f.cached->files.size());
  for (std::size_t i = 0; i < f.files.size(); ++i) {
    f.files[i].name = f.cached->files[i].name;
    f.files[i].cached = &f.cached->files[i];
  }
  return true;
}

// Lists a folder, taking what the cache holds for its files by name.
void list_folder_now(Folder& f, bool is_root) {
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
  f.files.resize(f.listed_files.size());
  for (std::size_t i = 0; i < f.files.size(); ++i) {
    f.files[i].name = f.listed_files[i];
    f.files[i].cached = find_cached(f.cached, f.listed_files[i]);
  }
}

void store_cache(const fs::path& file, std::string_view root, const std::vector<Folder>& folders, std::int64_t now) {
  std::string out(kCacheHeader);
  put_bytes(out, root);
  for (const Folder& f : folders) {
    if (f.error) continue;
    put_stamp(out, f.stamp);
    put_number(out, settled(f.stamp, now) ? 1 : 0);
    const std::size_t subfolders = f.listing_cached ? f.cached->subfolders.size() : f.listed_subfolders.size();
    put_number(out, subfolders);
    put_number(out, f.files.size());
    put_bytes(out, f.relative);
    for (std::size_t i = 0; i < subfolders; ++i)
      put_bytes(out, f.listing_cached ? f.cached->subfolders[i] : std::string_view(f.listed_subfolders[i]));
    for (const File& x : f.files) {
      if (x.known && settled(x.decision.stamp, now)) {
        put_stamp(out, x.decision.stamp);
        put_number(out, x.decision.counted ? 1 : 0);
        put_number(out, x.decision.key);
      } else {
        out += "- ";
      }
      put_bytes(out, x.name);
    }
  }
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

// Every folder of the project that may hold chapters and, for each file in them that may be
// one, what it decides: from the cache while the file's stamp holds, else read now.
struct Walk {
  Cache cache;
  std::vector<Folder> folders;
};

Status walk_chapters(const fs::path& project_root, Walk& w) {
  const std::optional<fs::path> cache_file = chapter_cache_file(project_root);
  if (cache_file) load_cache(*cache_file, project_root.native(), w.cache);

  // The folders level by level, those of a level in parallel; a folder below the root that
  // cannot be opened or listed is passed over with everything below it.
  auto& folders = w.folders;
  folders.resize(1);
  folders[0].path = project_root.native();
  std::vector<std::size_t> level{0};
  while (!level.empty()) {
    // a folder whose listing the cache holds costs one look at its stamp; those listed go in parallel
    std::vector<std::size_t> to_list;
    for (const std::size_t idx : level)
      if (!take_cached_listing(folders[idx], w.cache, idx == 0)) to_list.push_back(idx);
    parallel_for(to_list.size(), [&](std::size_t i) { list_folder_now(folders[to_list[i]], to_list[i] == 0); }, 4);
    std::vector<Folder> found;
    for (const std::size_t idx : level) {
      const Folder& f = folders[idx];
      if (f.error) continue;
      const std::size_t n = f.listing_cached ? f.cached->subfolders.size() : f.listed_subfolders.size();
      for (std::size_t i = 0; i < n; ++i) {
        const std::string_view name =
            f.listing_cached ? f.cached->subfolders[i] : std::string_view(f.listed_subfolders[i]);
        Folder& sub = found.emplace_back();
        sub.path = join(f.path, name);
        sub.relative = join(f.relative, name);
      }
    }
    level.clear();
    for (Folder& sub : found) {
      level.push_back(folders.size());
      folders.push_back(std::move(sub));
    }
  }
  if (folders[0].error) return err(walk_error_text(project_root, folders[0].error));

  // Each file asked for its stamp, through its folder (a short lookup); unchanged files take
  // the cached decision, the others are read. Runs of a folder's files go in parallel, each
  // thread with one reused buffer, so memory stays at the largest file per thread.
  struct Run {
    Folder* folder;
    std::size_t first, end;
  };
  constexpr std::size_t kRun = 128;
  std::vector<Run> runs;
  for (Folder& f : folders)
    for (std::size_t first = 0; first < f.files.size(); first += kRun)
      runs.push_back({&f, first, std::min(f.files.size(), first + kRun)});
  parallel_for(
      runs.size(),
      [&](std::size_t r) {
        Folder& f = *runs[r].folder;
        const bool is_root = &f == &folders[0];
        const int dir = ::open(f.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | (is_root ? 0 : O_NOFOLLOW));
        thread_local std::string name, path, buffer;
        for (std::size_t i = runs[r].first; i < runs[r].end; ++i) {
          File& x = f.files[i];
          name.assign(x.name);
          struct stat st {};
          if (dir >= 0 && ::fstatat(dir, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode) && x.cached &&
              x.cached->decided && x.cached->decision.stamp == stamp_of(st)) {
            x.decision = x.cached->decision;
            x.known = x.hit = true;
            continue;
          }
          join_into(path, f.path, x.name);
          struct stat opened {};
          if (!core::read_file_into(path, buffer, &opened)) continue;  // unreadable: no chapter, not kept
          x.decision = decide(relative_path_text(join(f.relative, x.name)), buffer);
          x.decision.stamp = stamp_of(opened);
          x.known = true;
          if (buffer.capacity() > (std::size_t{1} << 24)) std::string().swap(buffer);
        }
        if (dir >= 0) ::close(dir);
      },
      4);

  // Written again only when it would hold something else worth keeping: a folder listed or a
  // file read afresh that has settled, or a folder or file that is gone. What changed a moment
  // ago (a document just saved) waits until it settles; meanwhile its outdated entry only sends
  // the next call to that folder or file again.
  if (!cache_file) return ok_status();
  const std::int64_t now = now_ns();
  std::size_t folders_seen = 0, files_seen = 0, cached_files = 0;
  bool stale = false;
  for (const auto& [rel, cf] : w.cache.folders)
    cached_files += static_cast<std::size_t>(
        std::count_if(cf.files.begin(), cf.files.end(), [](const CachedFile& x) { return x.decided; }));
  for (const Folder& f : folders) {
    if (f.cached) ++folders_seen;
    if (f.error) continue;
    if (!f.listing_cached && settled(f.stamp, now)) stale = true;
    for (const File& x : f.files) {
      if (x.cached && x.cached->decided) ++files_seen;
      if (!x.hit && x.known && settled(x.decision.stamp, now)) stale = true;
    }
  }
  if (stale || folders_seen != w.cache.folders.size() || files_seen != cached_files)
    store_cache(*cache_file, project_root.native(), folders, now);
  return ok_status();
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
  VOZ_CHECK(walk_chapters(project_root, w));
  std::vector<CountedChapter> out;
  for (const Folder& f : w.folders)
    for (const File& x : f.files)
      if (x.known && x.decision.counted) {
        const std::string raw = join(f.relative, x.name);
        out.push_back({relative_path_text(raw), join(f.path, x.name), x.decision.key});
      }
  std::sort(out.begin(), out.end(),
            [](const CountedChapter& a, const CountedChapter& b) { return a.relative_path < b.relative_path; });
  std::stable_sort(out.begin(), out.end(), [](const CountedChapter& a, const CountedChapter& b) {
    if (a.key != b.key) return a.key < b.key;
    return natural_path_cmp(a.relative_path, b.relative_path) < 0;
  });
  return out;
}

Result<std::optional<std::uint64_t>> chapter_number(const fs::path& project_root, std::string_view relative_path) {
  Walk w;
  VOZ_CHECK(walk_chapters(project_root, w));
  // The order is that of counted_chapters: by order key, then path in natural order, then path.
  // The chapter shown at `relative_path` comes first among those that show there.
  const std::string_view target_name = relative_path.substr(relative_path.rfind('/') + 1);
  std::optional<std::int64_t> target_key;
  std::string raw;
  for (const Folder& f : w.folders)
    for (const File& x : f.files) {
      if (!x.known || !x.decision.counted) continue;
      const bool plain = txt::is_valid_utf8(x.name) && x.name.find('\\') == std::string_view::npos;
      if (plain && x.name != target_name) continue;
      join_into(raw, f.relative, x.name);
      if (shows_as(raw, relative_path) && (!target_key || x.decision.key < *target_key)) target_key = x.decision.key;
    }
  if (!target_key) return std::optional<std::uint64_t>();
  std::uint64_t number = 1;
  for (const Folder& f : w.folders)
    for (const File& x : f.files) {
      if (!x.known || !x.decision.counted || x.decision.key > *target_key) continue;
      if (x.decision.key < *target_key) {
        ++number;
        continue;
      }
      join_into(raw, f.relative, x.name);
      const std::string text = relative_path_text(raw);
      const auto c = natural_path_cmp(text, relative_path);
      if (c < 0 || (c == 0 && text < relative_path)) ++number;
    }
  return std::optional<std::uint64_t>(number);
}

}  // namespace voz::project
