/*
 * Turns the repair actions named by a health check into changes on disk and answers with what was
 * repaired, what was skipped and a new report. A first check runs, then the project lock is taken,
 * and each picked issue is judged allowed or not before anything is written. When an allowed
 * action rewrites files, a backup is made first, and apply then hands each issue to its helper.
 * The helpers share one Run: document files are written at once, while most manifest edits gather
 * in memory and are saved once after the loop. An index rebuild waits until that save, and the
 * last health check sees the finished state.
 */
#include "library/repair.hpp"

#include <optional>
#include <set>
#include <vector>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "library/health.hpp"
#include "library/index.hpp"
#include "library/project_files.hpp"
#include "output/snapshot_repo.hpp"
#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/manifest.hpp"
#include "project/manuscript/planning.hpp"
#include "project/unit_types.hpp"
#include "project/markdown.hpp"
#include "project/names.hpp"
#include "project/lock.hpp"
#include "project/paths.hpp"
#include "project/repair_backups.hpp"

namespace voz::library {

namespace fs = std::filesystem;

namespace {

using records::ProjectHealthIssue;

// The actions that change files: the ones before the snapshot is taken.
const std::set<std::string, std::less<>> kRewritingActions = {
    "createManifestFromCurrentFiles", "normalizeManifestRoots", "addDocumentId",   "addIncludeInManuscript",
    "restoreManifestDocumentId",      "addFileToManifest",      "locateMovedFile", "removeUnsupportedManifestEntry"};
// The subset of the rewriting actions that edits a document's own text. Only for these does the
// issue's path go into the backup list; the other rewriting actions change the manifest, not the
// documents.
const std::set<std::string, std::less<>> kFrontmatterActions = {"addDocumentId", "addIncludeInManuscript",
                                                                "restoreManifestDocumentId"};
// The gate for what a report may ask for: an issue whose action is not listed here ends up among
// the skipped. A new action needs an entry here and a branch in apply, and one in
// kRewritingActions if it changes existing files.
const std::set<std::string, std::less<>> kKnownActions = {"recreateMetadataFolders",
                                                          "createManifestFromCurrentFiles",
                                                          "normalizeManifestRoots",
                                                          "addDocumentId",
                                                          "addIncludeInManuscript",
                                                          "restoreManifestDocumentId",
                                                          "addFileToManifest",
                                                          "locateMovedFile",
                                                          "removeUnsupportedManifestEntry",
                                                          "recreateManuscriptSidecar",
                                                          "rebuildIndex",
                                                          "removeStaleSnapshotLock"};

// LeftAlone means there was nothing to do or something needed was absent; such an issue appears in
// neither list of the result, while the other two values each have their own.
enum class Outcome { Repaired, Skipped, LeftAlone };

// State handed from one repair to the next. The manifest stays empty when the project has no
// manifest file, so every helper that edits it tests for it first.
struct Run {
  fs::path root;
  std::optional<project::VozododerProjectManifest> manifest;
  bool manifest_changed = false;
  // Only a wish: the rebuild runs once after the loop, however many issues ask for it.
  bool rebuild_wanted = false;
};

// Dereferences the manifest without a test, so callers must already know that it is there. An edit
// that does not pass through here is not saved at the end of the run.
void touch_manifest(Run& run) {
  run.manifest->updatedAt = core::created_at_iso_like();
  run.manifest_changed = true;
}

Result<std::string> read_text(const fs::path& file) { return project::read_utf8_text_file(file); }

Result<Outcome> add_document_id(Run& run, const ProjectHealthIssue& issue) {
  if (!issue.path) return Outcome::LeftAlone;
  VOZ_TRY(file, project::project_file_path(run.root, *issue.path, "Document path"));
  VOZ_TRY(text, read_text(file));
  const auto entries = frontmatter_entries(text);
  // Looked up again in the file as it is now, because the health check read it before the lock was
  // taken. An id that has appeared since is kept.
  if (project::frontmatter_value(entries, "id")) return Outcome::LeftAlone;
  const std::string id = project::new_document_id(project::document_id_prefix_for_path(*issue.path, entries));
  VOZ_CHECK(core::write_file_atomic(file, patch_frontmatter_keeping_line_endings(text, "id", id, true)));
  // The manifest entry for the same path takes the new id too, so file and manifest agree. A file
  // with no entry is still repaired; only its front matter changes.
  if (run.manifest) {
    for (auto& doc : run.manifest->documents) {
      if (doc.path != *issue.path) continue;
      doc.id = id;
      doc.updatedAt = core::created_at_iso_like();
      touch_manifest(run);
      break;
    }
  }
  return Outcome::Repaired;
}

Result<Outcome> add_include_flag(Run& run, const ProjectHealthIssue& issue) {
  if (!issue.path) return Outcome::LeftAlone;
  VOZ_TRY(file, project::project_file_path(run.root, *issue.path, "Document path"));
  VOZ_TRY(text, read_text(file));
  const auto entries = frontmatter_entries(text);
  const std::string unit = project::infer_manuscript_unit_type(*issue.path, entries);
  // The decision is made again from the present text, so a flag is not added on the strength of
  // the earlier report alone.
  if (!project::should_repair_missing_include_in_manuscript(*issue.path, unit, entries)) return Outcome::LeftAlone;
  VOZ_CHECK(core::write_file_atomic(
      file, patch_frontmatter_keeping_line_endings(text, "include_in_manuscript", "true", true)));
  return Outcome::Repaired;
}

Result<Outcome> restore_manifest_id(Run& run, const ProjectHealthIssue& issue) {
  if (!issue.path || !issue.documentId) return Outcome::LeftAlone;
  VOZ_TRY(file, project::project_file_path(run.root, *issue.path, "Document path"));
  VOZ_TRY(text, read_text(file));
  const auto entries = frontmatter_entries(text);
  // Compares two optionals: a file with no id at all counts as different and gets the manifest's
  // id, just as one with another id does.
  if (project::frontmatter_value(entries, "id") == issue.documentId) return Outcome::LeftAlone;
  VOZ_CHECK(core::write_file_atomic(file, patch_frontmatter_keeping_line_endings(text, "id", *issue.documentId, true)));
  return Outcome::Repaired;
}

Result<Outcome> add_file_to_manifest(Run& run, const ProjectHealthIssue& issue) {
  if (!run.manifest || !issue.path || !issue.documentId) return Outcome::LeftAlone;
  // Both path and id must be new to the manifest. This also catches an entry added earlier in the
  // same run, for example by createManifestFromCurrentFiles.
  for (const auto& doc : run.manifest->documents)
    if (doc.path == *issue.path || doc.id == *issue.documentId) return Outcome::LeftAlone;
  VOZ_TRY(file, project::project_file_path(run.root, *issue.path, "Document path"));
  VOZ_TRY(text, read_text(file));
  const auto entries = frontmatter_entries(text);
  const std::string now = core::created_at_iso_like();
  records::VozododerDocumentManifestEntry doc;
  doc.id = *issue.documentId;
  doc.type = project::infer_manifest_document_type(*issue.path, entries);
  doc.path = *issue.path;
  // The title comes from the first source that has one: front matter "title", then "name", then
  // whatever the Markdown text or path yields, and at last "Untitled".
  if (auto t = project::frontmatter_value(entries, "title"))
    doc.title = *t;
  else if (auto n = project::frontmatter_value(entries, "name"))
    doc.title = *n;
  else
    doc.title = project::title_from_markdown(*issue.path, text).value_or("Untitled");
  doc.status = project::normalize_manifest_status(project::frontmatter_value(entries, "status"));
  // Counted before the entry is added: with four documents listed, the new one gets 1000 * (4 + 1)
  // = 5000.
  doc.sortOrder = 1000 * (static_cast<std::int64_t>(run.manifest->documents.size()) + 1);
  doc.createdAt = now;
  doc.updatedAt = now;
  run.manifest->documents.push_back(std::move(doc));
  touch_manifest(run);
  return Outcome::Repaired;
}

// Only the manifest entry changes, pointing to the path the health check stored under "foundPath";
// the file itself stays where it is.
Outcome locate_moved_file(Run& run, const ProjectHealthIssue& issue) {
  if (!run.manifest || !issue.documentId || !issue.details.is_object()) return Outcome::LeftAlone;
  auto found = issue.details.find("foundPath");
  if (found == issue.details.end() || !found->is_string()) return Outcome::LeftAlone;
  for (auto& doc : run.manifest->documents) {
    if (doc.id != *issue.documentId) continue;
    doc.path = found->get<std::string>();
    doc.updatedAt = core::created_at_iso_like();
    touch_manifest(run);
    return Outcome::Repaired;
  }
  return Outcome::LeftAlone;
}

Outcome remove_unsupported_entry(Run& run, const ProjectHealthIssue& issue) {
  if (!run.manifest || !issue.path) return Outcome::LeftAlone;
  auto& docs = run.manifest->documents;
  const auto before = docs.size();
  // Drops every entry with this path, and the file on disk is not touched. The size taken
  // beforehand tells whether anything was dropped.
  std::erase_if(docs, [&](const auto& doc) { return doc.path == *issue.path; });
  if (docs.size() == before) return Outcome::LeftAlone;
  touch_manifest(run);
  return Outcome::Repaired;
}

Result<Outcome> recreate_sidecar(Run& run, const ProjectHealthIssue& issue) {
  if (!issue.path) return Outcome::LeftAlone;
  VOZ_TRY(file, project::project_file_path(run.root, *issue.path, "Sidecar path"));
  // A sidecar that exists by now may hold the writer's own notes, so it is never overwritten with
  // starter text.
  if (exists_here(file)) return Outcome::Skipped;
  std::optional<std::string> prose;
  std::string text;
  // The missing file has no front matter to read, so its path alone tells which kind of sidecar it
  // is and which prose file it belongs to.
  if (project::is_beat_sheet_path(*issue.path)) {
    prose = project::linked_prose_path_for_beat_sheet(*issue.path, {});
    if (prose) text = project::starter_beat_sheet_markdown(*prose);
  } else if (project::is_chapter_notes_path(*issue.path)) {
    prose = project::linked_prose_path_for_chapter_notes(*issue.path, {});
    if (prose) text = project::starter_chapter_notes_markdown(*prose);
  }
  // Neither kind of sidecar, or no prose file to link it to: skipped before a folder or file is
  // made.
  if (!prose) return Outcome::Skipped;
  // Keeps the id the issue carries, so the new file does not come back under a different one.
  if (issue.documentId) text = project::patch_frontmatter_scalar(text, "id", *issue.documentId);
  VOZ_CHECK(project::create_dir_all(file.parent_path()));
  VOZ_CHECK(core::write_file_atomic(file, text));
  return Outcome::Repaired;
}

Result<Outcome> apply(Run& run, const ProjectHealthIssue& issue, const std::string& action) {
  if (action == "recreateMetadataFolders") {
    VOZ_CHECK(project::ensure_project_metadata_folders(run.root));
    return Outcome::Repaired;
  }
  if (action == "createManifestFromCurrentFiles") {
    VOZ_CHECK(project::ensure_project_metadata_folders(run.root));
    VOZ_TRY(fresh, project::manifest_from_current_files(run.root));
    VOZ_CHECK(project::write_project_manifest(run.root, fresh));
    // The new manifest replaces the loaded one, so later repairs in the run build on it. It is
    // already on disk, hence the cleared flag; a later edit sets it again.
    run.manifest = std::move(fresh);
    run.manifest_changed = false;
    return Outcome::Repaired;
  }
  if (action == "normalizeManifestRoots") {
    if (!run.manifest) return Outcome::LeftAlone;
    // The roots are worked out from the Markdown files found now, not from what the manifest said
    // before.
    VOZ_TRY(files, project::find_markdown_files(run.root));
    const auto roots = project::manifest_roots_for_files(run.root, files);
    run.manifest->manuscriptRoot = roots.manuscriptRoot;
    run.manifest->codexRoot = roots.codexRoot;
    run.manifest->assetsRoot = roots.assetsRoot;
    run.manifest->exportsRoot = roots.exportsRoot;
    run.manifest->internalRoot = std::string(project::kMetadataDirName);
    touch_manifest(run);
    return Outcome::Repaired;
  }
  if (action == "addDocumentId") return add_document_id(run, issue);
  if (action == "addIncludeInManuscript") return add_include_flag(run, issue);
  if (action == "restoreManifestDocumentId") return restore_manifest_id(run, issue);
  if (action == "addFileToManifest") return add_file_to_manifest(run, issue);
  if (action == "locateMovedFile") return locate_moved_file(run, issue);
  if (action == "removeUnsupportedManifestEntry") return remove_unsupported_entry(run, issue);
  if (action == "recreateManuscriptSidecar") return recreate_sidecar(run, issue);
  if (action == "rebuildIndex") {
    run.rebuild_wanted = true;
    return Outcome::Repaired;
  }
  if (action == "removeStaleSnapshotLock") {
    // decided again now, under the project lock: a program that took it up since is left alone
    if (!output::recover_interrupted_snapshot_work(run.root)) return Outcome::Skipped;
    return Outcome::Repaired;
  }
  // Reached only if an action is added to kKnownActions without a branch above.
  return Outcome::Skipped;
}

}  // namespace

std::string patch_frontmatter_keeping_line_endings(std::string_view text, std::string_view key, std::string_view value,
                                                   bool create_block) {
  // The first line break decides for the whole text: in "a\r\nb" it is at index 2 and index 1
  // holds the CR, so the text counts as CR LF. The test for an index above 0 keeps a text that
  // starts with a line break from being read before its beginning.
  const std::size_t first_lf = text.find('\n');
  const bool crlf = first_lf != std::string_view::npos && first_lf > 0 && text[first_lf - 1] == '\r';
  if (!crlf)
    return create_block ? project::patch_frontmatter_scalar_or_create(text, key, value)
                        : project::patch_frontmatter_scalar(text, key, value);
  // The patch works on plain LF text. A CR left before an LF here would come out below as CR CR
  // LF.
  const std::string lf = without_cr_lf(text);
  const std::string patched = create_block ? project::patch_frontmatter_scalar_or_create(lf, key, value)
                                           : project::patch_frontmatter_scalar(lf, key, value);
  std::string out;
  // Leaves room for about one added CR per 16 characters: 1600 characters reserve 1700. More line
  // breaks than that only cost another allocation.
  out.reserve(patched.size() + patched.size() / 16);
  for (char c : patched) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

Result<records::RepairProjectIssuesResult> repair_project_issues(const records::RepairProjectIssuesRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  const std::string root_text = project::path_text(root);
  VOZ_TRY(first, run_project_health_check(root_text));
  // Taken after the first check: making the lock file adds the metadata folder that check
  // looks for.
  VOZ_TRY(lock, project::lock_project(root));
  // An empty list of picked ids means all issues of the check, not none.
  const std::set<std::string, std::less<>> picked(request.issueIds.begin(), request.issueIds.end());
  const std::set<std::string, std::less<>> confirmed(request.confirmedIssueIds.begin(),
                                                     request.confirmedIssueIds.end());

  Run run;
  run.root = root;
  if (holds_regular_file(root, project::kManifestFileName)) {
    VOZ_TRY(manifest, project::read_project_manifest(root));
    run.manifest = std::move(manifest);
  }

  // Which issues will be acted on, decided before anything is written.
  std::vector<const ProjectHealthIssue*> chosen;
  // Runs parallel to chosen, one flag for each pointer at the same index. The pointers lead into
  // first.issues, which must stay unchanged until the repairs are done.
  std::vector<bool> allowed;
  for (const auto& issue : first.issues) {
    if (!picked.empty() && !picked.count(issue.id)) continue;
    chosen.push_back(&issue);
    // A safe issue needs no consent, and one marked "needs-confirmation" must have its id among
    // the confirmed ones. Picking it is not enough, and any other marking is refused.
    const bool ok =
        issue.repairSafety == "safe" || (issue.repairSafety == "needs-confirmation" && confirmed.count(issue.id) > 0);
    allowed.push_back(ok && issue.repairAction && kKnownActions.count(*issue.repairAction) > 0);
  }

  // A safety snapshot of every file the repairs may rewrite (the manifest joins by itself).
  bool rewrites = false;
  std::vector<std::string> snapshot_paths;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (!allowed[i]) continue;
    // Can be dereferenced because allowed is true only for issues that carry an action.
    const auto& action = *chosen[i]->repairAction;
    if (kRewritingActions.count(action)) rewrites = true;
    if (kFrontmatterActions.count(action) && chosen[i]->path) snapshot_paths.push_back(*chosen[i]->path);
  }
  // Must come before the first repair, while the files still hold their old text. If the backup
  // fails, the call ends with nothing repaired. Actions that only add or rebuild things do not ask
  // for one.
  if (rewrites) VOZ_CHECK(project::backup_project_files(root, snapshot_paths, "repair"));

  records::RepairProjectIssuesResult result;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const ProjectHealthIssue& issue = *chosen[i];
    if (!allowed[i]) {
      result.skipped.push_back(issue.id);
      continue;
    }
    // An error ends the call here, ahead of the manifest save, so manifest edits still in memory
    // are not written.
    VOZ_TRY(outcome, apply(run, issue, *issue.repairAction));
    if (outcome == Outcome::Repaired)
      result.repaired.push_back(issue.id);
    else if (outcome == Outcome::Skipped)
      result.skipped.push_back(issue.id);
  }

  if (run.manifest && run.manifest_changed) VOZ_CHECK(project::write_project_manifest(root, *run.manifest));
  // Follows the manifest save because the rebuild is given only the project path and so cannot see
  // edits held in memory.
  if (run.rebuild_wanted) VOZ_CHECK(inspect_project(root_text, IndexUpdate::Whole));
  VOZ_TRY(report, run_project_health_check(root_text));
  result.report = std::move(report);
  return result;
}

}  // namespace voz::library
