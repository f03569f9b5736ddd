#include "output/preview/commands.hpp"

#include "output/layout/settings.hpp"
#include "output/preview/pdf.hpp"

namespace voz::output {

void register_book_preview_commands(core::CommandTable& table) {
  using core::Mode;
  using core::RequestArg;
  core::add_command(table, "get_book_layout_settings", Mode::Sync, get_book_layout_settings,
                    core::TextArg{"projectPath"});
  core::add_command(table, "save_book_layout_settings", Mode::Sync, save_book_layout_settings,
                    RequestArg<records::SaveBookLayoutSettingsRequest>{});
  core::add_command(table, "compile_book_preview", Mode::Sync, compile_book_preview,
                    RequestArg<records::CompileBookPreviewRequest>{});
  // Typst runs take seconds: they run on the blocking pool, never holding the command thread
  core::add_command(table, "generate_book_preview_pdf", Mode::AsyncBlocking, generate_book_preview_pdf,
                    RequestArg<records::GenerateBookPreviewPdfRequest>{});
  core::add_command(table, "export_book_preview_pdf", Mode::AsyncBlocking, export_book_preview_pdf,
                    RequestArg<records::ExportBookPreviewPdfRequest>{});
  core::add_command(table, "read_pdf_file", Mode::AsyncBlocking, read_pdf_file,
                    RequestArg<records::ReadPdfFileRequest>{});
}

}  // namespace voz::output
