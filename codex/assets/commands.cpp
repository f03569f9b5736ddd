/*
 * Binds the names of the asset commands to the functions that carry them out, together with a
 * description of the arguments each one takes. Nothing runs here: the table passed in is filled,
 * and every entry is registered as Mode::Sync.
 */
#include "codex/assets/commands.hpp"

#include "codex/assets/references.hpp"
#include "codex/assets/transfer.hpp"

namespace voz::codex {

void register_asset_commands(core::CommandTable& table) {
  using core::Mode;
  using core::RequestArg;
  using core::TextArg;
  // The arguments stand in the order of resolve_asset's parameters; all three are text, so the
  // compiler would not notice a swapped pair.
  core::add_command(table, "resolve_asset", Mode::Sync, &resolve_asset, TextArg{"projectPath"}, TextArg{"documentPath"},
                    TextArg{"assetRef"});
  // From here on a command takes one request record, whose type has to fit the parameter of the
  // function beside it.
  core::add_command(table, "import_character_asset", Mode::Sync, &import_character_asset,
                    RequestArg<records::ImportCharacterAssetRequest>{});
  core::add_command(table, "import_codex_asset", Mode::Sync, &import_codex_asset,
                    RequestArg<records::ImportCodexAssetRequest>{});
  core::add_command(table, "import_book_cover_asset", Mode::Sync, &import_book_cover_asset,
                    RequestArg<records::ImportBookCoverAssetRequest>{});
  core::add_command(table, "delete_project_asset", Mode::Sync, &delete_project_asset,
                    RequestArg<records::DeleteProjectAssetRequest>{});
  core::add_command(table, "export_project_asset_to_desktop", Mode::Sync, &export_project_asset_to_desktop,
                    RequestArg<records::ExportProjectAssetToDesktopRequest>{});
  core::add_command(table, "export_project_file_to_downloads", Mode::Sync, &export_project_file_to_downloads,
                    RequestArg<records::ExportProjectFileToDownloadsRequest>{});
}

}  // namespace voz::codex
