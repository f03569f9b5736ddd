// Reading and saving documents.
#pragma once

#include <string_view>

#include "records/requests/project.hpp"
#include "records/result.hpp"
#include "records/results/project.hpp"

namespace voz::project {

// Both answer through a Result, so the caller checks for an error before using the document, in
// reading as in saving.
Result<records::MarkdownDocument> read_markdown_document(std::string_view project_path, std::string_view relative_path);
Result<records::MarkdownDocument> save_markdown_document(const records::SaveMarkdownDocumentRequest& request);

}  // namespace voz::project
