#pragma once
#include "core/command_table.hpp"

namespace voz::output {
// Book archives (export, preview of an import, import) and the book's snapshot history.
void register_output_commands(core::CommandTable& table);
}  // namespace voz::output
