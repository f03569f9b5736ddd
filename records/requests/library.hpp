// Requests of the library commands: creating books and series, renaming, moving, shelving and
// trashing projects, the in-project trash, repairs, folder migration and safety snapshots.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"
#include "records/requests/project.hpp"

namespace voz::records {

// `request` of create_book_project. Values outside the accepted sets are read as sent; the
// command decides what they become.
struct CreateBookRequest {
  std::string title;
  std::string bookType;
  std::string projectFlavor;
  std::string genre;
  std::string authorName;
  std::string seriesName;
  std::string bookNumber;
  std::string description;
  std::string audienceAgeGroup;
  std::string audienceSexGender;
  std::string pointOfView;
  std::string structure;
  std::string projectPath;
};
VOZ_RECORD(CreateBookRequest, VOZ_REQ(title), VOZ_REQ(bookType), VOZ_DEF(projectFlavor, ""), VOZ_DEF(genre, ""),
           VOZ_DEF(authorName, ""), VOZ_DEF(seriesName, ""), VOZ_DEF(bookNumber, ""), VOZ_DEF(description, ""),
           VOZ_DEF(audienceAgeGroup, ""), VOZ_DEF(audienceSexGender, default_audience_sex_gender),
           VOZ_DEF(pointOfView, default_point_of_view), VOZ_REQ(structure), VOZ_REQ(projectPath))

// `request` of create_series_project.
struct CreateSeriesRequest {
  std::string title;
  std::string seriesType;
  std::string projectPath;
};
VOZ_RECORD(CreateSeriesRequest, VOZ_REQ(title), VOZ_DEF(seriesType, "mixed"), VOZ_REQ(projectPath))

// `request` of move_book_project: no series (or a blank one) moves the book to the library.
struct MoveBookRequest {
  std::string bookPath;
  std::optional<std::string> seriesPath;
};
VOZ_RECORD(MoveBookRequest, VOZ_REQ(bookPath), VOZ_OPT(seriesPath))

// `request` of rename_library_project.
struct RenameLibraryProjectRequest {
  std::string projectPath;
  std::string title;
};
VOZ_RECORD(RenameLibraryProjectRequest, VOZ_REQ(projectPath), VOZ_REQ(title))

// `request` of set_shelf_project.
struct SetShelfProjectRequest {
  std::string projectPath;
  bool shelved = false;
};
VOZ_RECORD(SetShelfProjectRequest, VOZ_REQ(projectPath), VOZ_REQ(shelved))

// `request` of trash_library_project.
struct TrashProjectRequest {
  std::string projectPath;
};
VOZ_RECORD(TrashProjectRequest, VOZ_REQ(projectPath))

// `request` of move_to_project_trash: project-relative paths of files or folders.
struct MoveToProjectTrashRequest {
  std::string projectPath;
  std::vector<std::string> files;
};
VOZ_RECORD(MoveToProjectTrashRequest, VOZ_REQ(projectPath), VOZ_REQ(files))

// `request` of restore_project_trash.
struct RestoreProjectTrashRequest {
  std::string projectPath;
  std::string trashId;
};
VOZ_RECORD(RestoreProjectTrashRequest, VOZ_REQ(projectPath), VOZ_REQ(trashId))

// `request` of trash_manuscript_entry.
struct TrashManuscriptEntryRequest {
  std::string projectPath;
  std::string relativePath;
};
VOZ_RECORD(TrashManuscriptEntryRequest, VOZ_REQ(projectPath), VOZ_REQ(relativePath))

// `request` of repair_project_issues: an empty issueIds picks every issue of the fresh check.
struct RepairProjectIssuesRequest {
  std::string projectPath;
  std::vector<std::string> issueIds;
  std::vector<std::string> confirmedIssueIds;
};
VOZ_RECORD(RepairProjectIssuesRequest, VOZ_REQ(projectPath), VOZ_REQ(issueIds),
           VOZ_DEF(confirmedIssueIds, std::vector<std::string>{}))

// `request` of migrate_existing_folder; mode "copy", "in-place" or "inPlace".
struct MigrateExistingFolderRequest {
  std::string sourcePath;
  std::optional<std::string> destinationPath;
  std::string mode;
  std::optional<std::string> title;
};
VOZ_RECORD(MigrateExistingFolderRequest, VOZ_REQ(sourcePath), VOZ_OPT(destinationPath), VOZ_REQ(mode), VOZ_OPT(title))

// `request` of scan_folder_for_migration.
struct ScanFolderForMigrationRequest {
  std::string folderPath;
};
VOZ_RECORD(ScanFolderForMigrationRequest, VOZ_REQ(folderPath))

// `request` of create_project_snapshot (a repair backup; the command and this record keep the
// names the page and its errors use).
struct CreateProjectSnapshotRequest {
  std::string projectPath;
  std::vector<std::string> files;
  std::string reason;
};
VOZ_RECORD(CreateProjectSnapshotRequest, VOZ_REQ(projectPath), VOZ_REQ(files), VOZ_REQ(reason))

}  // namespace voz::records
