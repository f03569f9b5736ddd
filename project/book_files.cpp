/*
 * Sorts project files into kinds by their path text, walks folder trees, and reads and writes
 * files of the project. The path tests work on the text alone and do not touch the disk. The walk
 * lists folders in parallel and then calls its visitor in a fixed order on the calling thread; the
 * Markdown scan collects files through it, reads them in parallel and sorts the outcome. The text
 * readers share one helper that applies the size limit and the UTF-8 check, and the project-level
 * readers and writers first check that the file lies inside the project.
 */
#include "project/book_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <optional>

#include "core/files.hpp"
#include "project/codex_types.hpp"
#include "core/parallel.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::project {

namespace fs = std::filesystem;

namespace {

// A trailing slash leaves nothing: "books/" gives "", where file_name_of gives "books".
std::string_view final_segment(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Name of the last component as the platform sees it (trailing separators ignored).
std::string_view file_name_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::string_view name = final_segment(path);
  if (name == ".." || name == "." || name == "/") return {};
  return name;
}

}  // namespace

// Takes the text after the last dot and keeps its case: "a/ch.01.MD" gives "MD". A name whose only
// dot comes first, such as ".md", has no extension, and a name ending in a dot gives the same
// empty result.
std::string path_extension(std::string_view path) {
  std::string_view name = file_name_of(path);
  const std::size_t dot = name.rfind('.');
  if (name.empty() || dot == std::string_view::npos || dot == 0) return {};
  std::string_view ext = name.substr(dot + 1);
  if (!txt::is_valid_utf8(ext)) return {};
  return std::string(ext);
}

bool is_markdown(std::string_view path) {
  std::string_view name = file_name_of(path);
  const std::size_t dot = name.rfind('.');
  if (name.empty() || dot == std::string_view::npos || dot == 0) return false;
  std::string ext = txt::ascii_lower(name.substr(dot + 1));
  if (!txt::is_valid_utf8(ext)) return false;
  return ext == "md" || ext == "mdx";
}

bool is_manuscript_path(std::string_view path) {
  const std::string l = txt::ascii_lower(path);
  return is_in_path(l, "manuscript") || is_in_path(l, "books") || is_in_path(l, "scenes");
}

bool is_notes_path(std::string_view path) { return is_in_path(txt::ascii_lower(path), "notes"); }

// The suffix needs its dot: "ch1.beat-sheet.md" matches, "my-beat-sheet.md" does not.
bool is_beat_sheet_path(std::string_view path) {
  const std::string seg = txt::ascii_lower(final_segment(path));
  return seg == "beat-sheet.md" || seg.ends_with(".beat-sheet.md");
}

bool is_chapter_notes_path(std::string_view path) {
  if (!is_manuscript_path(path)) return false;
  const std::string seg = txt::ascii_lower(final_segment(path));
  return seg == "notes.md" || seg.ends_with(".notes.md");
}

// Tests each segment, the last one included. "ch1.notes/idea.md" below a manuscript folder matches
// on "ch1.notes"; a file named "notes.md" does not match by its own name, since that segment ends
// in ".md".
bool is_chapter_note_collection_path(std::string_view path) {
  if (!is_manuscript_path(path)) return false;
  const std::string l = txt::ascii_lower(path);
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = l.find('/', start);
    std::string_view seg =
        std::string_view(l).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (seg == "notes" || seg.ends_with(".notes")) return true;
    if (slash == std::string::npos) return false;
    start = slash + 1;
  }
}

bool is_book_preview_excluded_manuscript_file(std::string_view path) {
  if (is_beat_sheet_path(path) || is_chapter_notes_path(path) || is_chapter_note_collection_path(path)) return true;
  const std::string seg = txt::ascii_lower(final_segment(path));
  return seg.ends_with("-prose-compilation.md") || seg.ends_with("-compiled.md") || seg == "thoughts.md" ||
         seg == "back-cover.md";
}

