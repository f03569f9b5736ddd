// Answers of the library commands: library entries, creation results, the project index
// inspection and the health report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"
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
};
VOZ_RECORD(ProjectInspection, VOZ_REQ(projectPath), VOZ_REQ(databasePath), VOZ_REQ(projectKind),
           VOZ_REQ(markdownFiles).as_usize(), VOZ_REQ(indexedFiles).as_usize(),
           VOZ_REQ(frontmatterBlocks).as_usize(), VOZ_REQ(sampleFiles))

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

}  // namespace voz::records
