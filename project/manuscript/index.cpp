#include "project/manuscript/index.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>

#include "project/files.hpp"
#include "project/frontmatter.hpp"
#include "project/manuscript/tree.hpp"
#include "project/manuscript/units.hpp"
#include "project/markdown.hpp"
#include "project/names.hpp"
#include "project/parallel.hpp"
#include "project/paths.hpp"
#include "project/text_util.hpp"

namespace voz::project {

namespace fs = std::filesystem;

namespace {

std::atomic<std::int64_t> g_settle_nanos{2'000'000'000};

using View = ManuscriptIndexView;

FileStamp stamp_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
          static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec,
          static_cast<std::uint64_t>(st.st_ino)};
}

std::int64_t now_ns() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Whether what was seen of a file or folder with this stamp, looked at from `now` on, can be
// trusted while the stamp stays: another change within the same time stamp would not show.
bool settled(const FileStamp& s, std::int64_t now) {
  const std::int64_t limit = now - g_settle_nanos.load(std::memory_order_relaxed);
  return s.ctime_ns < limit && s.mtime_ns < limit;
}

// The walk's own rule plus chapter-note collections: nothing below a folder named "notes" or
// "<name>.notes" is a manuscript file, so such folders are not listed at all (in a book with
// notes beside every chapter they are most of its folders).
bool skip_folder(std::string_view name) {
  return skip_walk_entry_name(name) || txt::ascii_iequals(name, "notes") || txt::ascii_iends_with(name, ".notes");
}

std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty()) out.push_back('/');
  out.append(name);
  return out;
}

// Whether a file at `relative` (as text) is a manuscript file: a unit, not a planning document.
bool is_manuscript_file(std::string_view relative) {
  return is_markdown(relative) && is_manuscript_path(relative) && !is_beat_sheet_path(relative) &&
         !is_chapter_notes_path(relative) && !is_chapter_note_collection_path(relative);
}

// Words of a counted unit's body, without a leading heading that only repeats its title.
std::uint64_t unit_word_count(std::string_view body, std::string_view title, std::string_view render_class,
                              std::uint64_t order) {
  const BodyParts parts = body_parts_without_generated_heading(body, title, render_class, order);
  if (parts.after.empty()) return manuscript_body_word_count(parts.before);
  if (parts.before.empty()) return manuscript_body_word_count(parts.after);
  std::string joined;
  joined.reserve(parts.before.size() + parts.after.size());
  joined.append(parts.before).append(parts.after);
  return manuscript_body_word_count(joined);
}

std::shared_ptr<const ManuscriptFileFacts> decide(std::string_view rel, std::string_view text) {
  auto f = std::make_shared<ManuscriptFileFacts>();
  const FrontmatterView fm = parse_frontmatter_view(text);
  f->unit_type = infer_manuscript_unit_type(rel, fm.entries);
  const bool included = frontmatter_include_in_manuscript(fm.entries);
  const bool excluded = is_book_preview_excluded_manuscript_file(rel);
  f->order = manuscript_order_index(rel, fm.entries);
  f->counted = !excluded && included && f->unit_type == "chapter";
  if (f->unit_type == "chapter") {
    if (auto t = frontmatter_value(fm.entries, "title"))
      f->title = *t;
    else if (auto h = leading_atx_heading(fm.body))
      f->title = h->text;
  } else {
    f->title = title_from_frontmatter(rel, fm.entries, fm.body).value_or("");
  }
  if (!excluded && included && is_printable_manuscript_unit_type(f->unit_type)) {
    const std::uint64_t order = f->order && *f->order >= 0 ? static_cast<std::uint64_t>(*f->order) : 0;
    f->word_count = unit_word_count(fm.body, f->title, manuscript_unit_render_class(f->unit_type), order);
  }
  f->short_description = tree_entry_short_description("Manuscript", fm.entries, fm.body);
  f->image = frontmatter_value(fm.entries, "image");
  const std::size_t slash = rel.rfind('/');
  if (slash != std::string_view::npos && (rel.substr(slash + 1) == "index.md" || rel.substr(slash + 1) == "prose.md")) {
    const std::string_view folder = rel.substr(0, slash);
    f->folder_title = title_from_frontmatter(folder, fm.entries, fm.body).value_or("");
    f->folder_order = manuscript_order_index(folder, fm.entries);
  }
  return f;
}

