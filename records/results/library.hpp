// Answers of the library commands: library entries, creation results, the project index
// inspection, the health report and its repair, the wastebaskets, the in-project trash and
// folder migration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"
#include "records/results/manifest.hpp"
#include "records/results/manuscript.hpp"
#include "records/results/project.hpp"

namespace voz::records {

// `{"project": ...}` of rename_library_project and set_shelf_project.
struct LibraryProjectResult {
  LibraryProject project;
};
VOZ_RECORD(LibraryProjectResult, VOZ_REQ(project))

// `{"book": ...}` of move_book_project.
struct MovedBookResult {
  LibraryProject book;
};
VOZ_RECORD(MovedBookResult, VOZ_REQ(book))

// One file as the project index records it.
struct IndexedFile {
  std::string path;
  std::string kind;
  std::optional<std::string> title;
  std::uint64_t bytes = 0;
  std::uint64_t modifiedMs = 0;
  bool operator==(const IndexedFile&) const = default;
};
VOZ_RECORD(IndexedFile, VOZ_REQ(path), VOZ_REQ(kind), VOZ_OPT(title), VOZ_REQ(bytes), VOZ_REQ(modifiedMs))

// The answer of an index rebuild.
struct ProjectInspection {
  std::string projectPath;
  std::string databasePath;
  std::string projectKind;
  std::uint64_t markdownFiles = 0;
  std::uint64_t indexedFiles = 0;
  std::uint64_t frontmatterBlocks = 0;
  std::vector<IndexedFile> sampleFiles;
  // The Markdown files that could not be indexed because they cannot be read as text (not
  // counted in markdownFiles).
  std::vector<UnreadableFile> unreadableFiles;
};
VOZ_RECORD(ProjectInspection, VOZ_REQ(projectPath), VOZ_REQ(databasePath), VOZ_REQ(projectKind),
           VOZ_REQ(markdownFiles).as_usize(), VOZ_REQ(indexedFiles).as_usize(), VOZ_REQ(frontmatterBlocks).as_usize(),
           VOZ_REQ(sampleFiles), VOZ_DEF(unreadableFiles, std::vector<UnreadableFile>{}))

// One finding of the health check.
struct ProjectHealthIssue {
  std::string id;
  std::string severity;
  std::string category;
  std::string code;
  std::string message;
  std::optional<std::string> path;
  std::optional<std::string> documentId;
  std::string repairSafety;
  std::optional<std::string> repairAction;
  json::Value details;
};
VOZ_RECORD(ProjectHealthIssue, VOZ_REQ(id), VOZ_REQ(severity), VOZ_REQ(category), VOZ_REQ(code), VOZ_REQ(message),
           VOZ_OPT(path), VOZ_OPT(documentId), VOZ_REQ(repairSafety), VOZ_OPT(repairAction), VOZ_REQ(details))

struct ProjectHealthReport {
  std::string projectPath;
  std::string checkedAt;
  std::vector<ProjectHealthIssue> issues;
};
VOZ_RECORD(ProjectHealthReport, VOZ_REQ(projectPath), VOZ_REQ(checkedAt), VOZ_REQ(issues))

struct CreateBookResult {
  std::string projectPath;
  std::vector<std::string> createdFiles;
  std::vector<std::string> createdFolders;
  std::string databasePath;
  ProjectInspection inspection;
};
VOZ_RECORD(CreateBookResult, VOZ_REQ(projectPath), VOZ_REQ(createdFiles), VOZ_REQ(createdFolders),
           VOZ_REQ(databasePath), VOZ_REQ(inspection))

struct CreateSeriesResult {
  std::string projectPath;
  std::vector<std::string> createdFiles;
  std::vector<std::string> createdFolders;
};
VOZ_RECORD(CreateSeriesResult, VOZ_REQ(projectPath), VOZ_REQ(createdFiles), VOZ_REQ(createdFolders))

// The answer of repair_project_issues: what was repaired and skipped, and a fresh report.
struct RepairProjectIssuesResult {
  std::vector<std::string> repaired;
  std::vector<std::string> skipped;
  ProjectHealthReport report;
};
VOZ_RECORD(RepairProjectIssuesResult, VOZ_REQ(repaired), VOZ_REQ(skipped), VOZ_REQ(report))

// `{"trashedPath": ...}` of trash_library_project: the wastebasket entry now holding the project.
struct TrashedPathResult {
  std::string trashedPath;
};
VOZ_RECORD(TrashedPathResult, VOZ_REQ(trashedPath))

// One book or series in the library wastebasket.
struct TrashedProject {
  std::string title;
  std::string kind;
  std::string path;
  std::string originalPath;
  std::string trashedAt;
};
VOZ_RECORD(TrashedProject, VOZ_REQ(title), VOZ_REQ(kind), VOZ_REQ(path), VOZ_REQ(originalPath), VOZ_REQ(trashedAt))

// `{"removedCount": n}` of empty_wastebasket.
struct EmptyWastebasketResult {
  std::uint64_t removedCount = 0;
};
VOZ_RECORD(EmptyWastebasketResult, VOZ_REQ(removedCount))

// One file of an in-project trash entry: its project-relative place and, in a move, its
// absolute path inside the entry (in a restore, the absolute path it went back to).
struct ProjectTrashFile {
  std::string originalPath;
  std::string trashPath;
  bool operator==(const ProjectTrashFile&) const = default;
};
VOZ_RECORD(ProjectTrashFile, VOZ_REQ(originalPath), VOZ_REQ(trashPath))

struct MoveToProjectTrashResult {
  std::string trashId;
  std::vector<ProjectTrashFile> trashedFiles;
};
VOZ_RECORD(MoveToProjectTrashResult, VOZ_REQ(trashId), VOZ_REQ(trashedFiles))

struct TrashManuscriptEntryResult {
  std::string trashedPath;
  std::optional<NormalizeManuscriptSequenceResult> normalization;
};
VOZ_RECORD(TrashManuscriptEntryResult, VOZ_REQ(trashedPath), VOZ_OPT(normalization))

// One Markdown file of a folder scanned for migration.
struct MigrationMarkdownFile {
  std::string currentPath;
  std::string proposedPath;
  std::string detectedType;
  std::string title;
  std::string metadataAction;
  std::optional<std::string> id;
};
VOZ_RECORD(MigrationMarkdownFile, VOZ_REQ(currentPath), VOZ_REQ(proposedPath), VOZ_REQ(detectedType), VOZ_REQ(title),
           VOZ_REQ(metadataAction), VOZ_OPT(id))

struct MigrationPlan {
  std::string folderPath;
  std::vector<MigrationMarkdownFile> markdownFiles;
  std::vector<std::string> assets;
  std::vector<std::string> unknownFiles;
  std::vector<ProjectHealthIssue> issues;
};
VOZ_RECORD(MigrationPlan, VOZ_REQ(folderPath), VOZ_REQ(markdownFiles), VOZ_REQ(assets), VOZ_REQ(unknownFiles),
           VOZ_REQ(issues))

struct MigrationResult {
  std::string projectPath;
  VozododerProjectManifest manifest;
  std::string reportPath;
  std::optional<RepairBackupResult> snapshot;
};
VOZ_RECORD(MigrationResult, VOZ_REQ(projectPath), VOZ_REQ(manifest), VOZ_REQ(reportPath), VOZ_OPT(snapshot))

}  // namespace voz::records
