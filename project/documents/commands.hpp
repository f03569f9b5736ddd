#pragma once
#include "core/command_table.hpp"

namespace voz::project {
// Documents and section documents.
void register_document_commands(core::CommandTable& table);
}  // namespace voz::project
