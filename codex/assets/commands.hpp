#pragma once
#include "core/command_table.hpp"

namespace voz::codex {
// Assets: resolving, importing, deleting and exporting the files of a book.
void register_asset_commands(core::CommandTable& table);
}  // namespace voz::codex
