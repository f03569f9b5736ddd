// The words the research tables hold, the rules that turn what the interface sends into
// stored values, and the compact item form the advisor tools hand to the model.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.hpp"
#include "records/result.hpp"
#include "records/results/research.hpp"

namespace voz::research {

// One closed list of words with the message that refuses any other.
struct Vocabulary {
  std::vector<std::string_view> values;
  std::string_view refusal;
};
extern const Vocabulary kItemKinds;
extern const Vocabulary kStatuses;
extern const Vocabulary kSourceTypes;
extern const Vocabulary kLinkTargetTypes;
extern const Vocabulary kRelationshipTypes;
extern const Vocabulary kNoteTypes;

// Trimmed, every "-" turned into "_"; then it must be one of the list's words (exact case).
Result<std::string> checked_word(std::string_view text, const Vocabulary& vocabulary);

// "series" or "global" when the trimmed text is exactly that word; "book" for anything else.
std::string normalize_scope_type(std::string_view text);
// A book or series scope needs a scope id that is not blank.
Status validate_scope(std::string_view scope_type, const std::optional<std::string>& scope_id);
// Trimmed, every "-" turned into "_" (item kinds, statuses, type filters).
std::string normalize_kind(std::string_view text);
// The trimmed text, or none when absent or blank.
std::optional<std::string> optional_trimmed(const std::optional<std::string>& text);
// The comparison form of a DOI or ISBN: trimmed, ASCII lower case, spaces and hyphens removed.
std::string normalize_identifier_str(std::string_view text);
// White-space runs made single spaces; at most 360 characters, then "...". None when empty.
std::optional<std::string> compact_excerpt(std::string_view text);
// Every leading "@" removed.
std::string_view strip_leading_at(std::string_view key);
bool is_blank(std::string_view text);

// Tags, authors and editors: trimmed, blanks dropped, later entries equal to an earlier one
// ignoring ASCII case dropped.
std::vector<std::string> clean_list(const std::optional<std::vector<std::string>>& list);
// A list of texts as a compact JSON array.
std::string json_text_list(const std::vector<std::string>& list);
// A stored JSON array of strings; an empty list for NULL or anything else.
std::vector<std::string> parse_text_list(const std::optional<std::string>& json_text);

// The collection an item is saved into, checked against the database.
Result<std::optional<std::string>> normalized_collection_id(const std::optional<std::string>& collection_id,
                                                            std::string_view item_id, std::string_view item_kind,
                                                            SQLite::Database& db);

// The item form of the advisor tools (keys in byte order once written).
json::Value compact_research_item(const records::ResearchItemSummary& item);
json::Value compact_research_items(const std::vector<records::ResearchItemSummary>& items);

}  // namespace voz::research
