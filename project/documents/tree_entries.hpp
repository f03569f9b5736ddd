// Opening a row of a section tree, and the overview document of a section.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "records/result.hpp"
#include "records/results/project.hpp"

namespace voz::project {

// A Markdown row is read as a document; an export PDF gets a record without text.
Result<records::MarkdownDocument> read_tree_entry(std::string_view project_path, std::string_view relative_path);
// The first existing overview candidate of the section, or none.
Result<std::optional<records::MarkdownDocument>> find_section_document(std::string_view project_path,
                                                                       std::string_view section);
// The candidate files of a section, in the order they are tried.
std::vector<std::string_view> section_document_candidates(std::string_view section);

}  // namespace voz::project
