/*
 * Stores advisor conversations in a SQLite database inside the book project, one session row per
 * persona and source document, with its messages in a second table. The load, save and clear
 * commands share a path: normalise the inputs, open the database and bring its schema up to date,
 * change rows in a transaction where needed, then return what a fresh load finds. A load creates a
 * missing row, and if the session is empty and unmarked it takes over the newest older
 * conversation of the same scope. The marker column decides whether that search may happen.
 */
#include "ai/features/chat_sessions.hpp"

#include <sys/stat.h>

#include <cstdio>

#include "ai/transport/settings.hpp"
#include "core/clock.hpp"
#include "core/sqlite.hpp"
#include "project/markdown.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"
#include "records/json.hpp"

namespace voz::ai {

namespace fs = std::filesystem;
using records::AIChatSessionResult;
using records::StoredAIChatMessage;

namespace {

// Run at each open, so every statement has to be repeatable. IF NOT EXISTS leaves an existing
// table as it is, so a column added here also needs an add_ai_chat_column_if_missing call in
// open_ai_chat_database. The message id gives the conversation its order, and the cascade works
// only with foreign keys switched on for the connection.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS ai_chat_sessions (
  session_key TEXT PRIMARY KEY,
  session_id TEXT NOT NULL,
  persona_id TEXT NOT NULL,
  provider TEXT NOT NULL,
  model TEXT NOT NULL,
  persona_config_hash TEXT NOT NULL DEFAULT 'default',
  previous_response_id TEXT,
  source_document_id TEXT,
  source_selection_hash TEXT,
  migrated_legacy_session_key TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS ai_chat_messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  session_key TEXT NOT NULL,
  role TEXT NOT NULL,
  content TEXT NOT NULL,
  provider TEXT,
  model TEXT,
  provenance_id TEXT,
  status TEXT,
  capture_context TEXT,
  evidence_trace TEXT,
  created_at TEXT NOT NULL,
  FOREIGN KEY(session_key) REFERENCES ai_chat_sessions(session_key) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS ai_chat_messages_session_idx ON ai_chat_messages(session_key, id);
)sql";

std::string trim_text(std::string_view s) { return std::string(txt::trim(s)); }

bool blank(const std::optional<std::string>& s) { return !s || txt::trim(*s).empty(); }

// A stored or sent text that counts only when it is not blank; kept untrimmed.
std::optional<std::string> non_blank(const std::optional<std::string>& s) {
  if (blank(s)) return std::nullopt;
  return s;
}

// Keeps SQL NULL apart from an empty string, which getString alone would not do.
std::optional<std::string> column_text(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return c.getString();
}

// The one-argument bind sets the parameter to NULL.
void bind_optional(SQLite::Statement& st, int index, const std::optional<std::string>& value) {
  if (value)
    st.bind(index, *value);
  else
    st.bind(index);
}

// Text that does not parse, and a JSON null, both read as absent, so one bad cell does not stop
// the whole conversation from loading.
std::optional<json::Value> stored_json(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  auto parsed = json::parse(c.getString());
  if (!parsed.ok() || parsed.value().is_null()) return std::nullopt;
  return std::move(parsed).value();
}

// Counterpart of stored_json: a JSON null is stored as SQL NULL, so both forms of "nothing" come
// back the same.
std::optional<std::string> json_text(const std::optional<json::Value>& v) {
  if (!v || v->is_null()) return std::nullopt;
  return json::to_compact(*v);
}

// The result becomes part of stored session keys. If the hash changed, sessions tied to a document
// would no longer be found under their key.
std::string fnv1a_hex(std::string_view text) { return project::content_hash(text); }

struct SessionRow {
  std::string session_id;
  std::optional<std::string> previous_response_id;
  std::optional<std::string> source_document_id;
  std::optional<std::string> source_selection_hash;
  std::string created_at;
  std::string updated_at;
  // Holds migrated_legacy_session_key: the key of the conversation copied in, or the marker
  // written by a clear. While it is blank, an empty session may still be filled from an older one.
  std::optional<std::string> marker;
};

// A missing row is a success with an empty optional, so callers can tell "not there yet" from a
// database error.
Result<std::optional<SessionRow>> read_session_row(SQLite::Database& db, const std::string& key) {
  return core::sqlite_try([&]() -> Result<std::optional<SessionRow>> {
    SQLite::Statement st(db,
                         "SELECT session_id, previous_response_id, source_document_id, source_selection_hash, "
                         "created_at, updated_at, migrated_legacy_session_key FROM ai_chat_sessions "
                         "WHERE session_key = ?1");
    st.bind(1, key);
    if (!st.executeStep()) return std::optional<SessionRow>{};
    // The column numbers follow the SELECT list above; reorder both together.
    return std::optional<SessionRow>(SessionRow{st.getColumn(0).getString(), column_text(st.getColumn(1)),
                                                column_text(st.getColumn(2)), column_text(st.getColumn(3)),
                                                st.getColumn(4).getString(), st.getColumn(5).getString(),
                                                column_text(st.getColumn(6))});
  });
}

struct LegacySession {
  std::string session_key;
  std::optional<std::string> previous_response_id;
  std::optional<std::string> source_selection_hash;
  std::string updated_at;
};

// The newest other session of the persona and scope that has messages.
Result<std::optional<LegacySession>> find_legacy_session(SQLite::Database& db, std::string_view persona_id,
                                                         const std::string& key,
                                                         const std::optional<std::string>& document) {
  return core::sqlite_try([&]() -> Result<std::optional<LegacySession>> {
    // A null document matches rows whose document is NULL or blank, so a conversation tied to a
    // document is never taken for the general one. The session's own key is excluded, and so are
    // sessions without messages. The newest is found by comparing updated_at as text, which relies
    // on timestamps that sort in time order.
    SQLite::Statement st(db,
                         "SELECT s.session_key, s.previous_response_id, s.source_selection_hash, s.updated_at "
                         "FROM ai_chat_sessions s "
                         "WHERE s.persona_id = ?1 AND s.session_key <> ?2 "
                         "AND ((?3 IS NULL AND (s.source_document_id IS NULL OR trim(s.source_document_id) = '')) "
                         "OR (?3 IS NOT NULL AND s.source_document_id = ?3)) "
                         "AND EXISTS (SELECT 1 FROM ai_chat_messages m WHERE m.session_key = s.session_key) "
                         "ORDER BY s.updated_at DESC LIMIT 1");
    st.bind(1, std::string(persona_id));
    st.bind(2, key);
    bind_optional(st, 3, document);
    if (!st.executeStep()) return std::optional<LegacySession>{};
    return std::optional<LegacySession>(LegacySession{st.getColumn(0).getString(), column_text(st.getColumn(1)),
                                                      column_text(st.getColumn(2)), st.getColumn(3).getString()});
  });
}

// Copies the older conversation into the stable key. The three statements run in one
// transaction, so a failure part-way never leaves the stable session marked as migrated with
// half its messages (or none). The older session is left as it is.
Status copy_legacy_ai_chat_session_to_stable(SQLite::Database& db, const std::string& stable_key,
                                             std::string_view provider, std::string_view model,
                                             std::string_view persona_config_hash, const LegacySession& legacy) {
  return core::in_transaction(db, [&]() -> Status {
    // The stable row keeps its own session_id and created_at, but takes updated_at from the older
    // session, so it shows when the conversation was last changed and not when it was copied.
    // Storing the older key as marker keeps later loads from copying again.
    SQLite::Statement up(db,
                         "UPDATE ai_chat_sessions SET provider = ?2, model = ?3, persona_config_hash = ?4, "
                         "previous_response_id = ?5, source_selection_hash = ?6, "
                         "migrated_legacy_session_key = ?7, updated_at = ?8 WHERE session_key = ?1");
    up.bind(1, stable_key);
    up.bind(2, std::string(provider));
    up.bind(3, std::string(model));
    up.bind(4, std::string(persona_config_hash));
    bind_optional(up, 5, non_blank(legacy.previous_response_id));
    bind_optional(up, 6, non_blank(legacy.source_selection_hash));
    up.bind(7, legacy.session_key);
    up.bind(8, legacy.updated_at);
    up.exec();
    // Makes the copy a replacement, so messages cannot end up doubled under the stable key.
    SQLite::Statement del(db, "DELETE FROM ai_chat_messages WHERE session_key = ?1");
    del.bind(1, stable_key);
    del.exec();
    // Rows are inserted in the old id order and get new rising ids, so a load that sorts by id
    // shows the same sequence.
    SQLite::Statement copy(db,
                           "INSERT INTO ai_chat_messages (session_key, role, content, provider, model, "
                           "provenance_id, status, capture_context, evidence_trace, created_at) "
                           "SELECT ?1, role, content, provider, model, provenance_id, status, capture_context, "
                           "evidence_trace, created_at FROM ai_chat_messages WHERE session_key = ?2 ORDER BY id ASC");
    copy.bind(1, stable_key);
    copy.bind(2, legacy.session_key);
    copy.exec();
    return ok_status();
  });
}

// The six values every session command works with.
struct SessionInputs {
  fs::path book_root;
  std::string persona_id;
  std::string provider;
  std::string model;
  std::string persona_config_hash;
  std::optional<std::string> source_document_id;
};

// Load, save and clear all take their values from here, so the same request leads to the same
// session key in each of them.
Result<SessionInputs> session_inputs(std::string_view project_path, std::string_view persona_id,
                                     std::string_view provider, std::string_view model,
                                     const std::optional<std::string>& persona_config_hash,
                                     const std::optional<std::string>& source_document_id) {
  // A blank path would otherwise mean the working folder of the process.
  if (txt::trim(project_path).empty()) return err("Choose a book project folder first.");
  VOZ_TRY(root, project::normalize_book_project_path(project_path));
  SessionInputs in;
  in.book_root = std::move(root);
  in.persona_id = normalize_chat_persona_id(persona_id);
  // Anything other than "ollama" after trimming counts as "openai", including an empty value or
  // different capitals. The model is then normalised by the rules of the provider chosen here, so
  // this line must come first.
  in.provider = trim_text(provider) == "ollama" ? "ollama" : "openai";
  in.model = in.provider == "ollama" ? normalize_ollama_model(model) : normalize_openai_model(model);
  // "default" is also the column default and the value new_ai_chat_session_id leaves out of the
  // id.
  in.persona_config_hash = blank(persona_config_hash) ? "default" : trim_text(*persona_config_hash);
  in.source_document_id = normalize_source_document_id(source_document_id);
  return in;
}

Result<AIChatSessionResult> load_with(SQLite::Database& db, const SessionInputs& in) {
  return load_or_create_ai_chat_session(db, in.persona_id, in.provider, in.model, in.persona_config_hash,
                                        in.source_document_id);
}

}  // namespace

