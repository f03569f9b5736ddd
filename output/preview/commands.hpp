// The book layout, preview and PDF commands.
#pragma once

#include <string>
#include <string_view>

#include "core/command_table.hpp"
#include "records/requests/book_preview.hpp"
#include "records/result.hpp"
#include "records/results/book_preview.hpp"

namespace voz::output {

Result<records::CompileBookPreviewResult> compile_book_preview(const records::CompileBookPreviewRequest& request);
Result<records::GenerateBookPreviewPdfResult> generate_book_preview_pdf(
    const records::GenerateBookPreviewPdfRequest& request);
Result<records::ExportBookPreviewPdfResult> export_book_preview_pdf(
    const records::ExportBookPreviewPdfRequest& request);
Result<std::string> read_pdf_file(const records::ReadPdfFileRequest& request);

void register_book_preview_commands(core::CommandTable& table);

}  // namespace voz::output
