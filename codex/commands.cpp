/*
 * Binds three codex commands to their functions in the command table, all in Sync mode and each
 * with its own request type.
 */
#include "codex/commands.hpp"

#include "codex/entries.hpp"

namespace voz::codex {

void register_codex_commands(core::CommandTable& table) {
  using core::Mode;
  using core::RequestArg;
  // The creator returns a bare tree entry, so the lambda wraps it in the TreeEntryResult the
  // command answers with.
  core::add_command(
      table, "create_codex_entry", Mode::Sync,
      [](const records::CreateCodexEntryRequest& request) -> Result<records::TreeEntryResult> {
        VOZ_TRY(entry, create_codex_entry(request));
        return records::TreeEntryResult{std::move(entry)};
      },
      RequestArg<records::CreateCodexEntryRequest>{});
  // Bound directly, since the list function already returns the command's answer type.
  core::add_command(table, "list_codex_entries", Mode::Sync, &list_codex_entries,
                    RequestArg<records::ListCodexEntriesRequest>{});
  core::add_command(
      table, "create_section_item", Mode::Sync,
      [](const records::CreateSectionItemRequest& request) -> Result<records::TreeEntryResult> {
        VOZ_TRY(entry, create_section_item(request));
        return records::TreeEntryResult{std::move(entry)};
      },
      RequestArg<records::CreateSectionItemRequest>{});
}

}  // namespace voz::codex
