// Listing and reading research items.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/requests/research.hpp"
#include "records/result.hpp"
#include "records/results/research.hpp"
#include "research/statements.hpp"

namespace voz::research {

// Commands.
Result<std::vector<records::ResearchItemSummary>> list_research_items(const records::ListResearchItemsRequest& request);
Result<records::ResearchItemDetail> get_research_item(const records::GetResearchItemRequest& request);

// The filtered list, newest save first (the request's project path is not used here).
Result<std::vector<records::ResearchItemSummary>> list_research_items_for_request(
    SQLite::Database& db, const records::ListResearchItemsRequest& request);
// One item as listed; "Query returned no rows" when there is none.
Result<records::ResearchItemSummary> research_item_summary(SQLite::Database& db, std::string_view id);
Result<records::ResearchItemSummary> research_item_summary(StatementCache& statements, std::string_view id);
// The item whose bibliographic record carries exactly this key, or none.
Result<std::optional<std::string>> item_id_for_citation_key(SQLite::Database& db, const std::string& key);
// One item with its source metadata, attachments, links and notes.
Result<records::ResearchItemDetail> research_item_detail(SQLite::Database& db, std::string_view id);

}  // namespace voz::research
