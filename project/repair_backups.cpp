/*
 * Copies listed project files into a fresh folder and records them in snapshot.json. Each path
 * passes the project guard, is read whole and is written at the same relative place below the
 * backup folder. The description comes last, so a run that fails midway leaves its folder and
 * earlier copies without one.
 */
#include "project/repair_backups.hpp"

#include <algorithm>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "project/book_files.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "records/json.hpp"
#include "records/record.hpp"

namespace voz::project {

namespace fs = std::filesystem;

Result<records::RepairBackupResult> backup_project_files(const fs::path& project_root,
                                                         const std::vector<std::string>& relative_paths,
                                                         std::string_view reason) {
  VOZ_CHECK(ensure_project_metadata_folders(project_root));
  records::RepairBackupResult result;
  result.snapshotId = new_uuid_v4();
  result.createdAt = core::created_at_iso_like();
  // The id keeps two backups taken within the same second apart.
  const fs::path folder =
      project_root / kRepairBackupsDir / (std::to_string(core::unix_seconds()) + "-" + result.snapshotId);
  VOZ_CHECK(create_project_dir_all(project_root, folder));
  result.snapshotPath = path_text(folder);

  std::vector<std::string> paths = relative_paths;
  std::error_code ec;
  // A manifest the caller already listed is not added again.
  if (fs::is_regular_file(project_root / kManifestFileName, ec) &&
      std::find(paths.begin(), paths.end(), std::string(kManifestFileName)) == paths.end())
    paths.emplace_back(kManifestFileName);

  for (const auto& p : paths) {
    VOZ_TRY(source, project_file_path(project_root, p, "Snapshot path"));
    // A missing file is skipped without an error, so `files` can be shorter than the request; a
    // path outside the project ends the backup.
    if (!fs::is_regular_file(source, ec)) continue;
    const std::string rel = relative_path_text(p);
    const fs::path copy = folder / rel;
    // "part/a.md" needs the folder "part" below the backup folder first.
    VOZ_CHECK(create_project_dir_all(project_root, copy.parent_path()));
    // the copy is made from what was read: a regular file, never a pipe or device
    VOZ_TRY(bytes, core::read_file(source));
    VOZ_CHECK(write_project_file(project_root, copy, bytes));
    result.files.push_back({rel, path_text(copy)});
  }

  json::Value description = json::Value::object();
  description["createdAt"] = result.createdAt;
  description["files"] = rec::to_value(result.files);
  description["reason"] = std::string(reason);
  description["snapshotId"] = result.snapshotId;
  VOZ_CHECK(write_project_file(project_root, folder / "snapshot.json", json::to_pretty(description) + "\n"));
  return result;
}

}  // namespace voz::project
