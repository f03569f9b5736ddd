#pragma once
#include "core/command_table.hpp"

namespace voz::output {
// The book preview, its PDF, the PDF export and reading a PDF file.
void register_book_preview_commands(core::CommandTable& table);
}  // namespace voz::output
