#pragma once
#include "core/command_table.hpp"

namespace voz::project {
// Manuscript tree, units, ordering and moves.
void register_manuscript_commands(core::CommandTable& table);
}  // namespace voz::project
