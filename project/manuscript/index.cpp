// The manuscript index: looking at a book (from nothing, by change notices or by stamps) and
// keeping the books looked at lately. What a file's text decides is in file_facts, stamps in
// index_stamps, change notices in index_watches.
#include "project/manuscript/index.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <set>

#include "core/change_watch.hpp"
#include "core/command_table.hpp"
#include "core/unique_fd.hpp"
#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/manuscript/file_facts.hpp"
#include "project/manuscript/index_stamps.hpp"
#include "project/manuscript/index_watches.hpp"
#include "project/unit_types.hpp"
#include "project/markdown.hpp"
#include "project/names.hpp"
#include "core/parallel.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::project {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> g_watching{false};
std::atomic<std::size_t> g_watch_limit{100'000};
std::atomic<std::uint64_t> g_generations{0};

using namespace index_detail;

using View = ManuscriptIndexView;
using Folder = View::Folder;
using File = View::File;

bool counted(const std::shared_ptr<const ManuscriptFileFacts>& f) { return f && f->counted; }

// Whether two files' facts place them differently among the chapters.
bool order_differs(const std::shared_ptr<const ManuscriptFileFacts>& a,
                   const std::shared_ptr<const ManuscriptFileFacts>& b) {
  return counted(a) != counted(b) || (counted(a) && a->order != b->order);
}

bool same_facts(const std::shared_ptr<const ManuscriptFileFacts>& a,
                const std::shared_ptr<const ManuscriptFileFacts>& b) {
  return a == b || (a && b && *a == *b);
}

// ---- looking at a book ---------------------------------------------------------------------

// A new look made from the last one: the folders and files it names are looked at again, every
// other folder and its files are kept as they were.
class Look {
 public:
  Look(std::string root, std::shared_ptr<const View> before, Watches* watches)
      : root_(std::move(root)), before_(std::move(before)), watches_(watches), now_(now_ns()) {
    if (before_) gone_.assign(before_->folders.size(), 0);
  }

  // The error that kept the project folder from being listed, 0 when it was.
  int root_error() const { return root_error_; }

  // Everything from nothing: the project folder and all below it.
  void everything() {
    added_[""];
    new_folders_.push_back("");
  }

  // ---- by notices

  void apply(const Notices& n) {
    for (const std::string& rel : n.fresh)
      if (!rel.empty()) remove_folder(rel);
    for (const std::string& rel : n.names) look_up(rel);
    for (const std::string& rel : n.files) reread(rel);
  }

  // ---- by stamps

  // Asks every folder and file for its stamp: a folder that differs is listed again, a file
  // that differs is read again.
  void check_stamps() {
    struct Run {
      std::size_t folder, first, end;
    };
    std::vector<Run> runs;
    constexpr std::size_t kRun = 64;
    for (std::size_t i = 0; i < before_->folders.size(); ++i) {
      const std::size_t files = before_->folders[i]->files.size();
      runs.push_back({i, 0, std::min(files, kRun)});
      for (std::size_t first = kRun; first < files; first += kRun)
        runs.push_back({i, first, std::min(files, first + kRun)});
    }
    std::vector<char> relist(before_->folders.size(), 0);
    std::vector<std::vector<std::size_t>> stale(runs.size());
    core::parallel_for(
        runs.size(),
        [&](std::size_t r) {
          const Run& run = runs[r];
          const Folder& f = *before_->folders[run.folder];
          const core::UniqueFd held = open_folder(f.relative, O_PATH);
          const int dir = held.get();
          struct stat st {};
          if (run.first == 0 && (dir < 0 || ::fstat(dir, &st) != 0 || !f.trusted || stamp_of(st) != f.stamp))
            relist[run.folder] = 1;
          for (std::size_t i = run.first; i < run.end; ++i) {
            const File& x = f.files[i];
            if (dir < 0 || ::fstatat(dir, x.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !x.trusted ||
                stamp_of(st) != x.stamp)
              stale[r].push_back(i);
          }
        },
        2);
    for (std::size_t i = 0; i < relist.size(); ++i)
      if (relist[i]) relist_folder(before_->folders[i]->relative);
    for (std::size_t r = 0; r < runs.size(); ++r)
      for (const std::size_t i : stale[r]) {
        const Folder& f = *before_->folders[runs[r].folder];
        reread(join(f.relative, f.files[i].name));
      }
  }

  // ---- the new look

  // Lists the new folders and reads the files named; answers the new look, or the one before
  // when nothing differs.
  std::shared_ptr<const View> finish() {
    list_new_folders();
    read_files();
    if (failed_) return nullptr;
    const bool differs = changed_ || !before_;
    if (!differs && !retrusted_) return before_;
    auto v = std::make_shared<View>();
    v->root = root_;
    v->files_read = files_read_;
    if (before_)
      for (std::size_t i = 0; i < before_->folders.size(); ++i) {
        if (gone_[i]) continue;
        auto e = edited_.find(i);
        v->folders.push_back(e == edited_.end() ? before_->folders[i]
                                                : std::make_shared<const Folder>(std::move(*e->second)));
      }
    for (auto& [rel, f] : added_) v->folders.push_back(std::make_shared<const Folder>(std::move(f)));
    if (!added_.empty())
      std::sort(v->folders.begin(), v->folders.end(),
                [](const auto& a, const auto& b) { return a->relative < b->relative; });
    v->generation = differs ? ++g_generations : before_->generation;
    v->order = !before_ || order_changed_ ? order_chapters(*v) : before_->order;
    return v;
  }

 private:
  // Opens a folder of the book: the project folder itself as it is named, any folder below it
  // never through a link.
  core::UniqueFd open_folder(const std::string& rel, int how) const {
    const std::string path = rel.empty() ? root_ : join(root_, rel);
    return core::UniqueFd(::open(path.c_str(), how | O_DIRECTORY | O_CLOEXEC | (how == O_PATH ? 0 : O_NONBLOCK) |
                                                   (rel.empty() ? 0 : O_NOFOLLOW)));
  }

  // The place of a folder of the look before, none when it had none there.
  std::optional<std::size_t> before_at(std::string_view rel) const {
    if (!before_) return std::nullopt;
    auto it = std::lower_bound(before_->folders.begin(), before_->folders.end(), rel,
                               [](const auto& f, std::string_view r) { return f->relative < r; });
    if (it == before_->folders.end() || (*it)->relative != rel) return std::nullopt;
    return static_cast<std::size_t>(it - before_->folders.begin());
  }

  // The folder at `rel` as the new look has it so far; none when it has none there.
  const Folder* get(const std::string& rel) const {
    if (auto a = added_.find(rel); a != added_.end()) return &a->second;
    const auto at = before_at(rel);
    if (!at || gone_[*at]) return nullptr;
    if (auto e = edited_.find(*at); e != edited_.end()) return e->second.get();
    return before_->folders[*at].get();
  }

  // The folder at `rel`, to be changed; none when the new look has none there.
  Folder* edit(const std::string& rel) {
    if (auto a = added_.find(rel); a != added_.end()) return &a->second;
    const auto at = before_at(rel);
    if (!at || gone_[*at]) return nullptr;
    auto& e = edited_[*at];
    if (!e) e = std::make_unique<Folder>(*before_->folders[*at]);
    return e.get();
  }

  static File* file_in(Folder& f, std::string_view name) {
    auto it = std::lower_bound(f.files.begin(), f.files.end(), name,
                               [](const File& x, std::string_view n) { return x.name < n; });
    return it != f.files.end() && it->name == name ? &*it : nullptr;
  }

  void drop_file(const std::string& folder, const File& x) {
    changed_ = true;
    if (counted(x.facts)) order_changed_ = true;
    if (watches_) watches_->forget_file(join(folder, x.name));
  }

  // Takes a folder and everything below it out of the look.
  void remove_folder(const std::string& rel) {
    auto forget = [&](const Folder& f) {
      changed_ = true;
      for (const File& x : f.files) drop_file(f.relative, x);
      if (watches_) watches_->forget_folder(f.relative);
    };
    if (before_)
      for (std::size_t i = 0; i < before_->folders.size(); ++i)
        if (!gone_[i] && within(before_->folders[i]->relative, rel)) {
          auto e = edited_.find(i);
          forget(e == edited_.end() ? *before_->folders[i] : *e->second);
          if (e != edited_.end()) edited_.erase(e);
          gone_[i] = 1;
        }
    for (auto it = added_.begin(); it != added_.end();) {
      if (within(it->first, rel)) {
        forget(it->second);
        it = added_.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(new_folders_, [&](const std::string& r) { return within(r, rel); });
    if (Folder* parent = edit(std::string(parent_of(rel))))
      std::erase(parent->subfolder_names, std::string(name_of(rel)));
  }

  // Makes a folder known to the new look, to be listed with everything below it.
  void add_folder(const std::string& rel) {
    changed_ = true;
    Folder& f = added_[rel];
    f.relative = rel;
    new_folders_.push_back(rel);
    if (Folder* parent = edit(std::string(parent_of(rel)))) {
      auto& names = parent->subfolder_names;
      const std::string name(name_of(rel));
      auto at = std::lower_bound(names.begin(), names.end(), name);
      if (at == names.end() || *at != name) names.insert(at, name);
    }
  }

  void add_file(Folder& f, const std::string& name) {
    changed_ = true;
    auto at = std::lower_bound(f.files.begin(), f.files.end(), name,
                               [](const File& x, const std::string& n) { return x.name < n; });
    f.files.insert(at, File{name, {}, false, nullptr});
    reads_[f.relative].insert(name);
  }

  // An entry made, removed or renamed: what is at its name now takes its place in the look.
  void look_up(const std::string& rel) {
    if (rel.empty()) return;
    const std::string parent(parent_of(rel));
    Folder* p = edit(parent);
    if (!p) return;  // its folder is not looked into, or is listed anew
    const std::string name(name_of(rel));
    const core::UniqueFd dir = open_folder(parent, O_PATH);
    struct stat st {};
    const bool exists = dir && ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const bool folder = exists && S_ISDIR(st.st_mode) && !skip_folder(name);
    const bool file = exists && S_ISREG(st.st_mode) && is_manuscript_file(relative_path_text(rel));
    if (get(rel) && !folder) remove_folder(rel);
    if (folder && !get(rel)) add_folder(rel);
    p = edit(parent);
    if (File* x = file_in(*p, name)) {
      if (file) {
        reads_[parent].insert(name);
      } else {
        drop_file(parent, *x);
        p->files.erase(p->files.begin() + (x - p->files.data()));
      }
    } else if (file) {
      add_file(*p, name);
    }
  }

  // A file whose text may have changed is read again, if the look has it.
  void reread(const std::string& rel) {
    const std::string parent(parent_of(rel));
    const Folder* f = get(parent);
    const std::string name(name_of(rel));
    if (f && std::any_of(f->files.begin(), f->files.end(), [&](const File& x) { return x.name == name; }))
      reads_[parent].insert(name);
  }

  // What listing a folder came to.
  struct Listed {
    bool ok = false;
    int error = 0;
    int watch = -1;
    bool watch_failed = false;
  };

  // What a folder holds now (nothing when it cannot be listed); watched first when the book is.
  Listed list(Folder& f, std::vector<std::string>& files) const {
    Listed out;
    f.subfolder_names.clear();
    files.clear();
    f.trusted = false;
    if (watches_) {
      const std::string path = f.relative.empty() ? root_ : join(root_, f.relative);
      out.watch = ::inotify_add_watch(watches_->fd.get(), path.c_str(), kFolderEvents);
      if (out.watch < 0) {
        // gone or no folder any more since it was named: a notice of that is on its way
        out.error = errno;
        out.watch_failed = errno != ENOENT && errno != ENOTDIR;
        return out;
      }
    }
    core::UniqueFd folder = open_folder(f.relative, O_RDONLY);
    const int fd = folder.get();
    struct stat st {};
    if (!folder || ::fstat(fd, &st) != 0) {
      out.error = errno;
      return out;
    }
    // the stamp taken before the listing: a change made while listing shows next time
    f.stamp = stamp_of(st);
    if (watches_ && st.st_dev != watches_->device && !core::watchable_file_system(fd)) out.watch_failed = true;
    DIR* d = ::fdopendir(fd);
    if (!d) {
      out.error = errno;
      return out;
    }
    folder.release();  // closedir closes it
    errno = 0;
    while (dirent* e = ::readdir(d)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == ".." || skip_folder(name)) continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat est {};
        type = ::fstatat(::dirfd(d), e->d_name, &est, AT_SYMLINK_NOFOLLOW) != 0 ? DT_UNKNOWN
               : S_ISDIR(est.st_mode)                                           ? DT_DIR
               : S_ISREG(est.st_mode)                                           ? DT_REG
                                                                                : DT_LNK;
      }
      if (type == DT_DIR)
        f.subfolder_names.emplace_back(name);
      else if (type == DT_REG && is_manuscript_file(relative_path_text(join(f.relative, name))))
        files.emplace_back(name);
      errno = 0;
    }
    out.error = errno;
    ::closedir(d);
    if (out.error) {
      f.subfolder_names.clear();
      files.clear();
      return out;
    }
    std::sort(f.subfolder_names.begin(), f.subfolder_names.end());
    std::sort(files.begin(), files.end());
    f.trusted = watches_ || settled(f.stamp, now_);
    out.ok = true;
    return out;
  }

  // Notes what listing a folder came to.
  void listed(const Folder& f, const Listed& l) {
    if (f.relative.empty() && !l.ok) root_error_ = l.error ? l.error : ENOTDIR;
    if (l.watch_failed) failed_ = true;
    if (watches_ && l.watch >= 0) {
      watches_->note_folder(f.relative, l.watch);
      if (watches_->count() > g_watch_limit.load()) failed_ = true;
    }
  }

  // A folder of the look before whose stamp differs: listed again, its entries made or removed
  // since then follow.
  void relist_folder(const std::string& rel) {
    Folder* f = edit(rel);
    if (!f) return;
    Folder now;
    now.relative = rel;
    std::vector<std::string> files;
    listed(now, list(now, files));
    f->stamp = now.stamp;
    f->trusted = now.trusted;
    retrusted_ = true;
    if (now.subfolder_names != f->subfolder_names) {
      const std::vector<std::string> was = f->subfolder_names;
      for (const std::string& name : was)
        if (!std::binary_search(now.subfolder_names.begin(), now.subfolder_names.end(), name))
          remove_folder(join(rel, name));
      for (const std::string& name : now.subfolder_names)
        if (!std::binary_search(was.begin(), was.end(), name)) add_folder(join(rel, name));
      f = edit(rel);
    }
    std::vector<File> kept;
    kept.reserve(files.size());
    for (File& x : f->files)
      if (std::binary_search(files.begin(), files.end(), x.name))
        kept.push_back(std::move(x));
      else
        drop_file(rel, x);
    f->files = std::move(kept);
    for (const std::string& name : files)
      if (!file_in(*f, name)) add_file(*f, name);
  }

  // The new folders, level by level, each level's listed in parallel.
  void list_new_folders() {
    std::vector<std::string> level = std::move(new_folders_);
    while (!level.empty() && !failed_) {
      std::vector<Folder*> folders;
      for (const std::string& rel : level)
        if (auto a = added_.find(rel); a != added_.end()) folders.push_back(&a->second);
      std::vector<std::vector<std::string>> files(folders.size());
      std::vector<Listed> done(folders.size());
      core::parallel_for(
          folders.size(), [&](std::size_t i) { done[i] = list(*folders[i], files[i]); }, 4);
      std::vector<std::string> next;
      for (std::size_t i = 0; i < folders.size(); ++i) {
        Folder& f = *folders[i];
        listed(f, done[i]);
        for (const std::string& name : files[i]) f.files.push_back(File{name, {}, false, nullptr});
        if (!files[i].empty()) reads_[f.relative].insert(files[i].begin(), files[i].end());
        for (const std::string& name : f.subfolder_names) {
          const std::string sub = join(f.relative, name);
          Folder& s = added_[sub];
          s.relative = sub;
          next.push_back(sub);
        }
      }
      level = std::move(next);
    }
  }

  // Reads the files named, by runs of one folder's files, in parallel; each is watched first.
  void read_files() {
    struct Run {
      Folder* folder;
      std::vector<File*> files;
    };
    std::vector<Run> runs;
    constexpr std::size_t kRun = 64;
    for (auto& [rel, names] : reads_) {
      Folder* f = edit(rel);
      if (!f) continue;
      for (const std::string& name : names) {
        File* x = file_in(*f, name);
        if (!x) continue;
        if (runs.empty() || runs.back().folder != f || runs.back().files.size() == kRun) runs.push_back({f, {}});
        runs.back().files.push_back(x);
      }
    }
    std::vector<std::vector<std::pair<std::string, int>>> watched(runs.size());
    std::atomic<bool> differ{false}, reorder{false}, watch_failed{false};
    std::atomic<std::size_t> read{0};
    core::parallel_for(
        runs.size(),
        [&](std::size_t r) {
          Folder& f = *runs[r].folder;
          const core::UniqueFd held = open_folder(f.relative, O_PATH);
          const int dir = held.get();
          thread_local std::string text;
          for (File* x : runs[r].files) {
            const std::string rel = join(f.relative, x->name);
            if (watches_) {
              const int wd = ::inotify_add_watch(watches_->fd.get(), join(root_, rel).c_str(), kFileEvents);
              if (wd >= 0)
                watched[r].emplace_back(rel, wd);
              else if (errno != ENOENT)
                watch_failed = true;
            }
            read.fetch_add(1, std::memory_order_relaxed);
            std::shared_ptr<const ManuscriptFileFacts> facts;
            struct stat st {};
            x->stamp = {};
            if (dir >= 0 && read_at(dir, x->name.c_str(), text, st)) {
              x->stamp = stamp_of(st);
              if (txt::is_valid_utf8(text)) facts = decide_manuscript_file_facts(relative_path_text(rel), text);
            }
            x->trusted = watches_ || settled(x->stamp, now_);
            if (order_differs(x->facts, facts)) reorder = true;
            if (!same_facts(x->facts, facts)) {
              differ = true;
              x->facts = std::move(facts);
            }
            if (text.capacity() > (std::size_t{1} << 24)) std::string().swap(text);
          }
        },
        2);
    files_read_ = read.load();
    if (files_read_ > 0) retrusted_ = true;
    if (differ) changed_ = true;
    if (reorder) order_changed_ = true;
    if (watch_failed) failed_ = true;
    if (watches_) {
      for (const auto& run : watched)
        for (const auto& [rel, wd] : run) watches_->note_file(rel, wd);
      if (watches_->count() > g_watch_limit.load()) failed_ = true;
    }
  }

  static std::shared_ptr<const ChapterOrder> order_chapters(const View& v) {
    auto order = std::make_shared<ChapterOrder>();
    std::vector<CountedChapter>& chapters = order->chapters;
    for (const auto& f : v.folders)
      for (const File& x : f->files)
        if (counted(x.facts)) {
          const std::string raw = join(f->relative, x.name);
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

  std::string root_;
  std::shared_ptr<const View> before_;
  Watches* watches_;
  std::int64_t now_;
  std::vector<char> gone_;                                 // folders of the look before taken out
  std::map<std::size_t, std::unique_ptr<Folder>> edited_;  // folders of the look before, changed
  std::map<std::string, Folder> added_;                    // folders new to this look
  std::vector<std::string> new_folders_;                   // of those, the ones still to list
  std::map<std::string, std::set<std::string>> reads_;     // files to read, by folder
  std::size_t files_read_ = 0;
  bool changed_ = false, order_changed_ = false, retrusted_ = false, failed_ = false;
  int root_error_ = 0;
};

// One book: its latest look, how it is kept current, and the lock that orders the looks.
struct Book {
  std::mutex lock;
  std::condition_variable watch_set;  // told when setting the book's watches has come to an end
  std::shared_ptr<const View> view;
  std::unique_ptr<Watches> watches;  // none when the book is looked at by stamps
  bool stamps = false;               // watching could not serve it
  bool setting_watches = false;      // its watches are being set beside the calls
  std::uint64_t used = 0;
};

// The books looked at lately; the least recently used goes when more are open.
constexpr std::size_t kBooksKept = 4;
std::mutex g_books_lock;
std::unordered_map<std::string, std::shared_ptr<Book>> g_books;
std::uint64_t g_uses = 0;

std::shared_ptr<Book> book_for(const std::string& root, bool make) {
  std::lock_guard lock(g_books_lock);
  auto found = g_books.find(root);
  if (found == g_books.end() && !make) return nullptr;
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

// The book at `root` from nothing, by stamps.
Result<std::shared_ptr<const View>> first_look(const std::string& root) {
  Look look(root, nullptr, nullptr);
  look.everything();
  auto view = look.finish();
  if (look.root_error()) return err(walk_error_text(root, look.root_error()));
  return view;
}

// Adds a watch for every folder and file of `view` that `w` does not watch yet; false when a
// watch cannot serve one of them (one that is gone since is passed over: the stamps of its
// folder tell of that).
bool watch_look(Watches& w, const std::string& root, const View& view) {
  for (const auto& f : view.folders) {
    if (!w.folder_watch.contains(f->relative)) {
      const std::string path = f->relative.empty() ? root : join(root, f->relative);
      const int wd = ::inotify_add_watch(w.fd.get(), path.c_str(), kFolderEvents);
      if (wd < 0 && errno != ENOENT && errno != ENOTDIR) return false;
      if (wd >= 0) {
        w.note_folder(f->relative, wd);
        const core::UniqueFd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        const bool elsewhere = fd && ::fstat(fd.get(), &st) == 0 && st.st_dev != w.device;
        const bool watchable = !elsewhere || core::watchable_file_system(fd.get());
        if (!watchable) return false;
      }
    }
    for (const File& x : f->files) {
      const std::string rel = join(f->relative, x.name);
      if (w.file_watch.contains(rel)) continue;
      const int wd = ::inotify_add_watch(w.fd.get(), join(root, rel).c_str(), kFileEvents);
      if (wd < 0 && errno != ENOENT) return false;
      if (wd >= 0) w.note_file(rel, wd);
    }
  }
  return w.count() <= g_watch_limit.load();
}

// Sets the watches of a book first looked at by stamps, beside the calls that meanwhile look
// at it by stamps: every folder and file `seen` holds is watched, then, in turn with the calls,
// what they have found since, and every stamp is checked once more, so that a change made
// before its watch was set is seen too. From then on the book is kept current by notices;
// when a watch cannot serve it, by stamps.
void set_watches(const std::shared_ptr<Book>& book, const std::string& root, const std::shared_ptr<const View>& seen) {
  auto w = std::make_unique<Watches>();
  bool ok = w->fd.valid();
  if (ok) {
    const core::UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    ok = fd && ::fstat(fd.get(), &st) == 0 && core::watchable_file_system(fd.get());
    w->device = st.st_dev;
  }
  ok = ok && watch_look(*w, root, *seen);
  std::lock_guard lock(book->lock);
  if (ok && book->view && !book->watches) {
    if (watch_look(*w, root, *book->view)) {
      Look look(root, book->view, w.get());
      look.check_stamps();
      auto view = look.finish();
      if (look.root_error()) {
        book->view.reset();  // the next call looks anew and tells why
      } else if (view) {
        book->view = std::move(view);
        book->watches = std::move(w);
      } else {
        ok = false;
      }
    } else {
      ok = false;
    }
  }
  if (!ok) book->stamps = true;
  book->setting_watches = false;
  book->watch_set.notify_all();
}

// The book looked at from nothing, by stamps; when this process watches and watching may serve
// the book, its watches are then set beside the calls: the first call on a book waits only for
// its files to be read.
Result<std::shared_ptr<const View>> look_anew(const std::shared_ptr<Book>& book, const std::string& root) {
  book->watches.reset();
  book->view.reset();
  VOZ_TRY(view, first_look(root));
  if (g_watching.load() && !book->stamps && !book->setting_watches) {
    book->setting_watches = true;
    core::spawn_task([book, root, view] { set_watches(book, root, view); });
  }
  return view;
}

Result<std::shared_ptr<const View>> look_again(const std::shared_ptr<Book>& b, const std::string& root) {
  Book& book = *b;
  if (!book.view) return look_anew(b, root);
  std::optional<Look> look;
  if (book.watches) {
    const Notices n = drain(*book.watches);
    if (n.everything) return look_anew(b, root);
    if (n.fresh.empty() && n.names.empty() && n.files.empty()) return book.view;
    look.emplace(root, book.view, book.watches.get());
    look->apply(n);
  } else {
    look.emplace(root, book.view, nullptr);
    look->check_stamps();
  }
  auto view = look->finish();
  if (look->root_error()) {
    book.view.reset();
    return err(walk_error_text(root, look->root_error()));
  }
  if (view) return view;
  // a watch could not be added: the book is looked at by stamps from now on
  book.stamps = true;
  return look_anew(b, root);
}

}  // namespace

FileStamp file_stamp(const struct stat& st) { return stamp_of(st); }

bool file_stamp_settled(const FileStamp& stamp) { return settled(stamp, now_ns()); }

std::optional<std::uint64_t> ManuscriptIndexView::chapter_number(std::string_view relative_path) const {
  auto it = order->numbers.find(std::string(relative_path));
  if (it == order->numbers.end()) return std::nullopt;
  return it->second;
}

const ManuscriptIndexView::Folder* ManuscriptIndexView::folder(std::string_view relative) const {
  auto it = std::lower_bound(folders.begin(), folders.end(), relative,
                             [](const auto& f, std::string_view r) { return f->relative < r; });
  return it != folders.end() && (*it)->relative == relative ? it->get() : nullptr;
}

Result<std::shared_ptr<const ManuscriptIndexView>> manuscript_index(const fs::path& project_root) {
  const std::shared_ptr<Book> book = book_for(project_root.native(), true);
  std::lock_guard lock(book->lock);
  VOZ_TRY(view, look_again(book, project_root.native()));
  if (view == book->view && view->files_read != 0) {
    // the look before holds: this one read nothing
    auto same = std::make_shared<View>(*view);
    same->files_read = 0;
    view = std::move(same);
  }
  book->view = view;
  return view;
}

Result<std::optional<std::uint64_t>> chapter_number(const fs::path& project_root, std::string_view relative_path) {
  VOZ_TRY(view, manuscript_index(project_root));
  return view->chapter_number(relative_path);
}

void watch_manuscript_books(bool on) { g_watching.store(on); }

bool manuscript_books_watched() { return g_watching.load(); }

std::optional<ManuscriptIndexWay> manuscript_index_way(const fs::path& project_root) {
  const std::shared_ptr<Book> book = book_for(project_root.native(), false);
  if (!book) return std::nullopt;
  std::unique_lock lock(book->lock);
  book->watch_set.wait(lock, [&] { return !book->setting_watches; });
  if (!book->view) return std::nullopt;
  return book->watches ? ManuscriptIndexWay::Watching : ManuscriptIndexWay::Stamps;
}

void set_manuscript_index_watch_limit(std::size_t watches) { g_watch_limit.store(watches); }

}  // namespace voz::project
