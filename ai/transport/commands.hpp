#pragma once
#include "ai/transport/openai_api.hpp"
#include "core/command_table.hpp"

namespace voz::ai {
// The AI transport commands. `prices` gives the provider test the author's price list (the
// editor preferences live above this layer).
void register_ai_transport_commands(core::CommandTable& table, PriceSource prices);
}  // namespace voz::ai