// Reads a regular file of an open folder, never through a link; false when it cannot be read.
bool read_at(int dir, const char* name, std::string& out, struct stat& st) {
  const int fd = ::openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  std::size_t len = 0;
  if (ok) {
    out.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
    for (;;) {
      if (len == out.size()) out.resize(out.size() * 2);
      const ssize_t n = ::read(fd, out.data() + len, out.size() - len);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      len += static_cast<std::size_t>(n);
    }
  }
  out.resize(len);
  ::close(fd);
  return ok;
}

// One book's latest look, and the lock that orders the looks.
struct Book {
  std::mutex lock;
  std::shared_ptr<const View> view;
  std::uint64_t used = 0;
};

// The books looked at lately; the least recently used goes when more are open.
constexpr std::size_t kBooksKept = 4;
std::mutex g_books_lock;
std::unordered_map<std::string, std::shared_ptr<Book>> g_books;
std::uint64_t g_uses = 0;

std::shared_ptr<Book> book_for(const std::string& root) {
  std::lock_guard lock(g_books_lock);
  auto& b = g_books[root];
  if (!b) {
    b = std::make_shared<Book>();
    if (g_books.size() > kBooksKept) {
      auto oldest = g_books.end();
      for (auto it = g_books.begin(); it != g_books.end(); ++it)
        if (it->second != b && (oldest == g_books.end() || it->second->used < oldest->second->used)) oldest = it;
      g_books.erase(oldest);
    }
  }
  b->used = ++g_uses;
  return b;
}

// What one folder holds now, taken from the last look while the folder's stamp holds.
struct Listing {
  int error = 0;
  bool changed = false;  // listed again, and not as it was
  bool kept = false;     // taken from the last look: its files are those of `before`, in order
  const View::Folder* before = nullptr;
};

void list_folder(const std::string& path, bool is_root, const View::Folder* before, View::Folder& f, Listing& out,
                 std::int64_t now) {
  out.before = before;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (is_root ? 0 : O_NOFOLLOW));
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    out.error = errno;
    if (fd >= 0) ::close(fd);
    return;
  }
  // the stamp taken before the listing: a change made while listing shows next time
  f.stamp = stamp_of(st);
  if (before && before->trusted && before->stamp == f.stamp) {
    ::close(fd);
    out.kept = true;
    f.trusted = true;
    f.subfolder_names = before->subfolder_names;
    f.files.reserve(before->files.size());
    for (const View::File& x : before->files) f.files.push_back({x.name, {}, false, nullptr});
    return;
  }
  f.trusted = settled(f.stamp, now);
  DIR* d = ::fdopendir(fd);
  if (!d) {
    out.error = errno;
    ::close(fd);
    return;
  }
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == ".." || skip_folder(name)) continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat est {};
      type = ::fstatat(::dirfd(d), e->d_name, &est, AT_SYMLINK_NOFOLLOW) != 0 ? DT_UNKNOWN
             : S_ISDIR(est.st_mode)                                          ? DT_DIR
             : S_ISREG(est.st_mode)                                          ? DT_REG
                                                                             : DT_LNK;
    }
    if (type == DT_DIR)
      f.subfolder_names.emplace_back(name);
    else if (type == DT_REG && is_manuscript_file(relative_path_text(join(f.relative, name))))
      f.files.push_back({std::string(name), {}, false, nullptr});
    errno = 0;
  }
  out.error = errno;
  ::closedir(d);
  if (out.error) return;
  std::sort(f.subfolder_names.begin(), f.subfolder_names.end());
  std::sort(f.files.begin(), f.files.end(), [](const View::File& a, const View::File& b) { return a.name < b.name; });
  out.changed = !before || before->subfolder_names != f.subfolder_names || before->files.size() != f.files.size() ||
                !std::equal(f.files.begin(), f.files.end(), before->files.begin(),
                            [](const View::File& a, const View::File& b) { return a.name == b.name; });
}

