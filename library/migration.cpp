#include "library/migration.hpp"

#include <system_error>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "library/project_files.hpp"
#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/lock.hpp"
#include "project/manifest.hpp"
#include "project/markdown.hpp"
#include "project/paths.hpp"
#include "project/repair_backups.hpp"
#include "core/text_util.hpp"
#include "records/json.hpp"

namespace voz::library {

namespace fs = std::filesystem;
namespace txt = core::txt;

namespace {

// `inner` is `outer` or lies below it, with the links of the part that exists resolved.
bool lies_within(const fs::path& outer, const fs::path& inner) {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(inner, ec);
  if (ec) return false;
  auto o = outer.begin();
  auto i = resolved.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == resolved.end() || *o != *i) return false;
  }
  return true;
}

// Copies the folders and regular files of `source` (hidden names and node_modules left out,
// links not copied) into the new folder `destination`.
Status copy_folder(const fs::path& source, const fs::path& destination) {
  VOZ_CHECK(project::create_dir_all(destination));
  return project::walk_files(source, -1, project::skip_walk_entry_name, [&](const project::WalkEntry& e) -> Status {
    const fs::path target = destination / std::string(e.relative);
    if (e.kind == project::WalkEntryKind::Folder) return project::create_dir_all(target);
    if (e.kind != project::WalkEntryKind::File) return ok_status();
    VOZ_CHECK(project::create_dir_all(target.parent_path()));
    std::error_code ec;
    fs::copy_file(fs::path(std::string(e.path)), target, fs::copy_options::none, ec);
    if (ec) return err(core::os_error_text(ec));
    return ok_status();
  });
}

}  // namespace

Result<records::MigrationPlan> scan_folder_for_migration(const records::ScanFolderForMigrationRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.folderPath));
  records::MigrationPlan plan;
  plan.folderPath = project::path_text(root);
  VOZ_TRY(files, project::find_markdown_files(root));
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    const auto entries = project::parse_frontmatter_view(f.content).entries;
    records::MigrationMarkdownFile m;
    m.currentPath = f.relative_path;
    m.proposedPath = f.relative_path;
    m.detectedType = project::infer_manifest_document_type(f.relative_path, entries);
    if (auto t = project::frontmatter_value(entries, "title"))
      m.title = *t;
    else if (auto n = project::frontmatter_value(entries, "name"))
      m.title = *n;
    else if (auto h = project::title_from_markdown(f.relative_path, f.content))
      m.title = *h;
    else
      m.title = "Document " + std::to_string(i + 1);
    m.id = project::frontmatter_value(entries, "id");
    m.metadataAction = m.id ? "Keep existing metadata" : "Add missing Vozododer metadata";
    plan.markdownFiles.push_back(std::move(m));
  }
  VOZ_TRY(assets, project::scan_asset_manifest_entries(root));
  for (auto& a : assets) plan.assets.push_back(std::move(a.path));
  return plan;
}

Result<std::string> write_migration_report(const fs::path& project_root, std::size_t files_imported,
                                           std::size_t assets_imported) {
  VOZ_CHECK(project::ensure_project_metadata_folders(project_root));
  const fs::path report =
      project_root / project::kLogsDir / ("migration-" + std::to_string(core::unix_seconds()) + ".json");
  json::Value body = json::Value::object();
  body["assetsImported"] = assets_imported;
  body["createdAt"] = core::created_at_iso_like();
  body["errors"] = json::Value::array();
  body["filesImported"] = files_imported;
  body["warnings"] = json::Value::array();
  VOZ_CHECK(core::write_file_atomic(report, json::to_pretty(body) + "\n"));
  return project::path_text(report);
}

Result<records::MigrationResult> migrate_existing_folder(const records::MigrateExistingFolderRequest& request) {
  VOZ_TRY(source, project::normalize_project_path(request.sourcePath));
  const std::string_view mode = txt::trim(request.mode);
  bool in_place = false;
  if (mode == "in-place" || mode == "inPlace")
    in_place = true;
  else if (mode != "copy")
    return err("Migration mode must be copy or in-place.");

  fs::path project_root = source;
  core::FileLock lock;
  if (in_place) {
    // The folder is rewritten where it stands: its other writers wait.
    VOZ_TRY(held, project::lock_project(source));
    lock = std::move(held);
  } else {
    if (!request.destinationPath || txt::trim(*request.destinationPath).empty())
      return err("Choose a destination folder for copy migration.");
    VOZ_TRY(destination, project::resolve_project_path(*request.destinationPath));
    destination = destination.lexically_normal();
    if (!destination.has_filename()) destination = destination.parent_path();
    if (exists_here(destination))
      return err("Refusing to overwrite existing destination: " + project::path_text(destination));
    // A copy into the folder being copied would copy itself without end.
    if (lies_within(source, destination))
      return err("The destination folder lies inside the folder being copied: " + project::path_text(destination));
    VOZ_CHECK(copy_folder(source, destination));
    VOZ_TRY(canonical, project::normalize_project_path(destination.native()));
    project_root = std::move(canonical);
    VOZ_TRY(held, project::lock_project(project_root));
    lock = std::move(held);
  }

  VOZ_CHECK(project::ensure_project_metadata_folders(project_root));
  records::MigrationResult result;
  if (in_place) {
    VOZ_TRY(files, project::find_markdown_files(project_root));
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(f.relative_path);
    VOZ_TRY(snapshot, project::backup_project_files(project_root, paths, "migration"));
    result.snapshot = std::move(snapshot);
  }
  VOZ_TRY(manifest, project::manifest_from_current_files(project_root));
  if (request.title) {
    const std::string_view title = txt::trim(*request.title);
    if (!title.empty()) manifest.title = std::string(title);
  }
  VOZ_CHECK(project::write_project_manifest(project_root, manifest));
  VOZ_TRY(report, write_migration_report(project_root, manifest.documents.size(), manifest.assets.size()));
  result.projectPath = project::path_text(project_root);
  result.manifest = std::move(manifest);
  result.reportPath = std::move(report);
  return result;
}

Result<records::RepairBackupResult> create_repair_backup(const records::CreateProjectSnapshotRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  VOZ_TRY(lock, project::lock_project(root));
  return project::backup_project_files(root, request.files, request.reason);
}

}  // namespace voz::library