// "state/" counts only at the very start, so the path has to be relative to the project; an
// absolute path would slip past this test.
bool is_manifest_excluded_markdown(std::string_view path) {
  const std::string l = txt::ascii_lower(path);
  return l.starts_with("state/") || l.ends_with(".prompt.md") || l.ends_with(".state.md");
}

// The exclusions come first and win over any frontmatter. "unitType" is looked up only when
// "unit_type" is absent, so a "unit_type" of another value hides a "unitType" of "note". The
// folder decides only when no frontmatter value says "note".
bool is_note_tree_markdown(std::string_view path, const FrontmatterEntries& entries) {
  if (is_manifest_excluded_markdown(path) || is_beat_sheet_path(path) || is_chapter_notes_path(path)) return false;
  if (frontmatter_value(entries, "type") == "note") return true;
  auto unit = frontmatter_value(entries, "unit_type");
  if (!unit) unit = frontmatter_value(entries, "unitType");
  if (unit == "note") return true;
  return is_notes_path(path) || is_chapter_note_collection_path(path);
}

// The match is exact after trimming: " idea " gives "idea", while "Idea" and empty text fall back
// to "scratch".
std::string normalize_note_type(std::string_view text) {
  static constexpr std::array<std::string_view, 8> kTypes = {"scratch",        "idea",           "ai-output",
                                                             "revision-note",  "beat-fragment",  "research-note",
                                                             "scene-fragment", "dialogue-option"};
  std::string_view t = txt::trim(text);
  for (auto k : kTypes)
    if (t == k) return std::string(k);
  return "scratch";
}

// The first match wins, so the order of the tests is part of the result: the two root files, then
// codex types, then beat sheets and chapter notes, which would otherwise be taken by the folder
// table below.
std::string infer_file_kind(std::string_view path) {
  const std::string l = txt::ascii_lower(path);
  if (l == "series.md") return "series";
  if (l == "book.md") return "book";
  if (auto t = codex_type_from_path(l)) return codex_semantic_type(*t);
  if (is_beat_sheet_path(l)) return "beat_sheet";
  if (is_chapter_notes_path(l)) return "chapter_notes";
  // Rows are tried from top to bottom; a path that matches two folders gets the kind of the
  // earlier row.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kFolders = {{
      {"manuscript", "manuscript"},
      {"notes", "note"},
      {"characters", "character"},
      {"people", "person"},
      {"places", "place"},
      {"locations", "location"},
      {"organizations", "organization"},
      {"timeline", "timeline"},
      {"concepts", "concept"},
      {"knowledge", "knowledge"},
      {"velmont-technical-handbook", "canon"},
      {"scenes", "scene"},
      {"books", "manuscript"},
      {"reports", "report"},
      {"sources", "source"},
      {"visuals", "visual"},
      {"coaching", "coaching"},
  }};
  for (const auto& [folder, kind] : kFolders)
    if (is_in_path(l, folder)) return std::string(kind);
  if (is_in_path(l, "publishing")) return "publishing";
  return "note";
}

// A name that is not valid UTF-8 is not skipped, even when it starts with a dot.
bool skip_walk_entry_name(std::string_view name) {
  if (name.empty() || name == ".." || !txt::is_valid_utf8(name)) return false;
  return name.front() == '.' || name == "node_modules";
}

// Unlike the plain rule, this one lets the project's metadata folder through; other dot names stay
// hidden.
bool skip_path_reference_walk_entry_name(std::string_view name) {
  if (name.empty() || name == ".." || !txt::is_valid_utf8(name)) return false;
  if (name == ".git" || name == "node_modules") return true;
  return name.front() == '.' && name != kMetadataDirName;
}

// The root is exempt, so a project whose own folder name starts with a dot can still be walked.
bool should_skip_walk_entry(const fs::path& entry, const fs::path& root) {
  if (entry.lexically_normal() == root.lexically_normal()) return false;
  return skip_walk_entry_name(entry.filename().native());
}

