// The AI commands that run above the transport: the general AI text request (with the advisor
// tool loop for chat turns) and the advisor tool preview, chat sessions and personas, the
// chat-side generators, covers and images, and manuscript discovery.
#pragma once

#include "core/command_table.hpp"

namespace voz::ai {

void register_ai_feature_commands(core::CommandTable& table);

}  // namespace voz::ai
