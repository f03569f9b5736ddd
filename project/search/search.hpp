// Full-text search over the chapters that count for the book, in reading order.
#pragma once

#include "project/book_files.hpp"
#include "records/requests/manuscript.hpp"
#include "records/result.hpp"
#include "records/results/manuscript.hpp"

namespace voz::project {

// Command search_project_documents: every occurrence of the query, in any letter case, with
// a snippet of up to fifty words on either side; offsets in UTF-16 code units.
Result<records::SearchProjectDocumentsResult> search_project_documents(
    const records::SearchProjectDocumentsRequest& request);

}  // namespace voz::project