bool should_skip_path_reference_walk_entry(const fs::path& entry, const fs::path& root) {
  if (entry.lexically_normal() == root.lexically_normal()) return false;
  return skip_path_reference_walk_entry_name(entry.filename().native());
}

std::string walk_error_text(const fs::path& path, int errnum) {
  return "IO error for operation on " + path_text(path) + ": " + core::os_error_text(errnum);
}

namespace {

std::uint64_t mtime_ms(const struct stat& st) {
  // A time before 1970 would wrap to a huge number in the unsigned cast, so it becomes 0.
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000u;
}

// One listed folder of a walk. An entry whose type could not be read ends the listing there:
// the entries before it stay visitable and the error follows them.
struct WalkFolder {
  struct Entry {
    std::string name;
    WalkEntryKind kind;
  };
  std::string path;      // the root's text joined with the relative path
  std::string relative;  // "" for the root
  int depth = 0;         // depth of the folder's own entries
  std::vector<Entry> entries;
  std::optional<std::string> error;
  // Indexes, not pointers, because the vector holding the folders grows during the walk and moves
  // its elements.
  std::vector<std::size_t> subfolders;  // indexes of the listed subfolders, in entry order
};

// `folder` joined with `name` as the platform's path joining does it.
void join_path(std::string& out, std::string_view folder, std::string_view name) {
  // An empty folder adds no slash, so entries of the root get their bare name as relative path.
  out.assign(folder);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
}

// Runs on several threads at once, each call with its own folder; a failure is kept in that
// folder's error for the visiting pass to judge.
void list_walk_folder(WalkFolder& f, bool (*skip)(std::string_view), WalkFailures failures) {
  DIR* d = ::opendir(f.path.c_str());
  if (!d) {
    f.error = walk_error_text(f.path, errno);
    return;
  }
  std::vector<std::pair<std::string, unsigned char>> names;
  // readdir returns null both at the end and on failure, and only errno tells them apart. It is
  // cleared before each call, since the work on the previous entry may have set it.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != ".." && !skip(n)) names.emplace_back(n, e->d_type);
    errno = 0;
  }
  const int read_errno = errno;
  // A failed read drops all names gathered so far, so this folder has no entries to visit; a
  // failed type lookup further down keeps those before it.
  if (read_errno) {
    ::closedir(d);
    f.error = walk_error_text(f.path, read_errno);
    return;
  }
  // Sorting makes the visiting order, and the entry at which a failing listing stops, independent
  // of the order the file system returns.
  std::sort(names.begin(), names.end());
  f.entries.reserve(names.size());
  for (auto& [name, type] : names) {
    if (type == DT_UNKNOWN) {  // the file system does not say: ask for the entry's own metadata
      struct stat st {};
      // Not following links makes this agree with the type readdir reports: a link to a folder
      // stays a link, becomes Other and is not entered, so links cannot lead the walk in a circle.
      if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (failures == WalkFailures::PassOver) continue;
        std::string p;
        join_path(p, f.path, name);
        f.error = walk_error_text(p, errno);
        break;
      }
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    const WalkEntryKind kind = type == DT_DIR   ? WalkEntryKind::Folder
                               : type == DT_REG ? WalkEntryKind::File
                                                : WalkEntryKind::Other;
    f.entries.push_back({std::move(name), kind});
  }
  ::closedir(d);
}

}  // namespace

