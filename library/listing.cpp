#include "library/listing.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "library/project_files.hpp"
#include "output/book_archive.hpp"
#include "project/markdown.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "project/starter.hpp"
#include "core/text_util.hpp"
#include "project/lock.hpp"
#include "records/json.hpp"

namespace voz::library {

namespace txt = core::txt;

namespace {

// The folders (or links to folders) directly inside `folder`, in byte order of their names.
Result<std::vector<fs::path>> subfolders(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return err(core::os_error_text(ec));
  for (; it != end; it.increment(ec)) {
    if (ec) return err(core::os_error_text(ec));
    std::error_code type_ec;
    if (fs::is_directory(it->path(), type_ec)) out.push_back(it->path());
  }
  if (ec) return err(core::os_error_text(ec));
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  return out;
}

// The title of a series or book overview file, the folder's name when the file cannot be read.
std::string overview_title(const fs::path& folder, std::string_view file_name, std::string_view fallback) {
  if (auto t = project::markdown_title_for(folder, file_name, fallback)) return std::move(t).value();
  const std::string name = folder.filename().native();
  return !name.empty() && txt::is_valid_utf8(name) ? name : std::string(fallback);
}

}  // namespace

void sort_by_title(std::vector<LibraryProject>& projects) {
  std::vector<std::pair<std::string, LibraryProject>> keyed;
  keyed.reserve(projects.size());
  for (auto& p : projects) keyed.emplace_back(txt::lower_full(std::string_view(p.title)), std::move(p));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  projects.clear();
  for (auto& [key, p] : keyed) projects.push_back(std::move(p));
}

LibraryProject listed_book(const fs::path& book_folder) {
  if (auto p = project::library_book_project(book_folder)) return std::move(p).value();
  LibraryProject p;
  p.title = overview_title(book_folder, project::kBookFileName, "Untitled Book");
  p.path = project::path_text(book_folder);
  p.kind = "book";
  p.shelved = project::is_project_shelved(book_folder);
  return p;
}

Result<fs::path> library_folder(const std::optional<std::string>& parent_path) {
  if (!parent_path || txt::trim(*parent_path).empty()) return project::default_books_parent_path();
  return project::resolve_project_path(*parent_path);
}

Result<LibraryProject> library_series_project(const fs::path& series_folder) {
  LibraryProject series;
  const fs::path books = series_folder / "books";
  std::error_code ec;
  if (fs::is_directory(books, ec)) {
    // A books folder that cannot be read lists the series without books, not no library.
    auto listed = subfolders(books);
    const std::vector<fs::path> folders = listed ? std::move(listed).value() : std::vector<fs::path>();
    for (const auto& folder : folders)
      if (holds_regular_file(folder, project::kBookFileName) && !project::is_project_shelved(folder))
        series.books.push_back(listed_book(folder));
    sort_by_title(series.books);
  }
  series.title = overview_title(series_folder, project::kSeriesFileName, "Untitled Series");
  series.path = project::path_text(series_folder);
  series.kind = "series";
  series.shelved = project::is_project_shelved(series_folder);
  return series;
}

Result<std::vector<LibraryProject>> list_library_projects(const std::optional<std::string>& parent_path) {
  VOZ_TRY(folder, library_folder(parent_path));
  std::vector<LibraryProject> out;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return out;
  // What an interrupted import left here is recovered before the books are listed.
  output::sweep_book_import_leftovers(folder);
  VOZ_TRY(folders, subfolders(folder));
  for (const auto& entry : folders) {
    if (holds_regular_file(entry, project::kSeriesFileName)) {
      if (project::is_project_shelved(entry)) continue;
      VOZ_TRY(series, library_series_project(entry));
      out.push_back(std::move(series));
    } else if (holds_regular_file(entry, project::kBookFileName)) {
      if (project::is_project_shelved(entry)) continue;
      out.push_back(listed_book(entry));
    }
  }
  sort_by_title(out);
  return out;
}

namespace {

// The shelf walk. `visited` holds the canonical books folders already walked, so a link that
// leads back up into a series ends the descent instead of recursing for ever.
Status collect_shelved(const fs::path& folder, std::vector<LibraryProject>& out, std::set<fs::path>& visited) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(folder, ec);
  if (!ec && !visited.insert(canonical).second) return ok_status();
  VOZ_TRY(folders, subfolders(folder));
  for (const auto& entry : folders) {
    if (holds_regular_file(entry, project::kBookFileName)) {
      if (project::is_project_shelved(entry)) out.push_back(listed_book(entry));
    } else if (holds_regular_file(entry, project::kSeriesFileName) && fs::is_directory(entry / "books", ec)) {
      // a series' books folder that cannot be read keeps its books off the shelf listing only
      (void)collect_shelved(entry / "books", out, visited);
    }
  }
  return ok_status();
}

}  // namespace

Status collect_shelved_projects(const fs::path& folder, std::vector<LibraryProject>& out) {
  std::set<fs::path> visited;
  return collect_shelved(folder, out, visited);
}

Result<std::vector<LibraryProject>> list_shelf_projects(const std::optional<std::string>& parent_path) {
  VOZ_TRY(folder, library_folder(parent_path));
  std::vector<LibraryProject> out;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return out;
  VOZ_CHECK(collect_shelved_projects(folder, out));
  sort_by_title(out);
  return out;
}

Result<LibraryProject> set_shelf_project(const records::SetShelfProjectRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  if (!holds_regular_file(root, project::kBookFileName)) return err("Not a book project: " + project::path_text(root));
  VOZ_TRY(lock, project::lock_project(root));
  VOZ_CHECK(project::ensure_vozododer_metadata_dir(root));
  VOZ_TRY(marker, project::project_file_path(root, project::kShelfFile, "Shelf marker path"));
  if (request.shelved) {
    VOZ_CHECK(project::create_dir_all(marker.parent_path()));
    json::Value content = json::Value::object();
    content["shelvedAt"] = project::created_at();
    VOZ_CHECK(core::write_file_atomic(marker, json::to_pretty(content) + "\n"));
  } else if (holds_regular_file(root, project::kShelfFile)) {
    std::error_code ec;
    fs::remove(marker, ec);
    if (ec) return err(core::os_error_text(ec));
  }
  return listed_book(root);
}

}  // namespace voz::library
