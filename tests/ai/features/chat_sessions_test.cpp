// Advisor chat sessions through the command table on a real SQLite file.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ai/features/chat_sessions.hpp"
#include "records/json.hpp"
#include "tests/ai/features/plain_book.hpp"
#include "tests/support/call.hpp"

namespace {

namespace fs = std::filesystem;
using voz::testing::call;
using voz::testing::CallResult;
using voz::testing::TempHome;
namespace json = voz::json;

// Exercises the load, save and clear commands for advisor chats, together with the helpers that
// build their keys and ids. `request` fills in usual values, `run` sends them and `ok` also
// expects success. The commands share nothing but the book's ai-chat.sqlite, so what one call
// stores is what the next one reads. `db` opens the same file directly, which lets a test plant
// older rows, damage a column or add a trigger that makes a write fail.
struct ChatBook : voz::aitest::PlainBook {
  // The given fields are written over the defaults, so a test names only what it is about, and an
  // override such as a blank projectPath replaces the usual value.
  json::Value request(json::Value fields) const {
    json::Value r = {
        {"projectPath", book.string()}, {"personaId", "writing-coach"}, {"provider", "openai"}, {"model", "gpt-5.5"}};
    for (auto& [k, v] : fields.items()) r[k] = v;
    return r;
  }
  CallResult run(const std::string& command, const json::Value& fields) const {
    return call(command, json::to_compact(json::Value{{"request", request(fields)}}));
  }
  json::Value ok(const std::string& command, const json::Value& fields = json::Value::object()) const {
    CallResult r = run(command, fields);
    EXPECT_TRUE(r.ok) << command << ": " << r.payload;
    return r.ok ? r.value() : json::Value();
  }
  // Opened without OPEN_CREATE, so it throws unless a command or the test has already made the
  // file. Used as a temporary, as in b.db().exec(...), the connection closes at the end of the
  // statement and is not left open during the next command.
  SQLite::Database db() const {
    return SQLite::Database((book / ".vozododer/ai-chat.sqlite").string(), SQLite::OPEN_READWRITE);
  }
};

json::Value msg(const std::string& role, const std::string& content) { return {{"role", role}, {"content", content}}; }

TEST(AIChatSessions, KeysAndIds) {
  using voz::ai::ai_chat_session_key;
  using voz::ai::new_ai_chat_session_id;
  // Without a document the key names the persona's book-wide thread; a blank document id counts as
  // none. With one, the key carries a hash of the id instead of the path itself.
  EXPECT_EQ(ai_chat_session_key("writing-coach", std::nullopt), "writing-coach:advisor-thread");
  EXPECT_EQ(ai_chat_session_key("writing-coach", "  \t"), "writing-coach:advisor-thread");
  // FNV-1a 64 of "a": af63dc4c8601ec8c
  EXPECT_EQ(ai_chat_session_key("writing-coach", "a"), "writing-coach:advisor-thread:doc-af63dc4c8601ec8c");
  EXPECT_EQ(voz::ai::normalize_source_document_id(std::string(" manuscript\\act-1\\chapter-1.md ")),
            "manuscript/act-1/chapter-1.md");
  // The configuration hash "default" is left out of the session id, any other is part of it. The
  // id goes on after the tested prefix, so only its start is compared.
  const std::string plain = new_ai_chat_session_id("writing-coach", "default", std::nullopt);
  EXPECT_EQ(plain.rfind("chat-writing-coach-", 0), 0u) << plain;
  EXPECT_EQ(plain.find("default"), std::string::npos);
  const std::string hashed = new_ai_chat_session_id("writing-coach", "manuscript-intelligence-v1", std::string("a"));
  EXPECT_EQ(hashed.rfind("chat-writing-coach-manuscript-intelligence-v1-doc-af63dc4c8601ec8c-", 0), 0u) << hashed;
}

TEST(AIChatSessions, LoadCreatesAnEmptySessionWithNormalisedInputs) {
  ChatBook b;
  struct Case {
    json::Value fields;
    std::string persona, provider, model, hash;
  };
  // Texts are trimmed but then matched in exact case. "Writing-Coach" is no known persona and
  // falls back to developmental-editor, and "Ollama" falls back to openai, whose default then
  // replaces the empty model. " ollama " is recognised and gets llama3.2. The model gpt-5.1 is not
  // kept either: the answer names gpt-5.5.
  const Case cases[] = {
      {{{"personaId", " writing-coach "}}, "writing-coach", "openai", "gpt-5.5", "default"},
      {{{"personaId", "Writing-Coach"}}, "developmental-editor", "openai", "gpt-5.5", "default"},
      {{{"provider", "Ollama"}, {"model", ""}}, "writing-coach", "openai", "gpt-5.5", "default"},
      {{{"provider", " ollama "}, {"model", "  "}}, "writing-coach", "ollama", "llama3.2", "default"},
      {{{"model", "gpt-5.1"}, {"personaConfigHash", "   "}}, "writing-coach", "openai", "gpt-5.5", "default"},
      {{{"personaConfigHash", " 0123abcd "}}, "writing-coach", "openai", "gpt-5.5", "0123abcd"},
  };
  // The cases share one book and most use the same persona, so an answer must follow its own
  // request and not the values an earlier case left behind.
  for (const auto& c : cases) {
    json::Value r = b.ok("load_ai_chat_session", c.fields);
    EXPECT_EQ(r["personaId"], c.persona) << c.fields;
    EXPECT_EQ(r["provider"], c.provider) << c.fields;
    EXPECT_EQ(r["model"], c.model) << c.fields;
    EXPECT_EQ(r["personaConfigHash"], c.hash) << c.fields;
    EXPECT_EQ(r["messages"], json::Value::array());
    EXPECT_TRUE(r["previousResponseId"].is_null());
  }
  // the eleven keys in declaration order
  const CallResult fresh = b.run("load_ai_chat_session", json::Value::object());
  std::size_t at = 0;
  for (const char* key : {"sessionId", "personaId", "provider", "model", "personaConfigHash", "previousResponseId",
                          "sourceDocumentId", "sourceSelectionHash", "messages", "createdAt", "updatedAt"}) {
    // Each search starts where the previous key was found, so a key that comes too early in the
    // payload is not found. The assertion stops the test before npos could become the next start.
    const std::size_t next = fresh.payload.find(std::string("\"") + key + "\":", at);
    ASSERT_NE(next, std::string::npos) << key << " in " << fresh.payload;
    at = next;
  }
}

TEST(AIChatSessions, SaveStoresTheConversationAndReadsItBack) {
  ChatBook b;
  const json::Value first = b.ok("load_ai_chat_session");
  // Five messages go in and four come out. The one with blank content is dropped; " system " is
  // trimmed to a known role; "Assistant" and "narrator" are not known in exact case and become
  // "user".
  json::Value messages = json::Value::array({
      msg("assistant", "  An answer.  "),
      msg(" system ", "Rules."),
      msg("Assistant", "Shouted."),
      msg("narrator", "Other."),
      msg("user", "   "),
  });
  // Only the first message gets the optional fields. The blank model must come back as null, the
  // context as the same nested object and the trace as plain text.
  messages[0]["provider"] = "openai";
  messages[0]["model"] = " ";
  messages[0]["provenanceId"] = "ai_1";
  messages[0]["captureContext"] = {{"kind", "selection"}, {"offsets", {1, 2}}};
  messages[0]["evidenceTrace"] = "plain text trace";
  const json::Value saved = b.ok(
      "save_ai_chat_session", {{"messages", messages}, {"previousResponseId", "  "}, {"sourceSelectionHash", " h1 "}});
  // Saving continues the session that the load created: its id and creation time stay.
  EXPECT_EQ(saved["sessionId"], first["sessionId"]);
  EXPECT_EQ(saved["createdAt"], first["createdAt"]);
  EXPECT_TRUE(saved["previousResponseId"].is_null());
  // Unlike the blank previousResponseId, which becomes null, the selection hash is kept with its
  // spaces.
  EXPECT_EQ(saved["sourceSelectionHash"], " h1 ");
  ASSERT_EQ(saved["messages"].size(), 4u);
  const char* roles[] = {"assistant", "system", "user", "user"};
  const char* contents[] = {"An answer.", "Rules.", "Shouted.", "Other."};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(saved["messages"][i]["role"], roles[i]);
    EXPECT_EQ(saved["messages"][i]["content"], contents[i]);
  }
  EXPECT_EQ(saved["messages"][0]["provider"], "openai");
  EXPECT_TRUE(saved["messages"][0]["model"].is_null());
  EXPECT_EQ(saved["messages"][0]["captureContext"], messages[0]["captureContext"]);
  EXPECT_EQ(saved["messages"][0]["evidenceTrace"], "plain text trace");
  EXPECT_TRUE(saved["messages"][1]["captureContext"].is_null());
  // Compares the whole answer, updatedAt included, so a load must not touch the stored session.
  EXPECT_EQ(b.ok("load_ai_chat_session"), saved);

