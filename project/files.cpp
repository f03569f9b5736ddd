/*
 * Sorts the paths of a book folder into kinds, and walks the folder to load its Markdown. The path
 * tests use only the text of the path, not the disk, and build on one another, so a change to the
 * beat-sheet or chapter-notes test also shifts note trees, previews and inferred kinds. walk_files
 * does the directory work and calls back for regular files that its skip test lets through;
 * find_markdown_files runs on it and returns the files in path order. No state is kept between
 * calls.
 */
#include "project/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>

#include "app/core/files.hpp"
#include "project/codex_types.hpp"
#include "project/paths.hpp"
#include "project/text_util.hpp"

namespace voz::project {

namespace fs = std::filesystem;

std::string ascii_lower(std::string_view text) { return txt::ascii_lower(text); }

namespace {

bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string_view final_segment(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Name of the last component as the platform sees it (trailing separators ignored).
std::string_view file_name_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::string_view name = final_segment(path);
  // These components name no file; the empty view makes both callers answer that there is no
  // extension.
  if (name == ".." || name == "." || name == "/") return {};
  return name;
}

}  // namespace

std::string path_extension(std::string_view path) {
  std::string_view name = file_name_of(path);
  const std::size_t dot = name.rfind('.');
  // A dot in first place starts a hidden name, not an extension: ".md" gives nothing, "a.tar.gz"
  // gives "gz".
  if (name.empty() || dot == std::string_view::npos || dot == 0) return {};
  std::string_view ext = name.substr(dot + 1);
  if (!txt::is_valid_utf8(ext)) return {};
  return std::string(ext);
}

bool is_markdown(std::string_view path) {
  std::string_view name = file_name_of(path);
  const std::size_t dot = name.rfind('.');
  if (name.empty() || dot == std::string_view::npos || dot == 0) return false;
  std::string ext = ascii_lower(name.substr(dot + 1));
  if (!txt::is_valid_utf8(ext)) return false;
  return ext == "md" || ext == "mdx";
}

bool is_manuscript_path(std::string_view path) {
  const std::string l = ascii_lower(path);
  return is_in_path(l, "manuscript") || is_in_path(l, "books") || is_in_path(l, "scenes");
}

bool is_notes_path(std::string_view path) { return is_in_path(ascii_lower(path), "notes"); }

bool is_beat_sheet_path(std::string_view path) {
  const std::string seg = ascii_lower(final_segment(path));
  // The dot in the suffix counts: "ch1.beat-sheet.md" matches, "my-beat-sheet.md" does not.
  return seg == "beat-sheet.md" || ends_with(seg, ".beat-sheet.md");
}

bool is_chapter_notes_path(std::string_view path) {
  // Outside the manuscript folders a notes.md is an ordinary file, not chapter notes.
  if (!is_manuscript_path(path)) return false;
  const std::string seg = ascii_lower(final_segment(path));
  return seg == "notes.md" || ends_with(seg, ".notes.md");
}

bool is_chapter_note_collection_path(std::string_view path) {
  if (!is_manuscript_path(path)) return false;
  const std::string l = ascii_lower(path);
  std::size_t start = 0;
  // Goes through the path one component at a time. In "manuscript/ch1.notes/a.md" the second
  // component, "ch1.notes", ends with ".notes" and gives true. "manuscript/notes.md" gives false
  // here, as "notes.md" is neither form.
  for (;;) {
    const std::size_t slash = l.find('/', start);
    std::string_view seg = std::string_view(l).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (seg == "notes" || ends_with(seg, ".notes")) return true;
    if (slash == std::string::npos) return false;
    start = slash + 1;
  }
}

bool is_book_preview_excluded_manuscript_file(std::string_view path) {
  // No manuscript folder is required for a beat sheet or the names below: "thoughts.md" is
  // excluded wherever it lies.
  if (is_beat_sheet_path(path) || is_chapter_notes_path(path) || is_chapter_note_collection_path(path)) return true;
  const std::string seg = ascii_lower(final_segment(path));
  return ends_with(seg, "-prose-compilation.md") || ends_with(seg, "-compiled.md") || seg == "thoughts.md" ||
         seg == "back-cover.md";
}

bool is_manifest_excluded_markdown(std::string_view path) {
  const std::string l = ascii_lower(path);
  // The folder counts only at the start of the path, the two suffixes at any depth.
  return starts_with(l, "state/") || ends_with(l, ".prompt.md") || ends_with(l, ".state.md");
}

bool is_note_tree_markdown(std::string_view path, const FrontmatterEntries& entries) {
  // Tested before the frontmatter, so a beat sheet marked "type: note" still stays out of the note
  // tree.
  if (is_manifest_excluded_markdown(path) || is_beat_sheet_path(path) || is_chapter_notes_path(path)) return false;
  if (frontmatter_value(entries, "type") == "note") return true;
  auto unit = frontmatter_value(entries, "unit_type");
  // The second spelling is read only when the first is absent; a unit_type of "scene" hides a
  // unitType of "note".
  if (!unit) unit = frontmatter_value(entries, "unitType");
  if (unit == "note") return true;
  return is_notes_path(path) || is_chapter_note_collection_path(path);
}

std::string normalize_note_type(std::string_view text) {
  static constexpr std::array<std::string_view, 8> kTypes = {
      "scratch", "idea", "ai-output", "revision-note", "beat-fragment", "research-note", "scene-fragment",
      "dialogue-option"};
  // Spaces around the value are forgiven, letter case is not: " idea " gives "idea", but "Idea"
  // falls back to "scratch".
  std::string_view t = txt::trim(text);
  for (auto k : kTypes)
    if (t == k) return std::string(k);
  return "scratch";
}

std::string infer_file_kind(std::string_view path) {
  const std::string l = ascii_lower(path);
  // Compared with the whole path, so only a file at the root matches; a book.md in a folder goes
  // on to the rules below.
  if (l == "series.md") return "series";
  if (l == "book.md") return "book";
  if (auto t = codex_type_from_path(l)) return codex_semantic_type(*t);
  // Must come before the folder table, or "manuscript/ch1.beat-sheet.md" would be taken for plain
  // manuscript.
  if (is_beat_sheet_path(l)) return "beat_sheet";
  if (is_chapter_notes_path(l)) return "chapter_notes";
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kFolders = {{
      {"manuscript", "manuscript"}, {"notes", "note"},          {"characters", "character"},
      {"people", "person"},         {"places", "place"},        {"locations", "location"},
      {"organizations", "organization"}, {"timeline", "timeline"}, {"concepts", "concept"},
      {"knowledge", "knowledge"},   {"velmont-technical-handbook", "canon"}, {"scenes", "scene"},
      {"books", "manuscript"},      {"reports", "report"},      {"sources", "source"},
      {"visuals", "visual"},        {"coaching", "coaching"},
  }};
  // The first matching row wins, so the order of the table matters if a path could match two.
  for (const auto& [folder, kind] : kFolders)
    if (is_in_path(l, folder)) return std::string(kind);
  if (is_in_path(l, "publishing")) return "publishing";
  return "note";
}

bool should_skip_walk_entry(const fs::path& entry, const fs::path& root) {
  // The root is kept even when its own name starts with a dot.
  if (entry.lexically_normal() == root.lexically_normal()) return false;
  const std::string name = entry.filename().native();
  // A name that is not valid UTF-8 is kept, even with a leading dot.
  if (name.empty() || name == ".." || !txt::is_valid_utf8(name)) return false;
  return name.front() == '.' || name == "node_modules";
}

bool should_skip_path_reference_walk_entry(const fs::path& entry, const fs::path& root) {
  if (entry.lexically_normal() == root.lexically_normal()) return false;
  const std::string name = entry.filename().native();
  if (name.empty() || name == ".." || !txt::is_valid_utf8(name)) return false;
  if (name == ".git" || name == "node_modules") return true;
  // Unlike should_skip_walk_entry, this lets the metadata folder through; other dot names are
  // still skipped.
  return name.front() == '.' && name != kMetadataDirName;
}

namespace {

std::string walk_error(const fs::path& path, int errnum) {
  return "IO error for operation on " + path_text(path) + ": " + app::os_error_text(errnum);
}

std::uint64_t mtime_ms(const struct stat& st) {
  // A time before 1970 becomes 0, as the unsigned cast would turn it into a huge number. Otherwise
  // 12 s and 345678901 ns give 12000 + 345 = 12345.
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000u;
}

}  // namespace

// Gives a folder's own files first, in byte order of their names, then goes down into its
// subfolders. The first error, from the disk or from on_file, ends the walk and is returned.
Status walk_files(const fs::path& root, const std::function<bool(const fs::path&)>& skip,
                  const std::function<Status(const fs::path&, const struct stat&)>& on_file) {
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    fs::path dir = std::move(stack.back());
    stack.pop_back();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return err(walk_error(dir, errno));
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure, and only errno tells them apart. So it
    // is cleared before the loop and saved before closedir can change it.
    errno = 0;
    while (dirent* e = ::readdir(d)) {
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      names.emplace_back(n);
    }
    const int read_errno = errno;
    ::closedir(d);
    if (read_errno) return err(walk_error(dir, read_errno));
    std::sort(names.begin(), names.end());
    std::vector<fs::path> subdirs;
    for (const auto& n : names) {
      fs::path p = dir / n;
      // Asked before lstat, so a skipped folder is neither examined nor entered.
      if (skip(p)) continue;
      struct stat st {};
      // lstat does not follow symbolic links. A link is thus neither folder nor regular file and
      // is passed over, which also keeps linked folders from making the walk loop.
      if (::lstat(p.c_str(), &st) != 0) return err(walk_error(p, errno));
      if (S_ISDIR(st.st_mode)) {
        subdirs.push_back(std::move(p));
      } else if (S_ISREG(st.st_mode)) {
        VOZ_CHECK(on_file(p, st));
      }
    }
    // Pushed in reverse because the stack gives back the last one first: with a, b and c, pushing
    // c, b, a makes a the next folder read.
    for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) stack.push_back(std::move(*it));
  }
  return ok_status();
}

