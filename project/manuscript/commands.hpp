#pragma once
#include "app/core/command_table.hpp"

namespace voz::project {
// Manuscript tree, units, ordering, moves and project search.
void register_manuscript_commands(app::CommandTable& table);
}
