#pragma once
#include "core/command_table.hpp"

namespace voz::app {
// Preferences and the sidebar timing log.
void register_app_commands(core::CommandTable& table);
}  // namespace voz::app
