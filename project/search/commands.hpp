#pragma once
#include "core/command_table.hpp"

namespace voz::project {
// Full-text search of the book.
void register_search_commands(core::CommandTable& table);
}  // namespace voz::project