// A run of files of one folder, checked together through the folder.
struct Run {
  std::size_t folder, first, end;
};

// Looks at every file of the run: a file whose stamp still holds keeps its facts, any other is
// read. Counts the files read and those whose facts differ from before.
void check_run(const std::string& root, View& v, const Run& run, const std::vector<Listing>& listings,
               std::atomic<std::size_t>& read, std::atomic<std::size_t>& differ, std::int64_t now) {
  View::Folder& f = v.folders[run.folder];
  const View::Folder* before = listings[run.folder].before;
  const bool kept = listings[run.folder].kept;
  const int dir = ::open(f.relative.empty() ? root.c_str() : join(root, f.relative).c_str(),
                         O_PATH | O_DIRECTORY | O_CLOEXEC | (f.relative.empty() ? 0 : O_NOFOLLOW));
  thread_local std::string text;
  for (std::size_t i = run.first; i < run.end; ++i) {
    View::File& x = f.files[i];
    const View::File* old = kept ? &before->files[i] : nullptr;
    if (before && !kept) {
      auto it = std::lower_bound(before->files.begin(), before->files.end(), x.name,
                                 [](const View::File& a, const std::string& n) { return a.name < n; });
      if (it != before->files.end() && it->name == x.name) old = &*it;
    }
    struct stat st {};
    if (dir < 0 || ::fstatat(dir, x.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      // gone, or no longer a file, since the folder was listed: no facts
      if (old && old->facts) differ.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    x.stamp = stamp_of(st);
    if (old && old->trusted && old->stamp == x.stamp) {
      x.trusted = true;
      x.facts = old->facts;
      continue;
    }
    read.fetch_add(1, std::memory_order_relaxed);
    if (read_at(dir, x.name.c_str(), text, st)) {
      x.stamp = stamp_of(st);
      if (txt::is_valid_utf8(text)) x.facts = decide(relative_path_text(join(f.relative, x.name)), text);
    }
    x.trusted = settled(x.stamp, now);
    const bool same = old && (old->facts == x.facts || (old->facts && x.facts && *old->facts == *x.facts));
    if (!same) differ.fetch_add(1, std::memory_order_relaxed);
    if (same && old) x.facts = old->facts;
    if (text.capacity() > (std::size_t{1} << 24)) std::string().swap(text);
  }
  if (dir >= 0) ::close(dir);
}

std::shared_ptr<const ChapterOrder> order_chapters(const View& v) {
  auto order = std::make_shared<ChapterOrder>();
  std::vector<CountedChapter>& chapters = order->chapters;
  for (const View::Folder& f : v.folders)
    for (const View::File& x : f.files)
      if (x.facts && x.facts->counted) {
        const std::string raw = join(f.relative, x.name);
        chapters.push_back({relative_path_text(raw), join(v.root, raw), x.facts->order.value_or(kNoOrderKey)});
      }
  std::sort(chapters.begin(), chapters.end(),
            [](const CountedChapter& a, const CountedChapter& b) { return a.relative_path < b.relative_path; });
  std::stable_sort(chapters.begin(), chapters.end(), [](const CountedChapter& a, const CountedChapter& b) {
    if (a.key != b.key) return a.key < b.key;
    return natural_path_cmp(a.relative_path, b.relative_path) < 0;
  });
  order->numbers.reserve(chapters.size());
  for (std::size_t i = 0; i < chapters.size(); ++i) order->numbers.emplace(chapters[i].relative_path, i + 1);
  return order;
}

// A new look at the book, from the last one.
Result<std::shared_ptr<const View>> look(const std::string& root, const std::shared_ptr<const View>& before) {
  const std::int64_t now = now_ns();
  auto v = std::make_shared<View>();
  v->root = root;
  v->folders.resize(1);
  std::vector<Listing> listings(1);
  bool changed = !before;
  // The folders level by level, each level's listed in parallel; a folder below the root that
  // cannot be listed is passed over with everything below it.
  std::vector<std::size_t> level{0};
  while (!level.empty()) {
    parallel_for(
        level.size(),
        [&](std::size_t i) {
          View::Folder& f = v->folders[level[i]];
          const View::Folder* old = nullptr;
          if (before)
            if (auto at = before->folder_at(f.relative)) old = &before->folders[*at];
          list_folder(f.relative.empty() ? root : join(root, f.relative), level[i] == 0, old, f,
                      listings[level[i]], now);
        },
        4);
    if (listings[0].error) return err(walk_error_text(root, listings[0].error));
    std::vector<std::size_t> next;
    for (const std::size_t idx : level) {
      if (listings[idx].error) {
        changed = true;
        v->folders[idx].subfolder_names.clear();
        v->folders[idx].files.clear();
        continue;
      }
      if (listings[idx].changed) changed = true;
      for (const std::string& name : v->folders[idx].subfolder_names) {
        next.push_back(v->folders.size());
        View::Folder sub;
        sub.relative = join(v->folders[idx].relative, name);
        v->folders.push_back(std::move(sub));
        listings.emplace_back();
      }
    }
    level = std::move(next);
  }
  for (std::size_t i = 0; i < v->folders.size(); ++i) v->by_relative.emplace(v->folders[i].relative, i);
  for (std::size_t i = 1; i < v->folders.size(); ++i) {
    const std::string& rel = v->folders[i].relative;
    const std::size_t slash = rel.rfind('/');
    const std::size_t parent = v->by_relative.at(slash == std::string::npos ? std::string() : rel.substr(0, slash));
    v->folders[parent].subfolders.push_back(i);
  }
  if (before && before->folders.size() != v->folders.size()) changed = true;

  // Every file, by runs of one folder's files, in parallel.
  constexpr std::size_t kRun = 64;
  std::vector<Run> runs;
  for (std::size_t i = 0; i < v->folders.size(); ++i)
    for (std::size_t first = 0; first < v->folders[i].files.size(); first += kRun)
      runs.push_back({i, first, std::min(v->folders[i].files.size(), first + kRun)});
  std::atomic<std::size_t> read{0}, differ{0};
  parallel_for(runs.size(), [&](std::size_t r) { check_run(root, *v, runs[r], listings, read, differ, now); }, 2);
  v->files_read = read.load();
  if (differ.load() > 0) changed = true;
  // files that are gone since the folder was listed have no facts and no place
  for (View::Folder& f : v->folders)
    std::erase_if(f.files, [](const View::File& x) { return x.stamp == FileStamp{} && !x.facts; });
  v->order = changed ? order_chapters(*v) : before->order;
  return std::shared_ptr<const View>(std::move(v));
}

}  // namespace

std::optional<std::uint64_t> ManuscriptIndexView::chapter_number(std::string_view relative_path) const {
  auto it = order->numbers.find(std::string(relative_path));
  if (it == order->numbers.end()) return std::nullopt;
  return it->second;
}

std::optional<std::size_t> ManuscriptIndexView::folder_at(std::string_view relative) const {
  auto it = by_relative.find(std::string(relative));
  if (it == by_relative.end()) return std::nullopt;
  return it->second;
}

Result<std::shared_ptr<const ManuscriptIndexView>> manuscript_index(const fs::path& project_root) {
  const std::shared_ptr<Book> book = book_for(project_root.native());
  std::lock_guard lock(book->lock);
  VOZ_TRY(view, look(project_root.native(), book->view));
  book->view = view;
  return view;
}

Result<std::vector<CountedChapter>> counted_chapters(const fs::path& project_root) {
  VOZ_TRY(view, manuscript_index(project_root));
  return view->order->chapters;
}

Result<std::optional<std::uint64_t>> chapter_number(const fs::path& project_root, std::string_view relative_path) {
  VOZ_TRY(view, manuscript_index(project_root));
  return view->chapter_number(relative_path);
}

void set_manuscript_index_settle_time(std::int64_t nanos) { g_settle_nanos.store(nanos); }

}  // namespace voz::project
