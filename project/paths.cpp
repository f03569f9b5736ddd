/*
 * Turns paths from users, the interface and the back end into absolute paths, and refuses those
 * that leave the project folder. A project path has its tilde expanded, is made absolute and
 * canonicalised, and may then climb to the folder holding book.md. Paths inside the project pass
 * two tests, a lexical one on components and one on the file system after links are resolved; both
 * end in component_prefix. Folder creation for a project goes through the same tests first. No
 * state is kept between calls, so an answer holds for the file system as it was when asked.
 */
#include "project/paths.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <system_error>
#include <vector>

#include "core/files.hpp"
#include "core/user_dirs.hpp"
#include "core/text_util.hpp"

namespace voz::project {

namespace {

// Components of `p` (absolute) after resolving every symbolic link that exists along it,
// dangling ones included; "." dropped and ".." applied to the resolved prefix. None when the
// links loop.
std::optional<fs::path> resolve_links(const fs::path& p) {
  std::deque<fs::path> pending;
  for (const auto& c : p.relative_path()) pending.push_back(c);
  fs::path cur = p.root_path();
  // Counts links over the whole path, not per component: the 41st ends the walk, which is how a
  // loop such as a -> b -> a is caught.
  int hops = 0;
  while (!pending.empty()) {
    fs::path comp = pending.front();
    pending.pop_front();
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      // `cur` holds no links by now, so its parent is the real parent folder; at the root it stays
      // the root.
      cur = cur.parent_path();
      if (cur.empty()) cur = p.root_path();
      continue;
    }
    fs::path next = cur / comp;
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link is still followed. A component
    // that does not exist is appended as it stands, which lets callers test a path before creating
    // it.
    auto st = fs::symlink_status(next, ec);
    if (!ec && fs::is_symlink(st)) {
      if (++hops > 40) return std::nullopt;
      fs::path target = fs::read_symlink(next, ec);
      if (ec) return std::nullopt;
      // The link's target is walked before what was left of the path. With /a/l/c and l -> ../x,
      // `cur` stays /a and the queue becomes "..", "x", "c", giving /x/c.
      std::deque<fs::path> rest;
      for (const auto& c : target.relative_path()) rest.push_back(c);
      for (auto& c : pending) rest.push_back(c);
      pending.swap(rest);
      if (target.is_absolute()) cur = target.root_path();
      continue;
    }
    cur = std::move(next);
  }
  return cur;
}

// Compares whole components, so /p/book is no prefix of /p/bookend, while a path is a prefix of
// itself.
bool component_prefix(const fs::path& root, const fs::path& path) {
  auto r = root.begin(), re = root.end();
  auto p = path.begin(), pe = path.end();
  for (; r != re; ++r) {
    if (r->empty()) continue;  // a trailing separator
    if (p == pe || *p != *r) return false;
    ++p;
  }
  return true;
}

}  // namespace

// "~name" is not expanded, and without a known home folder "~" stays a literal name.
fs::path expand_tilde(std::string_view path) {
  if (path == "~" || path.starts_with("~/")) {
    if (auto home = core::user_home_dir()) {
      if (path == "~") return *home;
      return *home / std::string(path.substr(2));
    }
  }
  return fs::path(std::string(path));
}

Result<fs::path> resolve_project_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return err("Project path must not contain a NUL character.");
  fs::path p = expand_tilde(path);
  if (p.is_absolute()) return p;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return err(core::os_error_text(ec));
  // Joining an empty path would leave a trailing separator on the working folder.
  if (p.empty()) return cwd;
  return cwd / p;
}

Result<fs::path> normalize_project_path(std::string_view project_path) {
  VOZ_TRY(p, resolve_project_path(project_path));
  std::error_code ec;
  if (!fs::is_directory(p, ec)) return err("Project path is not a directory: " + path_text(p));
  fs::path c = fs::canonical(p, ec);
  if (ec) return err(core::os_error_text(ec));
  return c;
}

Result<fs::path> normalize_book_project_path(std::string_view project_path) {
  VOZ_TRY(dir, normalize_project_path(project_path));
  for (;;) {
    std::error_code ec;
    // A folder named book.md does not count, and an error reads as absent, so the climb goes on.
    // It ends at the root, whose parent is itself.
    if (fs::is_regular_file(dir / kBookFileName, ec)) return dir;
    fs::path parent = dir.parent_path();
    if (parent.empty() || parent == dir) break;
    dir = parent;
  }
  return err("Not a book project: " + std::string(project_path));
}

std::optional<fs::path> xdg_documents_dir(const fs::path& home) { return core::xdg_user_dir(home, "DOCUMENTS"); }

Result<fs::path> default_books_parent_path() {
  auto home = core::user_home_dir();
  if (!home) return err("Could not locate the home folder.");
  return xdg_documents_dir(*home).value_or(*home / "Documents") / "Vozododer";
}

Result<fs::path> default_wastebasket_path() {
  VOZ_TRY(lib, default_books_parent_path());
  return lib / kMetadataDirName / "wastebasket";
}

Result<std::string> safe_relative_path(std::string_view relative_path, std::string_view label) {
  if (relative_path.find('\0') != std::string_view::npos)
    return err(std::string(label) + " must not contain a NUL character.");
  fs::path p{std::string(relative_path)};
  bool bad = p.is_absolute() || p.has_root_directory();
  // Whole components are compared: "a..b" passes, while "a/../b" is refused although it would stay
  // inside. An empty path passes.
  for (const auto& c : p)
    if (c == "..") bad = true;
  if (bad) return err(std::string(label) + " must stay inside the project.");
  return std::string(relative_path);
}

