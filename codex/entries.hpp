// Codex entries and sidebar section items: a new typed codex entry, the filtered list of
// entries, and a new numbered item in a sidebar section.
#pragma once

#include <vector>

#include "records/requests/codex.hpp"
#include "records/result.hpp"
#include "records/results/codex.hpp"
#include "records/results/project.hpp"

namespace voz::codex {

Result<records::ProjectTreeEntry> create_codex_entry(const records::CreateCodexEntryRequest& request);
Result<std::vector<records::CodexEntrySummary>> list_codex_entries(const records::ListCodexEntriesRequest& request);
Result<records::ProjectTreeEntry> create_section_item(const records::CreateSectionItemRequest& request);

}  // namespace voz::codex
