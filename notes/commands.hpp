#pragma once
#include "core/command_table.hpp"

namespace voz::notes {
// Notes, planning documents, captured notes, source links and the annotation database.
void register_notes_commands(core::CommandTable& table);
}  // namespace voz::notes
