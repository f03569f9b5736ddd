/*
 * Fills the command table with the book archive and snapshot commands, binding each name to its
 * handler, a run mode and the arguments the handler takes. The archive commands are registered as
 * AsyncBlocking, the snapshot commands as Sync. No work on books happens here; the handlers run
 * only when the table dispatches a call.
 */
#include "output/commands.hpp"

#include "output/book_archive.hpp"
#include "output/snapshots.hpp"

namespace voz::output {

void register_output_commands(core::CommandTable& table) {
  using core::AppArg;
  using core::Mode;
  using core::RequestArg;
  // book archives
  core::add_command(
      table, "export_book_archive", Mode::AsyncBlocking,
      [](const core::AppHandle& app, const records::ExportBookArchiveRequest& r) {
        // The implementation takes the application by pointer while the table passes a reference,
        // so the lambda adapts one to the other.
        return export_book_archive_impl(&app, r);
      },
      AppArg{}, RequestArg<records::ExportBookArchiveRequest>{});
  // Preview is registered directly because its handler needs only the request, with no application
  // handle.
  core::add_command(table, "preview_book_archive_import", Mode::AsyncBlocking, preview_book_archive_import_impl,
                    RequestArg<records::PreviewBookArchiveImportRequest>{});
  core::add_command(
      table, "import_book_archive", Mode::AsyncBlocking,
      [](const core::AppHandle& app, const records::ImportBookArchiveRequest& r) {
        return import_book_archive_impl(&app, r);
      },
      AppArg{}, RequestArg<records::ImportBookArchiveRequest>{});

  // the snapshot history
  using records::BookVersionControlRequest;
  // The RequestArg type must match the handler's parameter; status, enable and remove share one
  // request type.
  core::add_command(table, "get_book_version_control_status", Mode::Sync, get_book_version_control_status,
                    RequestArg<BookVersionControlRequest>{});
  core::add_command(table, "enable_book_version_control", Mode::Sync, enable_book_version_control,
                    RequestArg<BookVersionControlRequest>{});
  core::add_command(table, "create_book_snapshot", Mode::Sync, create_book_snapshot,
                    RequestArg<records::CreateBookSnapshotRequest>{});
  core::add_command(table, "restore_book_snapshot", Mode::Sync, restore_book_snapshot,
                    RequestArg<records::RestoreBookSnapshotRequest>{});
  core::add_command(table, "remove_book_version_control", Mode::Sync, remove_book_version_control,
                    RequestArg<BookVersionControlRequest>{});
}

}  // namespace voz::output
