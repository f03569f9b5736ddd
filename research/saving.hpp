// Saving and archiving research items and writing their bibliographic record.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <string_view>

#include "records/requests/research.hpp"
#include "records/result.hpp"
#include "records/results/research.hpp"
#include "research/statements.hpp"

namespace voz::research {

// Creates an item (no id, or a blank one) or replaces the editable fields of the stored one;
// the item and its bibliographic record are written in one transaction.
Result<records::ResearchItemDetail> save_research_item(const records::SaveResearchItemRequest& request);
// Sets the status to "archived".
Result<records::ResearchItemDetail> archive_research_item(const records::ArchiveResearchItemRequest& request);

// Writes the item's one bibliographic record, creating it or replacing every field of it.
// The caller owns the connection and the transaction.
Status upsert_source_metadata(SQLite::Database& db, std::string_view item_id,
                              const records::ResearchSourceMetadataInput& input);
// The same with the statements kept in `statements`.
Status upsert_source_metadata(StatementCache& statements, std::string_view item_id,
                              const records::ResearchSourceMetadataInput& input);

}  // namespace voz::research