Result<std::vector<MarkdownFile>> find_markdown_files(const fs::path& root) {
  std::vector<MarkdownFile> files;
  auto status = walk_files(
      root, [&](const fs::path& p) { return should_skip_walk_entry(p, root); },
      [&](const fs::path& p, const struct stat& st) -> Status {
        if (!is_markdown(p.filename().native())) return ok_status();
        auto content = app::read_file(p);
        if (!content) return err(content.error());
        // One Markdown file that is unreadable or not UTF-8 fails the whole search; no partial
        // list is returned.
        if (!txt::is_valid_utf8(*content)) return err(std::string(txt::kInvalidUtf8Text));
        MarkdownFile f;
        f.relative_path = relative_path_text(p.lexically_relative(root).native());
        f.content = std::move(content).value();
        f.modified_ms = mtime_ms(st);
        f.size = static_cast<std::uint64_t>(st.st_size);
        files.push_back(std::move(f));
        return ok_status();
      });
  if (!status) return err(status.error());
  // The walk gives "b.md" before "a/x.md", since files precede subfolders; sorting by full path
  // puts "a/x.md" first.
  std::stable_sort(files.begin(), files.end(),
                   [](const MarkdownFile& a, const MarkdownFile& b) { return a.relative_path < b.relative_path; });
  return files;
}

}  // namespace voz::project
