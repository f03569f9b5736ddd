/*
 * Opens the beat sheet or the notes file that belongs to a manuscript chapter, creating it from a
 * starter text if it is absent. Both entry points run the same function with a different
 * CompanionKind, which supplies the path rule, the starter and the messages. The request is
 * checked in full before the project lock is taken, and a file is created only under that lock.
 * Whether the companion was found or just written, it is then read and returned in the same way.
 */
#include "notes/planning_documents.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "project/documents/documents.hpp"
#include "project/book_files.hpp"
#include "project/manifest.hpp"
#include "project/manuscript/new_files.hpp"
#include "project/manuscript/planning.hpp"
#include "project/paths.hpp"
#include "project/lock.hpp"

namespace voz::notes {

namespace fs = std::filesystem;

namespace {

struct CompanionKind {
  // When set, a chapter notes path is refused as the source too; a beat sheet path is refused for
  // both kinds.
  bool refuse_chapter_notes;
  std::string_view outside_manuscript;
  std::string_view is_companion;
  std::string (*path_for)(std::string_view chapter_path);
  std::string_view label;
  std::string (*starter)(std::string_view chapter_path);
};

const CompanionKind kBeatSheet{false,
                               "Beat sheets can only be linked to manuscript files.",
                               "Select the chapter prose file before opening its beat sheet.",
                               project::beat_sheet_path_for_manuscript_unit,
                               "Beat sheet path",
                               project::starter_beat_sheet_markdown};
// Values are matched to the fields by position, and several share a type, so swapped messages
// would still compile.
const CompanionKind kChapterNotes{true,
                                  "Chapter notes can only be linked to manuscript files.",
                                  "Select the chapter prose file before opening its notes.",
                                  project::chapter_notes_path_for_manuscript_unit,
                                  "Chapter notes path",
                                  project::starter_chapter_notes_markdown};

Result<records::MarkdownDocument> open_or_create(const CompanionKind& kind, std::string_view project_path,
                                                 std::string_view relative_path) {
  VOZ_TRY(root, project::normalize_project_path(project_path));
  // Only the verdict matters here. The same converted text is used for the later checks, so what
  // was checked is what gets opened.
  VOZ_CHECK(project::safe_relative_path(project::relative_path_text(relative_path), "Manuscript path"));
  const std::string chapter = project::relative_path_text(relative_path);
  if (!project::is_manuscript_path(chapter)) return err(std::string(kind.outside_manuscript));
  if (project::is_beat_sheet_path(chapter) || (kind.refuse_chapter_notes && project::is_chapter_notes_path(chapter)))
    return err(std::string(kind.is_companion));
  if (!project::is_markdown(chapter)) return err("Not a Markdown source file: " + std::string(relative_path));
  VOZ_TRY(chapter_file, project::project_file_path(root, chapter, "Manuscript path"));
  std::error_code ec;
  // With an error code the test does not throw, so a path that cannot be examined is reported as
  // not found as well.
  if (!fs::is_regular_file(chapter_file, ec)) return err("Markdown file not found: " + chapter);
  // Taken once the request is known to be good: a refused call leaves the folder as it was.
  VOZ_TRY(lock, project::lock_project(root));

  const std::string companion = kind.path_for(chapter);
  VOZ_TRY(companion_file, project::project_file_path(root, companion, kind.label));
  struct stat st {};
  // stat follows symbolic links and so also fails on a dangling one; a file is written only if
  // entry_exists finds nothing there either.
  if (::stat(companion_file.c_str(), &st) != 0 && !project::entry_exists(companion_file)) {
    // The companion's folder may not exist yet, and the new file cannot be written without it.
    VOZ_CHECK(project::create_dir_all(companion_file.parent_path()));
    Status written = project::write_new_file(companion_file, kind.starter(chapter));
    // Something that appeared there meanwhile is opened as it is, never replaced.
    if (!written && !project::entry_exists(companion_file)) return err(written.error());
    // Only a file written by this call is added to the manifest; one that appeared in the meantime
    // is just opened.
    if (written) VOZ_CHECK(project::add_markdown_file_to_manifest_if_present(root, companion));
  }
  return project::read_markdown_document(project::path_text(root), companion);
}

}  // namespace

Result<records::MarkdownDocument> open_or_create_beat_sheet_for_manuscript_unit(
    const records::OpenOrCreateBeatSheetRequest& request) {
  return open_or_create(kBeatSheet, request.projectPath, request.relativePath);
}

Result<records::MarkdownDocument> open_or_create_chapter_notes_for_manuscript_unit(
    const records::OpenOrCreateChapterNotesRequest& request) {
  return open_or_create(kChapterNotes, request.projectPath, request.relativePath);
}

}  // namespace voz::notes
