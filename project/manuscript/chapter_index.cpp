#include "project/manuscript/chapter_index.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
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

constexpr std::string_view kCacheHeader = "vozododer chapters 1\n";
// How long a file must have stayed unchanged before its decision is kept.
constexpr std::int64_t kSettleNanos = 2'000'000'000;

// What the cache compares to tell that a file is unchanged.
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

struct Decision {
  Stamp stamp;
  bool counted = false;
  std::int64_t key = kNoOrderKey;
};

// One Markdown file of the manuscript met by the walk.
struct Candidate {
  std::string raw;   // relative path, the names' own bytes (the cache's key)
  std::string text;  // relative path for display
  fs::path path;
  bool known = false;  // stamp read
  bool cached = false;  // decision taken from the cache
  Decision decision;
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

// Reads "<decimal>" followed by `sep`; false when the text does not hold one.
template <class Int>
bool take_number(std::string_view& s, char sep, Int& out) {
  const std::size_t end = s.find(sep);
  if (end == std::string_view::npos || end == 0) return false;
  const std::string digits(s.substr(0, end));
  char* stop = nullptr;
  errno = 0;
  if constexpr (std::is_signed_v<Int>) {
    const long long v = std::strtoll(digits.c_str(), &stop, 10);
    out = static_cast<Int>(v);
  } else {
    if (digits[0] == '-') return false;
    const unsigned long long v = std::strtoull(digits.c_str(), &stop, 10);
    out = static_cast<Int>(v);
  }
  if (errno != 0 || stop != digits.c_str() + digits.size()) return false;
  s.remove_prefix(end + 1);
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

void put_bytes(std::string& out, std::string_view bytes) {
  out += std::to_string(bytes.size());
  out += ':';
  out += bytes;
  out += '\n';
}

// The cached decisions by raw relative path; empty when the cache is missing, belongs to
// another folder or is damaged in any way.
std::unordered_map<std::string, Decision> load_cache(const fs::path& file, std::string_view root) {
  std::unordered_map<std::string, Decision> out;
  auto bytes = core::read_file(file);
  if (!bytes) return out;
  std::string_view s = *bytes;
  if (!txt::starts_with(s, kCacheHeader)) return out;
  s.remove_prefix(kCacheHeader.size());
  std::string_view owner;
  if (!take_bytes(s, owner) || owner != root) return out;
  while (!s.empty()) {
    Decision d;
    int counted = 0;
    std::string_view rel;
    if (!take_number(s, ' ', d.stamp.size) || !take_number(s, ' ', d.stamp.mtime_ns) ||
        !take_number(s, ' ', d.stamp.ctime_ns) || !take_number(s, ' ', d.stamp.ino) || !take_number(s, ' ', counted) ||
        !take_number(s, ' ', d.key) || !take_bytes(s, rel) || (counted != 0 && counted != 1))
      return {};
    d.counted = counted == 1;
    out.insert_or_assign(std::string(rel), d);
  }
  return out;
}

// The settled decisions (files unchanged for a while): a file changed within the last moments may
// change again within the same time stamp, so it is read again next time.
bool settled(const Decision& d, std::int64_t now) {
  return d.stamp.ctime_ns < now - kSettleNanos && d.stamp.mtime_ns < now - kSettleNanos;
}

std::int64_t now_ns() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void store_cache(const fs::path& file, std::string_view root, const std::vector<Candidate>& candidates,
                 std::int64_t now) {
  std::string out(kCacheHeader);
  put_bytes(out, root);
  for (const auto& c : candidates) {
    if (!c.known || !settled(c.decision, now)) continue;
    const Decision& d = c.decision;
    out += std::to_string(d.stamp.size) + ' ' + std::to_string(d.stamp.mtime_ns) + ' ' +
           std::to_string(d.stamp.ctime_ns) + ' ' + std::to_string(d.stamp.ino) + ' ' + (d.counted ? '1' : '0') +
           ' ' + std::to_string(d.key) + ' ';
    put_bytes(out, c.raw);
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
  std::vector<Candidate> candidates;
  VOZ_CHECK(walk_files(
      project_root, -1, skip_for_chapters,
      [&](const WalkEntry& e) -> Status {
        if (e.kind != WalkEntryKind::File || !is_markdown(e.name) || is_chapter_companion_name(e.name))
          return ok_status();
        std::string text = relative_path_text(e.relative);
        if (!is_manuscript_path(text) || is_book_preview_excluded_manuscript_file(text)) return ok_status();
        Candidate c;
        c.raw = std::string(e.relative);
        c.text = std::move(text);
        c.path = fs::path(std::string(e.path));
        candidates.push_back(std::move(c));
        return ok_status();
      },
      WalkFailures::PassOver));

  const std::optional<fs::path> cache_file = chapter_cache_file(project_root);
  const std::unordered_map<std::string, Decision> cache =
      cache_file ? load_cache(*cache_file, project_root.native()) : std::unordered_map<std::string, Decision>();

  // Unchanged files take the cached decision; the others are read (in parallel, one reused
  // buffer per thread, so memory stays at the largest file per thread).
  parallel_for(
      candidates.size(),
      [&](std::size_t i) {
        Candidate& c = candidates[i];
        struct stat st {};
        if (::stat(c.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
          if (auto it = cache.find(c.raw); it != cache.end() && it->second.stamp == stamp_of(st)) {
            c.decision = it->second;
            c.known = c.cached = true;
            return;
          }
        }
        thread_local std::string buffer;
        struct stat opened {};
        if (!core::read_file_into(c.path, buffer, &opened)) return;  // unreadable: no chapter, not kept
        c.decision = decide(c.text, buffer);
        c.decision.stamp = stamp_of(opened);
        c.known = true;
        if (buffer.capacity() > (std::size_t{1} << 24)) std::string().swap(buffer);
      },
      64, 16);

  // Written again only when it would hold something else: a settled file read afresh, or an
  // entry of a file that is gone.
  const std::int64_t now = now_ns();
  std::size_t hits = 0;
  bool stale = false;
  for (const auto& c : candidates) {
    if (c.cached) ++hits;
    else if (c.known && settled(c.decision, now)) stale = true;
  }
  if (cache_file && (stale || hits != cache.size())) store_cache(*cache_file, project_root.native(), candidates, now);

  std::vector<CountedChapter> out;
  for (auto& c : candidates)
    if (c.known && c.decision.counted) out.push_back({std::move(c.text), std::move(c.path), c.decision.key});
  std::sort(out.begin(), out.end(),
            [](const CountedChapter& a, const CountedChapter& b) { return a.relative_path < b.relative_path; });
  std::stable_sort(out.begin(), out.end(), [](const CountedChapter& a, const CountedChapter& b) {
    if (a.key != b.key) return a.key < b.key;
    return natural_path_cmp(a.relative_path, b.relative_path) < 0;
  });
  return out;
}

}  // namespace voz::project
