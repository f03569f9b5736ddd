/*
 * Lays out the folder of a new book or series. Both creations settle the request's values first,
 * refuse a folder that already has the main document, then make the folders, write the starter
 * files through Layout and finish with the manifest. Layout remembers which files it wrote and
 * which it found and kept; the manifest step, the log entry and the result all draw on those
 * lists. A book also gets a snapshot repository and a first inspection. A failing step ends the
 * creation with its error, and what was laid out before it stays.
 */
#include "library/create.hpp"

#include <sys/stat.h>

#include <array>
#include <system_error>
#include <vector>

#include "core/app_log.hpp"
#include "core/files.hpp"
#include "library/index.hpp"
#include "output/snapshot_repo.hpp"
#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/manifest.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "project/settings.hpp"
#include "project/starter.hpp"
#include "core/text_util.hpp"
#include "records/json.hpp"

namespace voz::library {

namespace fs = std::filesystem;
namespace txt = core::txt;

namespace {

bool one_of(std::string_view value, std::initializer_list<std::string_view> set) {
  for (auto s : set)
    if (value == s) return true;
  return false;
}

std::string trimmed(std::string_view s) { return std::string(txt::trim(s)); }

// A value written inside a double-quoted front-matter scalar: on one line, quotes escaped.
std::string escaped(std::string_view s) {
  std::string out;
  for (char c : project::single_line(s)) {
    if (c == '"')
      out += "\\\"";
    else
      out.push_back(c);
  }
  return out;
}

// lstat does not follow links, so a link whose target is gone still counts as something there and
// is left alone.
bool something_at(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// What one creation lays out: folders, then files in writing order. A file that is already
// there is the author's and is kept as it is.
struct Layout {
  fs::path root;
  // Both lists hold paths relative to `root`, in the order file() was called. A path lands in one
  // of them at most per call, and in neither when the call fails.
  std::vector<std::string> created_files;
  std::vector<std::string> kept_files;

  Status folder(std::string_view rel) {
    VOZ_TRY(dir, project::project_file_path(root, rel, "Project folder path"));
    return project::create_dir_all(dir);
  }
  Status file(const std::string& rel, std::string_view content) {
    VOZ_TRY(path, project::project_file_path(root, rel, "Project file path"));
    // Finding a file is a success, not an error: it is noted for log_kept and its content is not
    // compared with what would have been written.
    if (something_at(path)) {
      kept_files.push_back(rel);
      return ok_status();
    }
    VOZ_CHECK(project::create_dir_all(path.parent_path()));
    VOZ_CHECK(core::write_file_atomic(path, content));
    // Noted only after the write succeeded, since the manifest step and the result take this list
    // as what was really written.
    created_files.push_back(rel);
    return ok_status();
  }
  // The files this creation wrote, in the order the result lists them.
  std::vector<std::string> listed(const std::vector<std::string>& order) const {
    // Follows the caller's order, not the writing order, and drops kept files. The settings file,
    // written last, is thus listed right after the main document. The nested search is quadratic,
    // which is fine for a handful of starter files.
    std::vector<std::string> out;
    for (const auto& rel : order)
      for (const auto& c : created_files)
        if (c == rel) out.push_back(rel);
    return out;
  }
  void log_kept(std::string_view event) const {
    // A creation that kept nothing leaves no entry.
    if (kept_files.empty()) return;
    json::Value meta = json::Value::object();
    meta["keptFiles"] = kept_files;
    records::AppLogRecord entry;
    entry.level = "info";
    entry.target = "vozododer::library";
    entry.event = std::string(event);
    entry.feature = "library";
    entry.stage = "create";
    entry.message = "Existing files were kept as they were.";
    entry.metadata = std::move(meta);
    core::append_app_log_event(project::book_app_log(root), std::move(entry));
  }
};

// Writes the manifest of the new project, or, when the folder already has one, registers the
// new Markdown files in it.
Status write_manifest(const Layout& layout) {
  std::error_code ec;
  // With the error_code overload, a path that cannot be examined counts as no manifest instead of
  // throwing.
  if (fs::is_regular_file(layout.root / project::kManifestFileName, ec)) {
    // Goes through the created files only; Markdown files that were kept are not registered by
    // this step.
    for (const auto& rel : layout.created_files)
      if (project::is_markdown(rel)) VOZ_CHECK(project::add_markdown_file_to_manifest_if_present(layout.root, rel));
    return ok_status();
  }
  // The new manifest is drawn from the folder as it stands, so the starter files have to be
  // written before this runs.
  VOZ_TRY(manifest, project::manifest_from_current_files(layout.root));
  return project::write_project_manifest(layout.root, manifest);
}

// The label stays outside the settings because those go to settings_json as a whole, while the
// label is only text for the body of book.md.
struct BookValues {
  project::BookSettingsValues settings;
  std::string point_of_view_label;
};

// Cannot refuse a request: an unknown choice falls back to a default. With bookType "nonfiction"
// and projectFlavor "poetry", the flavor becomes "nonfiction" and an empty title becomes "Untitled
// Nonfiction Book".
BookValues normalize(const records::CreateBookRequest& r) {
  BookValues v;
  auto& s = v.settings;
  // Settled before the flavor, which falls back to this value.
  s.bookType = r.bookType == "nonfiction" ? "nonfiction" : "fiction";
  s.projectFlavor =
      one_of(r.projectFlavor, {"fiction", "nonfiction", "short_story", "worldbuilding"}) ? r.projectFlavor : s.bookType;
  std::string default_title;
  // The flavor is asked before the book type: a worldbuilding project with bookType "nonfiction"
  // still gets the worldbuilding title.
  if (s.projectFlavor == "worldbuilding")
    default_title = "Untitled Worldbuilding Project";
  else if (s.projectFlavor == "short_story")
    default_title = "Untitled Story";
  else if (s.projectFlavor == "nonfiction" || s.bookType == "nonfiction")
    default_title = "Untitled Nonfiction Book";
  else
    default_title = "Untitled Novel";
  // Titles and the short fields live on one front-matter line each.
  s.title = trimmed(project::single_line(r.title));
  // Tested after trimming, so a title of blanks gets the default as well.
  if (s.title.empty()) s.title = default_title;
  s.genre = trimmed(project::single_line(r.genre));
  s.authorName = trimmed(project::single_line(r.authorName));
  s.seriesName = trimmed(project::single_line(r.seriesName));
  s.bookNumber = trimmed(project::single_line(r.bookNumber));
  // Keeps its line breaks, since the text is also used as the Overview section; escaped() puts it
  // on one line for the front matter.
  s.description = trimmed(r.description);
  s.audienceAgeGroup = one_of(r.audienceAgeGroup, {"child", "teen", "young-adult", "adult"}) ? r.audienceAgeGroup : "";
  s.audienceSexGender = one_of(r.audienceSexGender, {"male", "female"}) ? r.audienceSexGender : "any";
  s.pointOfView = one_of(r.pointOfView, {"first_person", "second_person"}) ? r.pointOfView : "third_person";
  v.point_of_view_label = s.pointOfView == "first_person"    ? "First person"
                          : s.pointOfView == "second_person" ? "Second person"
                                                             : "Third person";
  // "blank" and "nonfiction" have no branch in starter_manuscript, so both start without
  // manuscript files.
  s.structure = one_of(r.structure, {"novel", "three_act", "short_story", "nonfiction"}) ? r.structure : "blank";
  return v;
}

// Expects values that went through normalize. Free text is written between quotes by way of
// escaped(), while flavor, book type and point of view are written bare, which works because
// normalize limits them to a few plain words.
std::string book_markdown(const BookValues& v) {
  const auto& s = v.settings;
  std::string md = "---\nid: " + project::new_document_id("book");
  md += "\ntype: book\ntitle: \"" + escaped(s.title);
  md += "\"\nproject_flavor: " + s.projectFlavor;
  md += "\ndescription: \"" + escaped(s.description);
  md += "\"\nauthor_name: \"" + escaped(s.authorName);
  md += "\"\nbook_number_optional: \"" + escaped(s.bookNumber);
  md += "\"\nseries_name_optional: \"" + escaped(s.seriesName);
  md += "\"\nbook_type: " + s.bookType;
  md += "\ngenre: \"" + escaped(s.genre);
  md += "\"\naudience_age_group: " + project::yaml_scalar(s.audienceAgeGroup);
  md += "\naudience_sex_gender: " + project::yaml_scalar(s.audienceSexGender);
  md += "\npoint_of_view: " + s.pointOfView;
  md += "\ncreated_at: " + project::created_at();
  md += "\n---\n\n# " + s.title;
  md += "\n\n## Overview\n\n";
  // The placeholder goes into the body only; description in the front matter stays empty.
  md += s.description.empty() ? "Write the book's working premise, audience, promise, and revision goals here."
                              : s.description;
  md += "\n\n## Point of View\n\n" + v.point_of_view_label;
  md +=
      "\n\n## Manuscript\n\nUse the Manuscript section for acts, chapters, scenes, sections, and notes.\n\n"
      "## Codex\n\nUse the Codex sections for characters, locations, organizations, items, concepts, events, and "
      "style.\n\n## Notes\n\nUse Notes for ideas, revision notes, dialogue options, fragments, research notes, AI "
      "outputs, and scratch material.\n\n";
  return md;
}

std::vector<project::StarterFile> starter_manuscript(std::string_view structure) {
  std::vector<project::StarterFile> files;
  // Adds an act and its first chapter. The numbers leave gaps and keep the chapter between its act
  // and the next: act 2 gets 2000, its chapter 2100, act 3 gets 3000. The act's own file lies
  // beside the folder of the same name, not inside it.
  auto act = [&](int n) {
    const std::string a = "act-" + std::to_string(n);
    files.push_back(
        project::starter_manuscript_file("manuscript/" + a + ".md", "act", "Act " + std::to_string(n), n * 1000, true));
    files.push_back(
        project::starter_manuscript_file("manuscript/" + a + "/chapter-1.md", "chapter", "", n * 1000 + 100, false));
  };
  if (structure == "novel") {
    act(1);
  } else if (structure == "three_act") {
    act(1);
    act(2);
    act(3);
  } else if (structure == "short_story") {
    files.push_back(
        project::starter_manuscript_file("manuscript/story-draft.md", "chapter", "Story Draft", 1000, false));
  }
  return files;
}

std::vector<std::string> metadata_folders() {
  // The parent comes first, so the folders are made from the top down.
  return {".vozododer", ".vozododer/snapshots", ".vozododer/trash", ".vozododer/logs"};
}

}  // namespace

// The order of steps matters: files before the manifest, the manifest before the repository, the
// inspection at the end.
Result<records::CreateBookResult> create_book_project(const records::CreateBookRequest& request) {
  const BookValues values = normalize(request);
  VOZ_TRY(root, project::resolve_project_path(request.projectPath));
  const fs::path book_md = root / project::kBookFileName;
  // Comes before the first write, so a refusal changes nothing in the folder. This is the one
  // existing file that stops a creation; others are kept and logged.
  if (something_at(book_md)) return err("Refusing to overwrite existing book.md: " + project::path_text(book_md));

  const auto manuscript = starter_manuscript(values.settings.structure);
  const auto style = project::starter_style_files();
  const auto story = project::starter_story_order_files();
  std::vector<std::string> folders = metadata_folders();
  for (const char* f : {"manuscript", "assets", "exports", "notes"}) folders.emplace_back(f);
  for (auto& f : project::codex_folder_list()) folders.push_back(std::move(f));
  // The order of the result's file list, separate from the writing order further down.
  std::vector<std::string> file_order = {std::string(project::kBookFileName), std::string(project::kSettingsFile)};
  for (const auto& f : manuscript) file_order.push_back(f.path);
  for (const auto& f : style) file_order.push_back(f.path);
  for (const auto& f : story) file_order.push_back(f.path);

  VOZ_CHECK(project::create_dir_all(root));
  Layout layout{root, {}, {}};
  for (const auto& f : folders) VOZ_CHECK(layout.folder(f));
  // Written ahead of the other files, so from here on a second creation in this folder is refused.
  VOZ_CHECK(layout.file(std::string(project::kBookFileName), book_markdown(values)));
  for (const auto& f : manuscript) VOZ_CHECK(layout.file(f.path, f.content));
  for (const auto& f : style) VOZ_CHECK(layout.file(f.path, f.content));
  for (const auto& f : story) VOZ_CHECK(layout.file(f.path, f.content));
  VOZ_CHECK(layout.file(std::string(project::kSettingsFile), project::settings_json(values.settings)));
  // Needs created_files complete when a manifest already exists, and the files on disk when it
  // does not.
  VOZ_CHECK(write_manifest(layout));

  VOZ_TRY(repo, output::open_or_init_book_snapshot_repo(root));
  VOZ_CHECK(output::ensure_book_snapshot_git_identity(repo.get()));
  VOZ_CHECK(output::ensure_book_snapshot_gitignore(root));
  // Lets go of the repository here instead of at the end of the function, so it is no longer held
  // while the inspection runs.
  repo.reset();

  layout.log_kept("library.create_book_kept_files");
  // Runs last, so that it looks at the finished folder. An error here fails the whole call even
  // though the book has been laid out.
  VOZ_TRY(inspection, inspect_project(project::path_text(root)));
  records::CreateBookResult result;
  result.projectPath = project::path_text(root);
  result.createdFiles = layout.listed(file_order);
  result.createdFolders = std::move(folders);
  // Copied before the next line moves `inspection` away; swapping the two would read a moved-from
  // record.
  result.databasePath = inspection.databasePath;
  result.inspection = std::move(inspection);
  return result;
}

Result<records::CreateSeriesResult> create_series_project(const records::CreateSeriesRequest& request) {
  const std::string title = trimmed(project::single_line(request.title));
  // A series has no default title, unlike a book: a title that is empty after trimming ends the
  // call before the disk is touched.
  if (title.empty()) return err("Series title is required.");
  // Any type but the two exact words becomes "mixed", an empty one included.
  const std::string series_type =
      request.seriesType == "fiction" || request.seriesType == "nonfiction" ? request.seriesType : "mixed";
  VOZ_TRY(root, project::resolve_project_path(request.projectPath));
  const fs::path series_md = root / project::kSeriesFileName;
  if (something_at(series_md)) return err("Refusing to overwrite existing series.md: " + project::path_text(series_md));

  std::vector<std::string> folders = metadata_folders();
  // A series has "books" where a book has "manuscript" and "notes".
  for (const char* f : {"assets", "exports", "books"}) folders.emplace_back(f);
  for (auto& f : project::codex_folder_list()) folders.push_back(std::move(f));
  const auto style = project::starter_style_files();
  const auto story = project::starter_story_order_files();
  std::vector<std::string> file_order = {std::string(project::kSeriesFileName), std::string(project::kSettingsFile)};
  for (const auto& f : style) file_order.push_back(f.path);
  for (const auto& f : story) file_order.push_back(f.path);

  std::string md = "---\nid: " + project::new_document_id("series");
  // The title needs escaped() here because the front matter is put together as text; the settings
  // below take it as it is, since the JSON writer does its own quoting.
  md += "\ntype: series\ntitle: \"" + escaped(title);
  md += "\"\nseries_type: " + series_type;
  md += "\ncreated_at: " + project::created_at();
  md += "\n---\n\n# " + title;
  md +=
      "\n\n## Overview\n\nWrite the series premise, scope, reading order, shared promises, and continuity goals "
      "here.\n\n";
  json::Value settings = json::Value::object();
  settings["app"] = "vozododer";
  settings["projectKind"] = "series";
  settings["seriesType"] = series_type;
  settings["title"] = title;

  VOZ_CHECK(project::create_dir_all(root));
  Layout layout{root, {}, {}};
  for (const auto& f : folders) VOZ_CHECK(layout.folder(f));
  VOZ_CHECK(layout.file(std::string(project::kSeriesFileName), md));
  for (const auto& f : style) VOZ_CHECK(layout.file(f.path, f.content));
  for (const auto& f : story) VOZ_CHECK(layout.file(f.path, f.content));
  // The closing newline is added by hand, after the one-line JSON.
  VOZ_CHECK(layout.file(std::string(project::kSettingsFile), json::to_compact(settings) + "\n"));
  VOZ_CHECK(write_manifest(layout));
  layout.log_kept("library.create_series_kept_files");

  // No repository is opened and no inspection runs for a series, so the result holds just the
  // path, the files and the folders.
  records::CreateSeriesResult result;
  result.projectPath = project::path_text(root);
  result.createdFiles = layout.listed(file_order);
  result.createdFolders = std::move(folders);
  return result;
}

}  // namespace voz::library