// Can be repeated: it does nothing when the column is already there. Table and column names cannot
// be bound as parameters, so they are joined into the SQL text; the table is checked against the
// two known names, and the column and definition should be fixed text from the caller.
Status add_ai_chat_column_if_missing(SQLite::Database& db, std::string_view table, std::string_view column,
                                     std::string_view definition) {
  if (table != "ai_chat_sessions" && table != "ai_chat_messages") return err("Unsupported AI chat table.");
  return core::sqlite_try([&] {
    SQLite::Statement info(db, "PRAGMA table_info(" + std::string(table) + ")");
    while (info.executeStep())
      if (info.getColumn(1).getString() == column) return;
    db.exec("ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column) + " " + std::string(definition));
  });
}

// Each session command opens its own connection here. The order matters: the folder must exist
// before SQLite can create the file, and the tables must exist before their columns can be
// checked.
Result<SQLite::Database> open_ai_chat_database(const fs::path& book_root) {
  VOZ_CHECK(project::ensure_vozododer_metadata_dir(book_root));
  VOZ_TRY(path, project::project_file_path(book_root, kAIChatDatabasePath, "AI chat database path"));
  VOZ_CHECK(project::create_dir_all(path.parent_path()));
  struct stat st {};
  // A missing file passes, because it is created below. Something else at that path, such as a
  // folder, gives a clear message in place of an SQLite error.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return err("AI chat database is not a regular file: " + project::path_text(path));
  // Foreign keys are needed for clearing, which deletes just the session row and leaves the
  // messages to the cascade. A locked database is waited on for up to five seconds.
  VOZ_TRY(db,
          core::open_sqlite(path, core::SqliteOptions{.create = true, .busy_timeout_ms = 5000, .foreign_keys = true}));
  VOZ_CHECK(core::sqlite_try([&] { db.exec(kSchema); }));
  // NOT NULL is possible on a table that already has rows only because the definition brings a
  // default value for them.
  VOZ_CHECK(
      add_ai_chat_column_if_missing(db, "ai_chat_sessions", "persona_config_hash", "TEXT NOT NULL DEFAULT 'default'"));
  VOZ_CHECK(add_ai_chat_column_if_missing(db, "ai_chat_sessions", "migrated_legacy_session_key", "TEXT"));
  VOZ_CHECK(add_ai_chat_column_if_missing(db, "ai_chat_messages", "capture_context", "TEXT"));
  VOZ_CHECK(add_ai_chat_column_if_missing(db, "ai_chat_messages", "evidence_trace", "TEXT"));
  return db;
}

// Blank becomes null, and backslashes become slashes, so both spellings of a path lead to one
// session: " notes\a.md " gives "notes/a.md".
std::optional<std::string> normalize_source_document_id(const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  std::string t = trim_text(*id);
  if (t.empty()) return std::nullopt;
  for (char& c : t)
    if (c == '\\') c = '/';
  return t;
}

// Persona "p" gives "p:advisor-thread", and with a document ":doc-" and its hash follow. Provider,
// model and persona configuration are left out on purpose of the lookup, so changing them
// continues the same conversation. Slashes are not unified here, so pass an id that has been
// through normalize_source_document_id.
std::string ai_chat_session_key(std::string_view persona_id, const std::optional<std::string>& source_document_id) {
  std::string key = trim_text(persona_id) + ":advisor-thread";
  if (source_document_id) {
    const std::string doc = trim_text(*source_document_id);
    if (!doc.empty()) key += ":doc-" + fnv1a_hex(doc);
  }
  return key;
}

// Unlike the key, the id holds the current milliseconds, so a cleared conversation gets a new id
// under the same key. A configuration hash other than "default" is placed between the persona and
// the document part.
std::string new_ai_chat_session_id(std::string_view persona_id, std::string_view persona_config_hash,
                                   const std::optional<std::string>& source_document_id) {
  std::string doc_part;
  if (source_document_id) {
    const std::string doc = trim_text(*source_document_id);
    if (!doc.empty()) doc_part = "-doc-" + fnv1a_hex(doc);
  }
  const std::string millis = std::to_string(core::unix_millis());
  if (persona_config_hash == "default") return "chat-" + std::string(persona_id) + doc_part + "-" + millis;
  return "chat-" + std::string(persona_id) + "-" + std::string(persona_config_hash) + doc_part + "-" + millis;
}

// Sorting by id and not by created_at matters, because one save gives all its messages the same
// time.
Result<std::vector<StoredAIChatMessage>> load_ai_chat_messages(SQLite::Database& db, std::string_view session_key) {
  return core::sqlite_try([&]() -> Result<std::vector<StoredAIChatMessage>> {
    SQLite::Statement st(db,
                         "SELECT role, content, provider, model, provenance_id, status, capture_context, "
                         "evidence_trace FROM ai_chat_messages WHERE session_key = ?1 ORDER BY id ASC");
    st.bind(1, std::string(session_key));
    std::vector<StoredAIChatMessage> out;
    while (st.executeStep()) {
      out.push_back(StoredAIChatMessage{st.getColumn(0).getString(), st.getColumn(1).getString(),
                                        column_text(st.getColumn(2)), column_text(st.getColumn(3)),
                                        column_text(st.getColumn(4)), column_text(st.getColumn(5)),
                                        stored_json(st.getColumn(6)), stored_json(st.getColumn(7))});
    }
    return out;
  });
}

// The result reports the provider, model and configuration that were asked for, not those in the
// row; a plain load of an existing session does not write them back either. Loading can still
// write, by creating the row or copying an older conversation.
Result<AIChatSessionResult> load_or_create_ai_chat_session(SQLite::Database& db, std::string_view persona_id,
                                                           std::string_view provider, std::string_view model,
                                                           std::string_view persona_config_hash,
                                                           const std::optional<std::string>& source_document_id) {
  const std::optional<std::string> document = normalize_source_document_id(source_document_id);
  const std::string key = ai_chat_session_key(persona_id, document);
  // At most two rounds: the second one finds what the legacy copy of the first one stored.
  for (int round = 0; round < 2; ++round) {
    VOZ_TRY(found, read_session_row(db, key));
    SessionRow row;
    if (found) {
      row = std::move(*found);
    } else {
      const std::string now = core::created_at_iso_like();
      row.session_id = new_ai_chat_session_id(persona_id, persona_config_hash, document);
      row.source_document_id = document;
      row.created_at = now;
      row.updated_at = now;
      // The marker column is not listed and so stays NULL, which lets this same round look for an
      // older conversation.
      VOZ_CHECK(core::sqlite_try([&] {
        SQLite::Statement ins(db,
                              "INSERT INTO ai_chat_sessions (session_key, session_id, persona_id, provider, model, "
                              "persona_config_hash, previous_response_id, source_document_id, created_at, "
                              "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7, ?8, ?9)");
        ins.bind(1, key);
        ins.bind(2, row.session_id);
        ins.bind(3, std::string(persona_id));
        ins.bind(4, std::string(provider));
        ins.bind(5, std::string(model));
        ins.bind(6, std::string(persona_config_hash));
        bind_optional(ins, 7, document);
        ins.bind(8, now);
        ins.bind(9, now);
        ins.exec();
      }));
    }
    VOZ_TRY(messages, load_ai_chat_messages(db, key));
    AIChatSessionResult result{row.session_id,
                               std::string(persona_id),
                               std::string(provider),
                               std::string(model),
                               std::string(persona_config_hash),
                               non_blank(row.previous_response_id),
                               non_blank(row.source_document_id),
                               non_blank(row.source_selection_hash),
                               std::move(messages),
                               row.created_at,
                               row.updated_at};
    // For a new key with an older conversation of 12 messages, round 0 creates the row, finds no
    // messages and copies them; round 1 reads the 12 and returns. A session with messages or a
    // marker returns in round 0, and the round check ends the search even if the copy brought
    // nothing.
    if (!result.messages.empty() || !blank(row.marker) || round == 1) return result;
    VOZ_TRY(legacy, find_legacy_session(db, persona_id, key, document));
    if (!legacy) return result;
    VOZ_CHECK(copy_legacy_ai_chat_session_to_stable(db, key, provider, model, persona_config_hash, *legacy));
  }
  return err("The AI chat session could not be loaded.");
}

Result<AIChatSessionResult> load_ai_chat_session(const records::AIChatSessionRequest& r) {
  VOZ_TRY(in, session_inputs(r.projectPath, r.personaId, r.provider, r.model, r.personaConfigHash, r.sourceDocumentId));
  VOZ_TRY(db, open_ai_chat_database(in.book_root));
  return load_with(db, in);
}

// The request carries the whole conversation: stored messages that are not in it are gone after
// the save.
Result<AIChatSessionResult> save_ai_chat_session(const records::SaveAIChatSessionRequest& r) {
  VOZ_TRY(in, session_inputs(r.projectPath, r.personaId, r.provider, r.model, r.personaConfigHash, r.sourceDocumentId));
  VOZ_TRY(db, open_ai_chat_database(in.book_root));
  const std::string key = ai_chat_session_key(in.persona_id, in.source_document_id);
  const std::string now = core::created_at_iso_like();
  VOZ_TRY(existing, read_session_row(db, key));
  // An existing session keeps its id and creation time; both are made new only for the first save
  // under this key.
  const std::string session_id =
      existing ? existing->session_id
               : new_ai_chat_session_id(in.persona_id, in.persona_config_hash, in.source_document_id);
  const std::string created_at = existing ? existing->created_at : now;

  VOZ_CHECK(core::in_transaction(db, [&]() -> Status {
    // On conflict, session_id, persona_id and created_at are missing from the SET list and so stay
    // as stored. The marker goes back to NULL; once messages are stored, a load returns before it
    // looks at the marker.
    SQLite::Statement up(db,
                         "INSERT INTO ai_chat_sessions (session_key, session_id, persona_id, provider, model, "
                         "persona_config_hash, previous_response_id, source_document_id, source_selection_hash, "
                         "migrated_legacy_session_key, created_at, updated_at) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, NULL, ?10, ?11) "
                         "ON CONFLICT(session_key) DO UPDATE SET provider = excluded.provider, "
                         "model = excluded.model, persona_config_hash = excluded.persona_config_hash, "
                         "previous_response_id = excluded.previous_response_id, "
                         "source_document_id = excluded.source_document_id, "
                         "source_selection_hash = excluded.source_selection_hash, "
                         "migrated_legacy_session_key = NULL, updated_at = excluded.updated_at");
    up.bind(1, key);
    up.bind(2, session_id);
    up.bind(3, in.persona_id);
    up.bind(4, in.provider);
    up.bind(5, in.model);
    up.bind(6, in.persona_config_hash);
    bind_optional(up, 7, non_blank(r.previousResponseId));
    bind_optional(up, 8, in.source_document_id);
    bind_optional(up, 9, non_blank(r.sourceSelectionHash));
    up.bind(10, created_at);
    up.bind(11, now);
    up.exec();
    // Runs in the same transaction as the inserts, so a failure part-way brings the old messages
    // back.
    SQLite::Statement del(db, "DELETE FROM ai_chat_messages WHERE session_key = ?1");
    del.bind(1, key);
    del.exec();
    SQLite::Statement ins(db,
                          "INSERT INTO ai_chat_messages (session_key, role, content, provider, model, provenance_id, "
                          "status, capture_context, evidence_trace, created_at) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    for (const auto& m : r.messages) {
      const std::string content = trim_text(m.content);
      // Blank messages are dropped, and the others are stored trimmed.
      if (content.empty()) continue;
      const std::string role = trim_text(m.role);
      ins.bind(1, key);
      // Only "assistant" and "system" are kept as they are; any other role, such as "tool" or an
      // empty one, is stored as "user".
      ins.bind(2, role == "assistant" || role == "system" ? role : std::string("user"));
      ins.bind(3, content);
      bind_optional(ins, 4, non_blank(m.provider));
      bind_optional(ins, 5, non_blank(m.model));
      bind_optional(ins, 6, non_blank(m.provenanceId));
      bind_optional(ins, 7, non_blank(m.status));
      bind_optional(ins, 8, json_text(m.captureContext));
      bind_optional(ins, 9, json_text(m.evidenceTrace));
      ins.bind(10, now);
      ins.exec();
      // The statement is used again for the next message. It must be reset before new values can
      // be bound, and clearing the bindings keeps values of this message from carrying over.
      ins.reset();
      ins.clearBindings();
    }
    return ok_status();
  }));
  // Reads the session back, so the caller gets the trimmed and filtered messages as stored, not
  // its own request.
  return load_with(db, in);
}

// Leaves an empty session under the same key with a new id. Other sessions, including older ones
// of the same persona, are not touched.
Result<AIChatSessionResult> clear_ai_chat_session(const records::AIChatSessionRequest& r) {
  VOZ_TRY(in, session_inputs(r.projectPath, r.personaId, r.provider, r.model, r.personaConfigHash, r.sourceDocumentId));
  VOZ_TRY(db, open_ai_chat_database(in.book_root));
  const std::string key = ai_chat_session_key(in.persona_id, in.source_document_id);
  const std::string now = core::created_at_iso_like();
  const std::string session_id = new_ai_chat_session_id(in.persona_id, in.persona_config_hash, in.source_document_id);
  // Delete and re-insert together: a failure in between never leaves the key without its
  // row, which the next load would fill again from an older conversation.
  VOZ_CHECK(core::in_transaction(db, [&]() -> Status {
    // The messages go with the row through ON DELETE CASCADE.
    SQLite::Statement del(db, "DELETE FROM ai_chat_sessions WHERE session_key = ?1");
    del.bind(1, key);
    del.exec();
    // previous_response_id is NULL, so the next turn does not continue from a response of the
    // cleared conversation.
    SQLite::Statement ins(db,
                          "INSERT INTO ai_chat_sessions (session_key, session_id, persona_id, provider, model, "
                          "persona_config_hash, previous_response_id, source_document_id, source_selection_hash, "
                          "migrated_legacy_session_key, created_at, updated_at) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7, NULL, ?8, ?9, ?10)");
    ins.bind(1, key);
    ins.bind(2, session_id);
    ins.bind(3, in.persona_id);
    ins.bind(4, in.provider);
    ins.bind(5, in.model);
    ins.bind(6, in.persona_config_hash);
    bind_optional(ins, 7, in.source_document_id);
    // Must not be blank: a blank marker would let the load below bring an older conversation
    // straight back into the session just cleared.
    ins.bind(8, std::string(kClearedSessionMarker));
    ins.bind(9, now);
    ins.bind(10, now);
    ins.exec();
    return ok_status();
  }));
  return load_with(db, in);
}

}  // namespace voz::ai