  // a stored trace that no longer parses reads as none; the rest of the message stays
  b.db().exec("UPDATE ai_chat_messages SET evidence_trace = '{broken' WHERE content = 'An answer.'");
  // The planted text '{broken' is not valid JSON, and a load must still succeed with it in the
  // table.
  const json::Value reread = b.ok("load_ai_chat_session");
  EXPECT_TRUE(reread["messages"][0]["evidenceTrace"].is_null());
  EXPECT_EQ(reread["messages"][0]["content"], "An answer.");
}

TEST(AIChatSessions, ScopesPerPersonaAndDocument) {
  ChatBook b;
  b.ok("save_ai_chat_session", {{"messages", {msg("user", "book scope")}}});
  b.ok("save_ai_chat_session",
       {{"messages", {msg("user", "chapter scope")}}, {"sourceDocumentId", "manuscript\\act-1\\chapter-1.md"}});
  // Saved with backslashes and loaded with spaces around forward slashes: both forms must lead to
  // the same session.
  const json::Value doc = b.ok("load_ai_chat_session", {{"sourceDocumentId", " manuscript/act-1/chapter-1.md "}});
  EXPECT_EQ(doc["messages"][0]["content"], "chapter scope");
  EXPECT_EQ(doc["sourceDocumentId"], "manuscript/act-1/chapter-1.md");
  // A blank document id means the book's own thread, which the save for the chapter must not have
  // overwritten.
  EXPECT_EQ(b.ok("load_ai_chat_session", {{"sourceDocumentId", "  "}})["messages"][0]["content"], "book scope");
  EXPECT_EQ(b.ok("load_ai_chat_session", {{"personaId", "continuity-editor"}})["messages"].size(), 0u);
}

