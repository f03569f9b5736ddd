#pragma once
#include "core/command_table.hpp"

namespace voz::library {
// The library, creation, opening and index commands.
void register_library_commands(core::CommandTable& table);
}  // namespace voz::library
