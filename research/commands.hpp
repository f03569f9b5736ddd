// The research library's commands in the command table.
#pragma once

#include "core/command_table.hpp"

namespace voz::research {

void register_research_commands(core::CommandTable& table);

}  // namespace voz::research
