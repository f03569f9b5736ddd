// Importing citation files as source items, finding a source by citation key, and bringing an
// existing research database up to date.
#pragma once

#include <filesystem>
#include <optional>

#include "records/requests/research.hpp"
#include "records/result.hpp"
#include "records/results/research.hpp"

namespace voz::research {

// Reads a .bib, .ris or .json (CSL) file and creates one source item per record that the
// library does not hold yet (by citation key, DOI, ISBN, or title with date). Each record's
// item and bibliographic record are written in one transaction.
Result<records::ImportResearchSourcesResult> import_research_sources(
    const records::ImportResearchSourcesRequest& request);

// The item whose bibliographic record carries the key (leading "@" ignored), or none.
Result<std::optional<records::ResearchItemDetail>> resolve_research_citation(
    const records::ResolveResearchCitationRequest& request);

// Opens (and so upgrades) the project's research database when it exists; creates nothing.
Status normalize_research_metadata_for_project(const std::filesystem::path& project_root);

// The comparison form of a title in the duplicate test: its letters and digits in lower case.
std::string title_key(std::string_view title);

}  // namespace voz::research
