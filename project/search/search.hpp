// Full-text search over the chapters that count for the book, in reading order.
#pragma once

#include "project/files.hpp"
#include "records/requests/manuscript.hpp"
#include "records/result.hpp"
#include "records/results/manuscript.hpp"

namespace voz::project {

// Command search_project_documents: every occurrence of the query, in any letter case, with
// a snippet of up to fifty words on either side; offsets in UTF-16 code units.
Result<records::SearchProjectDocumentsResult> search_project_documents(
    const records::SearchProjectDocumentsRequest& request);

// The file is an included chapter of the book's manuscript.
bool searchable_manuscript_search_file(const MarkdownFile& file);
// Order index (absent last), then natural path order; negative when a comes first.
int compare_searchable_manuscript_files(const MarkdownFile& a, const MarkdownFile& b);

}  // namespace voz::project
