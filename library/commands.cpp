/*
 * Ties command names to the functions that list, open, create, move, trash, migrate and repair
 * projects. Each registration gives the table a name, a mode and a callable, followed by a
 * descriptor of the argument when there is one: a text under a named key, or a whole request
 * record. Functions whose result already has the right form are registered directly, and small
 * lambdas adapt the others. The index and health commands run as AsyncBlocking, the rest as Sync.
 */
#include "library/commands.hpp"

#include "library/create.hpp"
#include "library/health.hpp"
#include "library/index.hpp"
#include "library/listing.hpp"
#include "library/migration.hpp"
#include "library/projects.hpp"
#include "library/repair.hpp"
#include "library/trash.hpp"
#include "library/wastebasket.hpp"

namespace voz::library {

// The command names and the "projectPath" and "parentPath" keys are plain strings, so the compiler
// does not notice when one of them stops matching what a caller sends.
void register_library_commands(core::CommandTable& table) {
  using core::Mode;
  using core::OptTextArg;
  using core::RequestArg;
  using core::TextArg;
  using records::LibraryProjectResult;
  using records::MovedBookResult;

  core::add_command(table, "list_library_projects", Mode::Sync, &list_library_projects, OptTextArg{"parentPath"});
  core::add_command(table, "list_shelf_projects", Mode::Sync, &list_shelf_projects, OptTextArg{"parentPath"});
  // The lambda is there to put the bare project into a LibraryProjectResult; a failure leaves
  // through VOZ_TRY before the wrapping.
  core::add_command(
      table, "set_shelf_project", Mode::Sync,
      [](const records::SetShelfProjectRequest& request) -> Result<LibraryProjectResult> {
        VOZ_TRY(project, set_shelf_project(request));
        return LibraryProjectResult{std::move(project)};
      },
      RequestArg<records::SetShelfProjectRequest>{});

  // This command and the next take the path as a single text, not inside a request record.
  core::add_command(table, "open_vozododer_project", Mode::Sync, &open_vozododer_project, TextArg{"projectPath"});
  core::add_command(table, "validate_vozododer_book_project", Mode::Sync, &validate_vozododer_book_project,
                    TextArg{"projectPath"});
  // Wrapped into the same result type as set_shelf_project, so both commands answer in one form.
  core::add_command(
      table, "rename_library_project", Mode::Sync,
      [](const records::RenameLibraryProjectRequest& request) -> Result<LibraryProjectResult> {
        VOZ_TRY(project, rename_library_project(request));
        return LibraryProjectResult{std::move(project)};
      },
      RequestArg<records::RenameLibraryProjectRequest>{});
  // Same pattern, but the answer is a MovedBookResult: a caller cannot read it as the
  // LibraryProjectResult of a rename.
  core::add_command(
      table, "move_book_project", Mode::Sync,
      [](const records::MoveBookRequest& request) -> Result<MovedBookResult> {
        VOZ_TRY(book, move_book_project(request));
        return MovedBookResult{std::move(book)};
      },
      RequestArg<records::MoveBookRequest>{});
  // No argument, hence no descriptor after the callable.
  core::add_command(table, "default_sample_project_path", Mode::Sync, [] { return default_sample_project_path(); });

  // Both creation functions return their own result records, so no lambda is needed.
  core::add_command(table, "create_book_project", Mode::Sync, &create_book_project,
                    RequestArg<records::CreateBookRequest>{});
  core::add_command(table, "create_series_project", Mode::Sync, &create_series_project,
                    RequestArg<records::CreateSeriesRequest>{});

  // The index and the health check look at every file of a book: they run beside the commands
  // that answer in order, so that opening a book's tree or a chapter never waits for them.
  core::add_command(
      table, "inspect_project", Mode::AsyncBlocking,
      [](const std::string& project_path) { return inspect_project(project_path, IndexUpdate::Changes); },
      TextArg{"projectPath"});
  // Shares inspect_project with the command above; the difference is IndexUpdate::Whole in place
  // of IndexUpdate::Changes. A change to that function reaches both commands.
  core::add_command(
      table, "rebuild_project_index", Mode::AsyncBlocking,
      [](const std::string& project_path) { return inspect_project(project_path, IndexUpdate::Whole); },
      TextArg{"projectPath"});
  core::add_command(table, "run_project_health_check", Mode::AsyncBlocking, &run_project_health_check,
                    TextArg{"projectPath"});
  // Sync, unlike the health check before it: a repair takes its turn among the commands that
  // answer in order.
  core::add_command(table, "repair_project_issues", Mode::Sync, &repair_project_issues,
                    RequestArg<records::RepairProjectIssuesRequest>{});

  core::add_command(table, "trash_library_project", Mode::Sync, &trash_library_project,
                    RequestArg<records::TrashProjectRequest>{});
  core::add_command(table, "list_trashed_projects", Mode::Sync, [] { return list_trashed_projects(); });
  core::add_command(table, "empty_wastebasket", Mode::Sync, [] { return empty_wastebasket(); });

  core::add_command(table, "move_to_project_trash", Mode::Sync, &move_to_project_trash,
                    RequestArg<records::MoveToProjectTrashRequest>{});
  core::add_command(table, "restore_project_trash", Mode::Sync, &restore_project_trash,
                    RequestArg<records::RestoreProjectTrashRequest>{});
  core::add_command(table, "trash_manuscript_entry", Mode::Sync, &trash_manuscript_entry,
                    RequestArg<records::TrashManuscriptEntryRequest>{});

  core::add_command(table, "scan_folder_for_migration", Mode::Sync, &scan_folder_for_migration,
                    RequestArg<records::ScanFolderForMigrationRequest>{});
  core::add_command(table, "migrate_existing_folder", Mode::Sync, &migrate_existing_folder,
                    RequestArg<records::MigrateExistingFolderRequest>{});
  // The command and its function have different names here: the work behind
  // create_project_snapshot is done by create_repair_backup.
  core::add_command(table, "create_project_snapshot", Mode::Sync, &create_repair_backup,
                    RequestArg<records::CreateProjectSnapshotRequest>{});
}

}  // namespace voz::library
