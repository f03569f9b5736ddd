// The editor's last position in each document, one row per document path.
#pragma once

#include <optional>

#include "records/requests/notes.hpp"
#include "records/result.hpp"
#include "records/results/notes.hpp"

namespace voz::notes {

Result<records::DocumentPosition> save_document_position(const records::SaveDocumentPositionRequest& request);
Result<std::optional<records::DocumentPosition>> get_document_position(
    const records::GetDocumentPositionRequest& request);

}  // namespace voz::notes
