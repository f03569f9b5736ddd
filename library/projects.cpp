#include "library/projects.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <system_error>

#include "core/files.hpp"
#include "core/renames.hpp"
#include "core/temporaries.hpp"
#include "library/health.hpp"
#include "library/index.hpp"
#include "library/listing.hpp"
#include "library/project_files.hpp"
#include "output/snapshot_repo.hpp"
#include "project/manifest.hpp"
#include "project/manuscript/moves.hpp"
#include "project/markdown.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "project/starter.hpp"
#include "core/text_util.hpp"
#include "project/lock.hpp"

#ifndef VOZ_LIBRARY_SOURCE_DIR
#define VOZ_LIBRARY_SOURCE_DIR ""
#endif

namespace voz::library {

namespace txt = core::txt;

namespace {

constexpr std::string_view kSampleBookFolder = "sample-book";

// The overview file of a project, refused when a link leads it out of the project.
Result<fs::path> overview_file(const fs::path& root, std::string_view name) {
  return project::project_file_path(root, name, "Document path");
}

}  // namespace

Result<records::ProjectHealthReport> open_vozododer_project(std::string_view project_path) {
  VOZ_TRY(root, project::normalize_project_path(project_path));
  VOZ_TRY(lock, project::lock_project(root));
  VOZ_CHECK(project::ensure_vozododer_metadata_dir(root));
  VOZ_CHECK(project::ensure_project_metadata_folders(root));
  VOZ_CHECK(cleanup_generated_story_state_artifacts(root));
  // what a save killed half-way left behind goes when the book is next opened
  core::remove_stale_temporaries_below(root);
  remove_abandoned_index_builds(root);
  // and what a snapshot command stopped part-way left (git's locks only when no other program
  // may hold them; the health check below reports the rest)
  (void)output::recover_interrupted_snapshot_work(root);
  // and a chapter move stopped part-way is taken back or finished
  (void)project::recover_interrupted_manuscript_move(root);
  if (holds_regular_file(root, project::kManifestFileName)) VOZ_CHECK(project::read_project_manifest(root));
  return run_project_health_check(project::path_text(root));
}

Result<records::LibraryProject> validate_vozododer_book_project(std::string_view project_path) {
  VOZ_TRY(root, project::normalize_project_path(project_path));
  if (!holds_regular_file(root, project::kBookFileName))
    return err("Choose a Vozododer book folder containing book.md.");
  if (!holds_regular_file(root, project::kManifestFileName))
    return err("This folder is not a Vozododer book. Choose a book folder created by Vozododer.");
  VOZ_CHECK(project::read_project_manifest(root));
  return project::library_book_project(root);
}

Result<records::LibraryProject> rename_library_project(const records::RenameLibraryProjectRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  const std::string title(txt::trim(request.title));
  if (title.empty()) return err("Title is required.");
  if (!holds_regular_file(root, project::kBookFileName) && !holds_regular_file(root, project::kSeriesFileName))
    return err("Not a Vozododer book or series project: " + project::path_text(root));
  VOZ_TRY(lock, project::lock_project(root));
  if (holds_regular_file(root, project::kBookFileName)) {
    VOZ_TRY(file, overview_file(root, project::kBookFileName));
    VOZ_CHECK(project::update_markdown_title(root, file, title));
    return listed_book(root);
  }
  if (holds_regular_file(root, project::kSeriesFileName)) {
    VOZ_TRY(file, overview_file(root, project::kSeriesFileName));
    VOZ_CHECK(project::update_markdown_title(root, file, title));
    return library_series_project(root);
  }
  return err("Not a Vozododer book or series project: " + project::path_text(root));
}

Result<records::LibraryProject> move_book_project(const records::MoveBookRequest& request) {
  VOZ_TRY(book, project::normalize_project_path(request.bookPath));
  if (!holds_regular_file(book, project::kBookFileName)) return err("Not a book project: " + project::path_text(book));
  VOZ_TRY(lock, project::lock_project(book));
  fs::path destination;
  if (request.seriesPath && !txt::trim(*request.seriesPath).empty()) {
    VOZ_TRY(series, project::normalize_project_path(*request.seriesPath));
    if (!holds_regular_file(series, project::kSeriesFileName))
      return err("Not a series project: " + project::path_text(series));
    destination = series / "books";
  } else {
    VOZ_TRY(library, project::default_books_parent_path());
    destination = std::move(library);
  }
  VOZ_CHECK(project::create_dir_all(destination));
  const std::string name = book.filename().native();
  if (name.empty() || name == "." || name == ".." || !txt::is_valid_utf8(name))
    return err("Could not determine book folder name.");
  std::error_code ec;
  const fs::path canonical_destination = fs::canonical(destination, ec);
  if (ec) return err(core::os_error_text(ec));
  if (canonical_destination / name == book) return listed_book(book);
  const fs::path target = project::unique_destination_path(canonical_destination, name);
  // Never onto something that appeared there meanwhile (an empty folder would be replaced).
  VOZ_CHECK(core::rename_no_replace(book, target));
  return listed_book(target);
}

fs::path recorded_source_location() { return fs::path(VOZ_LIBRARY_SOURCE_DIR); }

Result<std::string> default_sample_project_path() {
  const fs::path library_dir = recorded_source_location();
  const fs::path root = library_dir.parent_path();
  if (library_dir.empty() || root.empty() || root == library_dir) return err("Could not locate repository root");
  return project::path_text(root / "examples" / std::string(kSampleBookFolder));
}

}  // namespace voz::library
