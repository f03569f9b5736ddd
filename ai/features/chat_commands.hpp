// The advisor chat session and Editorial Board persona commands.
#pragma once

#include "core/command_table.hpp"

namespace voz::ai {

void register_ai_chat_commands(core::CommandTable& table);

}  // namespace voz::ai