// A negative max_depth means no limit; 1 visits the root's entries without entering its
// subfolders. The whole tree is listed before the first visit, so a visitor that creates or
// removes files does not change what is visited. An error from the visitor ends the walk and is
// returned.
Status walk_files(const fs::path& root, int max_depth, bool (*skip)(std::string_view),
                  const std::function<Status(const WalkEntry&)>& visit, WalkFailures failures) {
  // List level by level, the folders of a level in parallel.
  std::vector<WalkFolder> folders(1);
  folders[0].path = root.native();
  folders[0].depth = 1;
  std::vector<std::size_t> level{0};
  while (!level.empty()) {
    // Each task fills one element, and the vector does not grow until the whole level is done, so
    // no lock is needed.
    core::parallel_for(
        level.size(), [&](std::size_t i) { list_walk_folder(folders[level[i]], skip, failures); }, 2);
    std::vector<std::size_t> next;
    for (const std::size_t idx : level) {
      if (folders[idx].error) continue;  // the walk ends there: nothing below it is visited
      const int depth = folders[idx].depth;
      if (max_depth >= 0 && depth >= max_depth) continue;
      for (const auto& e : folders[idx].entries) {
        if (e.kind != WalkEntryKind::Folder) continue;
        WalkFolder sub;
        join_path(sub.path, folders[idx].path, e.name);
        join_path(sub.relative, folders[idx].relative, e.name);
        sub.depth = depth + 1;
        folders[idx].subfolders.push_back(folders.size());
        next.push_back(folders.size());
        // This may move the element whose entries are being looped over. The loop goes on because
        // a moved vector keeps its buffer; a WalkFolder that had to be copied instead would leave
        // it reading freed memory. Hence also the fresh lookup by index on each use.
        folders.push_back(std::move(sub));
      }
    }
    level = std::move(next);
  }

  // Visit in the order of a walk one folder at a time: a folder's entries, then its subfolders.
  std::vector<std::size_t> stack{0};
  std::string path, relative;
  while (!stack.empty()) {
    const WalkFolder& f = folders[stack.back()];
    stack.pop_back();
    for (const auto& e : f.entries) {
      join_path(path, f.path, e.name);
      join_path(relative, f.relative, e.name);
      VOZ_CHECK(visit(WalkEntry{path, relative, e.name, e.kind, f.depth}));
    }
    // a folder below the root that cannot be listed: its listed entries were visited
    if (f.error && (failures == WalkFailures::Stop || &f == &folders[0])) return err(*f.error);
    // Pushed in reverse so that the first subfolder is popped first. With subfolders a and b,
    // everything below a is visited before the entries of b.
    for (auto it = f.subfolders.rbegin(); it != f.subfolders.rend(); ++it) stack.push_back(*it);
  }
  return ok_status();
}

namespace {

// When the text is not valid UTF-8, `out` still holds the rejected bytes and `meta` is left
// untouched, so callers use neither after an error.
Status read_utf8_text_at(const fs::path& path, std::string& out, struct stat* meta) {
  struct stat st {};
  VOZ_CHECK(core::read_file_into(path, out, &st, kMaxTextFileBytes));
  if (!txt::is_valid_utf8(out)) return err(std::string(txt::kInvalidUtf8Text));
  if (meta) *meta = st;
  return ok_status();
}

std::string could_not_read(const fs::path& root, const fs::path& file, std::string_view cause) {
  return "Could not read " + relative_text_below(root, file) + ": " + std::string(cause);
}

}  // namespace

Result<std::string> read_utf8_text_file(const fs::path& path, struct stat* meta) {
  std::string out;
  VOZ_CHECK(read_utf8_text_at(path, out, meta));
  return out;
}

Status read_utf8_text_file_into(const fs::path& path, std::string& out, struct stat* meta) {
  return read_utf8_text_at(path, out, meta);
}

Result<std::string> read_project_text(const fs::path& project_root, const fs::path& file) {
  VOZ_CHECK(check_inside_project(project_root, file));
  std::string out;
  if (Status read = read_utf8_text_at(file, out, nullptr); !read)
    return err(could_not_read(project_root, file, read.error()));
  return out;
}

