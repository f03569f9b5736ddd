#pragma once
#include "core/command_table.hpp"

namespace voz::project {
// Project files, documents and section documents.
void register_project_commands(core::CommandTable& table);
}  // namespace voz::project