TEST(AIChatSessions, AFreshSessionAnswersWithItsDocument) {
  // the row is created with the document; the answer is read from it like every later one
  struct Case {
    const char* command;
    std::string document;
    std::string stored;
  } cases[] = {{"load_ai_chat_session", "manuscript/act-1/chapter-1.md", "manuscript/act-1/chapter-1.md"},
               {"load_ai_chat_session", " manuscript\\act-1\\chapter-1.md ", "manuscript/act-1/chapter-1.md"},
               {"clear_ai_chat_session", "manuscript/prose", "manuscript/prose"}};
  // A new book each time, so the command under test is the one that creates the row. Clearing
  // where nothing was stored also gives a session.
  for (const auto& c : cases) {
    ChatBook b;
    const json::Value fresh = b.ok(c.command, {{"sourceDocumentId", c.document}});
    EXPECT_EQ(fresh["sourceDocumentId"], c.stored) << c.command << " " << c.document;
    // The document is sent again as first written, not in its stored form, and the whole answer
    // must match, session id included.
    EXPECT_EQ(b.ok("load_ai_chat_session", {{"sourceDocumentId", c.document}}), fresh) << c.document;
  }
}

TEST(AIChatSessions, OlderSessionIsCopiedOnceAndClearingStopsIt) {
  ChatBook b;
  // an older conversation of the same persona and book scope under another key
  {
    // The database is created through another persona, because loading writing-coach here would
    // give it a session of its own before the older rows exist.
    SQLite::Database db = [&] {
      b.ok("load_ai_chat_session", {{"personaId", "continuity-editor"}});  // creates the database
      return b.db();
    }();
    // Two rows qualify for the book scope, one with an empty document id and one with NULL. old-b
    // is taken because its updated_at, 2025-03-01, is later than the 2025-01-02 of old-a. old-doc
    // is the newest of all but belongs to a document and must be passed over.
    db.exec(
        "INSERT INTO ai_chat_sessions (session_key, session_id, persona_id, provider, model, previous_response_id, "
        "source_document_id, source_selection_hash, created_at, updated_at) VALUES "
        "('old-a', 'chat-old-a', 'writing-coach', 'openai', 'gpt-4', 'resp-a', '', 'sel-a', "
        "'2025-01-01T00:00:00Z', '2025-01-02T00:00:00Z'),"
        "('old-b', 'chat-old-b', 'writing-coach', 'openai', 'gpt-4', 'resp-b', NULL, NULL, "
        "'2025-01-01T00:00:00Z', '2025-03-01T00:00:00Z'),"
        "('old-doc', 'chat-old-doc', 'writing-coach', 'openai', 'gpt-4', NULL, 'notes/x.md', NULL, "
        "'2025-01-01T00:00:00Z', '2025-06-01T00:00:00Z')");
    db.exec(
        "INSERT INTO ai_chat_messages (session_key, role, content, created_at) VALUES "
        "('old-a', 'user', 'from a', '2025-01-02T00:00:00Z'),"
        "('old-b', 'user', 'first of b', '2025-02-01T00:00:00Z'),"
        "('old-b', 'assistant', 'second of b', '2025-02-02T00:00:00Z'),"
        "('old-doc', 'user', 'document talk', '2025-06-01T00:00:00Z')");
  }
  const json::Value loaded = b.ok("load_ai_chat_session");
  ASSERT_EQ(loaded["messages"].size(), 2u) << loaded;
  EXPECT_EQ(loaded["messages"][0]["content"], "first of b");
  EXPECT_EQ(loaded["messages"][1]["content"], "second of b");
  // The response id and the update time come over from the older session together with its
  // messages.
  EXPECT_EQ(loaded["previousResponseId"], "resp-b");
  EXPECT_EQ(loaded["updatedAt"], "2025-03-01T00:00:00Z");
  // Looks for the copy under the new key and expects the original message time, not the time of
  // copying.
  EXPECT_EQ(b.db()
                .execAndGet("SELECT created_at FROM ai_chat_messages WHERE content = 'first of b' "
                            "AND session_key = 'writing-coach:advisor-thread'")
                .getString(),
            "2025-02-01T00:00:00Z");
  // the older row is left as it was
  EXPECT_EQ(b.db().execAndGet("SELECT count(*) FROM ai_chat_messages WHERE session_key = 'old-b'").getInt(), 2);

  // clearing gives a new empty session that no load refills
  const json::Value cleared = b.ok("clear_ai_chat_session");
  // A new id shows that clearing starts another session and does not merely empty the old one.
  EXPECT_NE(cleared["sessionId"], loaded["sessionId"]);
  EXPECT_EQ(cleared["messages"].size(), 0u);
  EXPECT_TRUE(cleared["previousResponseId"].is_null());
  // The older rows are still in the database, so only the mark left by clearing keeps this load
  // from copying them again.
  EXPECT_EQ(b.ok("load_ai_chat_session")["messages"].size(), 0u);

  // an empty save removes the marker, so the older conversation comes back
  EXPECT_EQ(b.ok("save_ai_chat_session", {{"messages", json::Value::array()}})["messages"].size(), 2u);
}

