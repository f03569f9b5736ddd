// The advisor chat sessions of a book: one SQLite database (.vozododer/ai-chat.sqlite) holding
// one conversation per persona and scope (a document, or the whole book), the one-time copy of
// an older session into the current key, and the three commands that load, save and clear a
// conversation.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/requests/ai_chat.hpp"
#include "records/result.hpp"
#include "records/results/ai_chat.hpp"

namespace voz::ai {

inline constexpr std::string_view kAIChatDatabasePath = ".vozododer/ai-chat.sqlite";
inline constexpr std::string_view kClearedSessionMarker = "__cleared__";

// Opens (creating when missing) the chat database of the book folder with its schema and the
// columns later versions brought. One connection per command.
Result<SQLite::Database> open_ai_chat_database(const std::filesystem::path& book_root);
// Adds a column older databases lack; only the two chat tables are accepted.
Status add_ai_chat_column_if_missing(SQLite::Database& db, std::string_view table, std::string_view column,
                                     std::string_view definition);

// Trimmed, backslashes turned into "/"; none for a blank id (book scope).
std::optional<std::string> normalize_source_document_id(const std::optional<std::string>& id);
// "<persona>:advisor-thread", plus ":doc-<fnv1a-64 of the document id>" for a document scope.
std::string ai_chat_session_key(std::string_view persona_id, const std::optional<std::string>& source_document_id);
std::string new_ai_chat_session_id(std::string_view persona_id, std::string_view persona_config_hash,
                                   const std::optional<std::string>& source_document_id);

// Finds the conversation of the key, creating an empty one (filled once from an older session
// of the same persona and scope when there is one).
Result<records::AIChatSessionResult> load_or_create_ai_chat_session(
    SQLite::Database& db, std::string_view persona_id, std::string_view provider, std::string_view model,
    std::string_view persona_config_hash, const std::optional<std::string>& source_document_id);
Result<std::vector<records::StoredAIChatMessage>> load_ai_chat_messages(SQLite::Database& db,
                                                                        std::string_view session_key);

Result<records::AIChatSessionResult> load_ai_chat_session(const records::AIChatSessionRequest& request);
Result<records::AIChatSessionResult> save_ai_chat_session(const records::SaveAIChatSessionRequest& request);
Result<records::AIChatSessionResult> clear_ai_chat_session(const records::AIChatSessionRequest& request);

}  // namespace voz::ai
