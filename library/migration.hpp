// Turning an existing folder of Markdown files into a book (as a copy or where it lies), its
// preview, and safety snapshots of chosen project files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "records/requests/library.hpp"
#include "records/result.hpp"
#include "records/results/library.hpp"
#include "records/results/project.hpp"

namespace voz::library {

Result<records::MigrationPlan> scan_folder_for_migration(const records::ScanFolderForMigrationRequest& request);
Result<records::MigrationResult> migrate_existing_folder(const records::MigrateExistingFolderRequest& request);
Result<records::RepairBackupResult> create_repair_backup(const records::CreateProjectSnapshotRequest& request);

// Writes .vozododer/logs/migration-<seconds>.json with the two counts; answers its path.
Result<std::string> write_migration_report(const std::filesystem::path& project_root, std::size_t files_imported,
                                           std::size_t assets_imported);

}  // namespace voz::library