Result<std::optional<std::string>> read_project_text_if_exists(const fs::path& project_root, const fs::path& file) {
  VOZ_CHECK(check_inside_project(project_root, file));
  struct stat st {};
  // Only a missing file gives the empty result. Other failures, such as a denied folder, fall
  // through to the read, which reports them with the file's name.
  if (::stat(file.c_str(), &st) != 0 && errno == ENOENT) return std::optional<std::string>();
  std::string out;
  if (Status read = read_utf8_text_at(file, out, nullptr); !read)
    return err(could_not_read(project_root, file, read.error()));
  return std::optional<std::string>(std::move(out));
}

Status write_project_file(const fs::path& project_root, const fs::path& file, std::string_view data,
                          unsigned new_mode) {
  VOZ_CHECK(check_inside_project(project_root, file));
  return core::write_file_atomic(file, data, new_mode);
}

Status append_project_file(const fs::path& project_root, const fs::path& file, std::string_view data) {
  VOZ_CHECK(check_inside_project(project_root, file));
  return core::append_file(file, data);
}

core::AppLogWriter book_app_log(const fs::path& project_root) {
  // The writer holds its own copy of the root, so it can outlive the caller's path. It makes the
  // folder on each line, so logging goes on if the folder is removed in between.
  return [project_root](std::string_view line) -> Status {
    const fs::path dir = project_root / kLogsDir;
    VOZ_CHECK(create_project_dir_all(project_root, dir));
    return append_project_file(project_root, dir / "app.jsonl", line);
  };
}

std::optional<std::string> unreadable_markdown_reason(const fs::path& file) {
  std::string text;
  Status read = read_utf8_text_at(file, text, nullptr);
  if (read) return std::nullopt;
  return read.error();
}

// Returns the readable files only; a caller that has to report the others needs
// scan_markdown_files.
Result<std::vector<MarkdownFile>> find_markdown_files(const fs::path& root) {
  VOZ_TRY(scan, scan_markdown_files(root));
  return std::move(scan.files);
}

Result<MarkdownFiles> scan_markdown_files(const fs::path& root) {
  std::vector<MarkdownFile> found;
  VOZ_CHECK(walk_files(
      root, -1, skip_walk_entry_name,
      [&](const WalkEntry& e) -> Status {
        // Links are of kind Other, so a link to a Markdown file is not collected.
        if (e.kind == WalkEntryKind::File && is_markdown(e.name)) {
          MarkdownFile f;
          f.path = fs::path(std::string(e.path));
          f.relative_path = relative_path_text(e.relative);
          found.push_back(std::move(f));
        }
        return ok_status();
      },
      WalkFailures::PassOver));
  // Read in parallel; a file that cannot be read or decoded is set apart with the reason.
  std::vector<std::optional<std::string>> failures(found.size());
  // Each task writes only its own slots in `found` and `failures`, both sized beforehand.
  core::parallel_for(found.size(), [&](std::size_t i) {
    struct stat st {};
    MarkdownFile& f = found[i];
    if (Status read = read_utf8_text_at(f.path, f.content, &st); !read) {
      // Swapping with an empty string frees the memory, which clear() would keep.
      std::string().swap(f.content);
      failures[i] = read.error();
      return;
    }
    f.modified_ms = mtime_ms(st);
    f.size = static_cast<std::uint64_t>(st.st_size);
  });
  MarkdownFiles out;
  out.files.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (failures[i])
      out.unreadable.push_back({std::move(found[i].relative_path), std::move(*failures[i]), std::move(found[i].path)});
    else
      out.files.push_back(std::move(found[i]));
  }
  // The walk visits a folder's entries before its subfolders, so it meets "b.md" before "a/c.md";
  // sorting by relative path puts "a/c.md" first.
  std::stable_sort(out.files.begin(), out.files.end(),
                   [](const MarkdownFile& a, const MarkdownFile& b) { return a.relative_path < b.relative_path; });
  std::stable_sort(out.unreadable.begin(), out.unreadable.end(),
                   [](const auto& a, const auto& b) { return a.relative_path < b.relative_path; });
  return out;
}

}  // namespace voz::project
