#pragma once
#include <string_view>

#include "core/command_table.hpp"

namespace voz::app {
// Every command of the application, built once.
const core::CommandTable& command_table();
// A table holding only the command `name` (none when there is no such command), for a
// process that runs one command.
core::CommandTable command_table_for(std::string_view name);
}  // namespace voz::app