// The tables made here lack persona_config_hash, migrated_legacy_session_key, capture_context and
// evidence_trace; using the commands must add them without a separate upgrade step.
TEST(AIChatSessions, OlderDatabasesGainTheLateColumns) {
  ChatBook b;
  fs::create_directories(b.book / ".vozododer");
  {
    // OPEN_CREATE is needed because no command has made the file yet. The inner scope closes this
    // connection before the first command opens its own.
    SQLite::Database db((b.book / ".vozododer/ai-chat.sqlite").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(
        "CREATE TABLE ai_chat_sessions (session_key TEXT PRIMARY KEY, session_id TEXT NOT NULL, persona_id TEXT NOT "
        "NULL, provider TEXT NOT NULL, model TEXT NOT NULL, previous_response_id TEXT, source_document_id TEXT, "
        "source_selection_hash TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
        "CREATE TABLE ai_chat_messages (id INTEGER PRIMARY KEY AUTOINCREMENT, session_key TEXT NOT NULL, role TEXT "
        "NOT NULL, content TEXT NOT NULL, provider TEXT, model TEXT, provenance_id TEXT, status TEXT, created_at TEXT "
        "NOT NULL, FOREIGN KEY(session_key) REFERENCES ai_chat_sessions(session_key) ON DELETE CASCADE);");
  }
  b.ok("save_ai_chat_session", {{"messages", {msg("user", "hello")}}});
  // A second command on the upgraded file must see that the columns exist: SQLite refuses to add a
  // column of the same name twice.
  b.ok("load_ai_chat_session");
  // table_info lists columns in table order with the name at index 1. Joining the names with
  // commas lets one search check that the late columns exist and stand in this order.
  auto columns = [&](const char* table) {
    std::string names;
    SQLite::Database db = b.db();
    SQLite::Statement st(db, std::string("PRAGMA table_info(") + table + ")");
    while (st.executeStep()) names += st.getColumn(1).getString() + ",";
    return names;
  };
  EXPECT_NE(columns("ai_chat_sessions").find("persona_config_hash,migrated_legacy_session_key,"), std::string::npos);
  EXPECT_NE(columns("ai_chat_messages").find("capture_context,evidence_trace,"), std::string::npos);
  SQLite::Database db = b.db();
  // SQLite does not let sqlite_master be altered, so this reaches the failure path, which must
  // come back as a Status and not as an exception.
  EXPECT_FALSE(voz::ai::add_ai_chat_column_if_missing(db, "sqlite_master", "x", "TEXT").ok());
}

TEST(AIChatSessions, AFailedSaveKeepsTheEarlierConversation) {
  ChatBook b;
  b.ok("save_ai_chat_session", {{"messages", {msg("user", "kept")}}});
  // a trigger makes the second insert of the next save fail part-way
  b.db().exec(
      "CREATE TRIGGER fail_second BEFORE INSERT ON ai_chat_messages WHEN NEW.content = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
  // "new" goes in before "boom" fails. RAISE(ABORT) undoes only the failing statement, so the save
  // must itself roll back both the first insert and the removal of the earlier messages.
  const CallResult r = b.run("save_ai_chat_session", {{"messages", {msg("user", "new"), msg("user", "boom")}}});
  EXPECT_FALSE(r.ok);
  // The trigger's own text reaches the caller unchanged.
  EXPECT_EQ(r.payload, "disk trouble");
  const json::Value after = b.ok("load_ai_chat_session");
  ASSERT_EQ(after["messages"].size(), 1u);
  EXPECT_EQ(after["messages"][0]["content"], "kept");
}

TEST(AIChatSessions, AFailedClearLeavesTheConversation) {
  ChatBook b;
  b.ok("save_ai_chat_session", {{"messages", {msg("user", "kept")}}});
  // The trigger refuses only a row with the '__cleared__' mark, which is the one that clearing
  // writes. Removing the old session and writing the new one must therefore succeed or fail
  // together.
  b.db().exec(
      "CREATE TRIGGER fail_fresh BEFORE INSERT ON ai_chat_sessions WHEN NEW.migrated_legacy_session_key = "
      "'__cleared__' BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
  EXPECT_FALSE(b.run("clear_ai_chat_session", json::Value::object()).ok);
  // This load also shows that the trigger does not stand in the way of ordinary use.
  EXPECT_EQ(b.ok("load_ai_chat_session")["messages"][0]["content"], "kept");
}

TEST(AIChatSessions, ProjectPathRefusals) {
  ChatBook b;
  EXPECT_EQ(b.run("load_ai_chat_session", {{"projectPath", "  "}}).payload, "Choose a book project folder first.");
  const fs::path plain = b.home.root / "plain";
  fs::create_directories(plain);
  EXPECT_EQ(b.run("load_ai_chat_session", {{"projectPath", plain.string()}}).payload,
            "Not a book project: " + plain.string());
  // The refusal has to come before anything is written, so a folder that is no book gains no
  // .vozododer.
  EXPECT_FALSE(fs::exists(plain / ".vozododer"));
  // the database place taken by a folder is reported, not used
  fs::create_directories(b.book / ".vozododer/ai-chat.sqlite");
  const CallResult r = b.run("load_ai_chat_session", json::Value::object());
  EXPECT_FALSE(r.ok);
  // Only a part of the message is looked for, which leaves the rest of its wording open.
  EXPECT_NE(r.payload.find("AI chat database is not a regular file"), std::string::npos) << r.payload;
}

}  // namespace
