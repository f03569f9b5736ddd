// The book preview and its PDF: the Typst source of the book, the PDF made from it, its export
// and reading a PDF file back.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace voz::output
