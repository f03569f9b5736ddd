#pragma once
#include "core/command_table.hpp"

namespace voz::codex {
// Codex entries and the numbered items of sidebar sections.
void register_codex_commands(core::CommandTable& table);
}  // namespace voz::codex