std::string relative_path_text(std::string_view relative_path) {
  std::string s = txt::lossy_utf8(relative_path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// Both sides are resolved, so a root reached through a link still matches. A link loop on either
// side answers false.
bool resolves_inside(const fs::path& root, const fs::path& path) {
  auto r = resolve_links(root.is_absolute() ? root : fs::absolute(root));
  auto p = resolve_links(path.is_absolute() ? path : fs::absolute(path));
  if (!r || !p) return false;
  return component_prefix(*r, *p);
}

namespace {

// The lexically normal form without a trailing separator.
fs::path normal_form(const fs::path& p) {
  fs::path n = p.lexically_normal();
  // "a/" normalises to a path with an empty last component, which is cut here; the relative-path
  // test leaves "/" alone.
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

}  // namespace

Result<fs::path> project_file_path(const fs::path& project_root, std::string_view relative_path,
                                   std::string_view label) {
  std::string rel(relative_path);
  // Must precede the guard: "..\x" is a single component on POSIX and shows its ".." only as
  // "../x".
  for (char& c : rel)
    if (c == '\\') c = '/';
  VOZ_TRY(checked, safe_relative_path(rel, label));
  // Normalising would fold ".." away, so it comes after the lexical guard. An empty relative path
  // names the project folder itself.
  fs::path joined = normal_form(checked.empty() ? project_root : project_root / checked);
  if (!resolves_inside(project_root, joined)) return err(std::string(label) + " must stay inside the project.");
  return joined;
}

std::string relative_text_below(const fs::path& root, const fs::path& path) {
  const fs::path n = normal_form(path);
  const fs::path r = normal_form(root);
  if (!component_prefix(r, n)) return path_text(path);
  return relative_path_text(n.lexically_relative(r).native());
}

Status check_inside_project(const fs::path& project_root, const fs::path& path) {
  const std::string& native = path.native();
  // The lexical test refuses a path written outside the root even if a link there leads back in;
  // resolves_inside refuses one written inside whose links lead out.
  const fs::path n = normal_form(path);
  if (native.find('\0') != std::string::npos || !component_prefix(normal_form(project_root), n) ||
      !resolves_inside(project_root, n))
    return err(relative_text_below(project_root, path) + " must stay inside the project.");
  return ok_status();
}

std::string path_text(const fs::path& path) { return txt::lossy_utf8(path.native()); }

Status create_dir_all(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return err(core::os_error_text(ec));
  // Catches something other than a folder at `dir` when create_directories raised no error.
  if (!fs::is_directory(dir, ec)) return err(core::os_error_text(EEXIST));
  return ok_status();
}

Status create_project_dir_all(const fs::path& project_root, const fs::path& dir) {
  // Checked before creating, since create_directories follows links and could make folders
  // elsewhere.
  VOZ_CHECK(check_inside_project(project_root, dir));
  return create_dir_all(dir);
}

Result<fs::path> ensure_vozododer_metadata_dir(const fs::path& project_root) {
  fs::path dir = project_root / kMetadataDirName;
  VOZ_CHECK(create_project_dir_all(project_root, dir));
  return dir;
}

Status ensure_project_metadata_folders(const fs::path& project_root) {
  for (std::string_view d : {kMetadataDirName, kRepairBackupsDir, kTrashDir, kLogsDir, kResearchAttachmentsDir})
    VOZ_CHECK(create_project_dir_all(project_root, project_root / d));
  return ok_status();
}

// "/a" gives an empty text, not none.
std::optional<std::string> parent_path(std::string_view relative_path) {
  std::size_t last = relative_path.rfind('/');
  if (last == std::string_view::npos) return std::nullopt;
  return std::string(relative_path.substr(0, last));
}

// For "trash", "x/trash/y" matches; "trashcan/a" and "x/trash" do not.
bool is_in_path(std::string_view relative_path, std::string_view folder) {
  const std::string f(folder);
  return relative_path == folder || relative_path.starts_with(f + "/") ||
         relative_path.find("/" + f + "/") != std::string_view::npos;
}

std::string clean_asset_ref(std::string_view ref) {
  std::string_view s = txt::trim(ref);
  // The size suffix goes first, so "<a b.png|300>" becomes "<a b.png" and then loses its bracket.
  if (auto bar = s.find('|'); bar != std::string_view::npos) s = s.substr(0, bar);
  s = txt::trim(s);
  while (!s.empty() && s.front() == '<') s.remove_prefix(1);
  while (!s.empty() && s.back() == '<') s.remove_suffix(1);
  while (!s.empty() && s.front() == '>') s.remove_prefix(1);
  while (!s.empty() && s.back() == '>') s.remove_suffix(1);
  return std::string(s);
}

// Only the start is tested, so leading blanks or "<" make it false; clean_asset_ref strips those.
bool is_remote_asset_ref(std::string_view ref) {
  std::string l = txt::ascii_lower(ref);
  for (std::string_view p : {"http://", "https://", "data:", "blob:", "asset:"})
    if (l.starts_with(p)) return true;
  return false;
}

}  // namespace voz::project
