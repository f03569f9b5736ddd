// The research database: creation, upgrades, refusals, project ids and scope re-homing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "research/database.hpp"
#include "tests/research/fixture.hpp"

namespace voz::research::test {
namespace {

// Drives the research database through the list and save commands, then looks into the SQLite file
// directly. Opening the database is what creates folders, upgrades the schema and re-homes scope
// ids, so tests that need an old or odd state build it by hand and then run a command. Refusal
// tests also check that nothing was written where the bad path led.
TEST(ResearchDatabase, FirstListingCreatesFoldersAndCurrentSchema) {
  ResearchFixture f;
  Value list = f.ok("list_research_items", Value::object());
  EXPECT_EQ(list, Value::array());
  EXPECT_TRUE(fs::is_directory(f.root / "research" / "attachments"));
  ASSERT_TRUE(fs::is_regular_file(f.database_path()));
  EXPECT_EQ(f.scalar("PRAGMA user_version"), 2);
  auto db = f.database();
  for (const char* index :
       {"research_items_scope_idx", "research_items_kind_idx", "research_items_status_idx", "research_items_title_idx",
        "research_items_collection_idx", "research_source_metadata_item_idx",
        "research_source_metadata_citation_key_idx", "research_source_metadata_doi_idx",
        "research_source_metadata_isbn_idx", "research_attachments_item_idx", "research_links_item_idx",
        "research_links_target_idx", "research_links_path_idx", "research_notes_item_idx"}) {
    SQLite::Statement q(db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1");
    q.bind(1, index);
    // A step answers true when a row was found, so a missing index fails under its own name.
    EXPECT_TRUE(q.executeStep()) << index;
  }
}

TEST(ResearchDatabase, VersionsUpToCurrentOpenAndNewerIsRefusedUntouched) {
  for (int version : {0, 1, 2, 3}) {
    ResearchFixture f;
    // SQLite can create the database file but not the folder that holds it.
    fs::create_directories(f.root / ".vozododer");
    {
      // The inner block closes this connection before the command opens the same file.
      SQLite::Database db(f.database_path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      db.exec("PRAGMA user_version = " + std::to_string(version));
    }
    auto r = f.run("list_research_items", Value::object());
    if (version <= 2) {
      EXPECT_TRUE(r.ok) << r.payload;
      EXPECT_EQ(f.scalar("PRAGMA user_version"), 2);
    } else {
      EXPECT_EQ(r.payload, "This Research Desk database was created by a newer Vozododer version.");
      EXPECT_EQ(f.scalar("PRAGMA user_version"), 3);
      // An empty schema shows that the version is checked before any table is created.
      EXPECT_EQ(f.scalar("SELECT count(*) FROM sqlite_master"), 0);
    }
  }
}

TEST(ResearchDatabase, OldItemsTableGainsCollectionColumnAndKeepsRows) {
  ResearchFixture f;
  fs::create_directories(f.root / ".vozododer");
  {
    SQLite::Database db(f.database_path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // This table has no collection_id. The INSERT names no columns, so its 13 values must stay in
    // the order of the CREATE TABLE.
    db.exec(
        "CREATE TABLE research_items (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, scope_type TEXT NOT NULL, "
        "scope_id TEXT NULL, title TEXT NOT NULL, kind TEXT NOT NULL, source_type TEXT NULL, summary TEXT NULL, "
        "body TEXT NULL, tags_json TEXT NOT NULL DEFAULT '[]', status TEXT NOT NULL DEFAULT 'active', created_at "
        "TEXT NOT NULL, updated_at TEXT NOT NULL);"
        "INSERT INTO research_items VALUES ('old', 'p', 'global', NULL, 'Old idea', 'idea', NULL, NULL, 'text', "
        "'[\"x\"]', 'active', '1', '1');"
        "PRAGMA user_version = 1;");
  }
  // A read is enough to start the upgrade; no save is needed first.
  Value d = f.ok("get_research_item", {{"id", "old"}});
  EXPECT_EQ(d["item"]["title"], "Old idea");
  EXPECT_TRUE(d["item"]["collectionId"].is_null());
  EXPECT_EQ(d["item"]["tags"], Value::array({"x"}));
  // The index is built on the new column, so the column has to be added before it.
  EXPECT_EQ(f.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'research_items_collection_idx'"), 1);
}

TEST(ResearchDatabase, ScopeIdsFollowTheProjectAfterAMove) {
  ResearchFixture f;
  f.write("vozododer.project.json", R"({"projectId": "proj-1"})");
  // The first listing creates the tables that the direct INSERT below needs.
  f.ok("list_research_items", Value::object());
  {
    auto db = f.database();
    db.exec(
        "INSERT INTO research_items (id, project_id, scope_type, scope_id, title, kind, created_at, updated_at) "
        "VALUES ('b1', 'x', 'book', '/old/place/book', 'Moved', 'idea', '1', '1'),"
        "('b2', 'x', 'book', 'other-project', 'Foreign', 'idea', '1', '1'),"
        "('b3', 'x', 'book', '', 'Empty', 'idea', '1', '1'),"
        "('s1', 'x', 'series', '/old/place/book:series', 'Series', 'idea', '1', '1'),"
        "('s2', 'x', 'series', 'saga', 'Named series', 'idea', '1', '1'),"
        "('g1', 'x', 'global', '/abs', 'Global', 'idea', '1', '1')");
  }
  // Re-homing happens on a later opening too, not just when the database is created; this listing
  // rewrites the rows inserted above.
  f.ok("list_research_items", Value::object());
  auto db = f.database();
  auto scope = [&](const char* id) {
    SQLite::Statement q(db, "SELECT scope_id FROM research_items WHERE id = ?1");
    q.bind(1, id);
    // The row must be stepped to before its column can be read.
    q.executeStep();
    return q.getColumn(0).getString();
  };
  // A path or an empty id in a book row becomes the project id, while the plain id of b2 stays.
  // For series rows the path in s1 becomes "proj-1:series" and the name "saga" is kept. The global
  // row is left alone even though its id looks like a path.
  EXPECT_EQ(scope("b1"), "proj-1");
  EXPECT_EQ(scope("b2"), "other-project");
  EXPECT_EQ(scope("b3"), "proj-1");
  EXPECT_EQ(scope("s1"), "proj-1:series");
  EXPECT_EQ(scope("s2"), "saga");
  EXPECT_EQ(scope("g1"), "/abs");
}

TEST(ResearchDatabase, ProjectIdFromManifestOrFolderName) {
  struct Case {
    const char* manifest;  // nullptr: no manifest
    const char* expected;
  };
  // A projectId that is present but blank or not a string does not fall back to project_id: both
  // such cases give "book", although project_id holds "abc". The second key counts when the first
  // is absent.
  const Case cases[] = {
      {R"({"projectId": " abc "})", "abc"},
      {R"({"projectId": "  ", "project_id": "abc"})", "book"},
      {R"({"project_id": " abc "})", "abc"},
      {R"({"projectId": 5, "project_id": "abc"})", "book"},
      {R"([1, 2])", "book"},
      {"not json", "book"},
      {nullptr, "book"},
  };
  for (const auto& c : cases) {
    ResearchFixture f;
    if (c.manifest) f.write("vozododer.project.json", c.manifest);
    EXPECT_EQ(project_id_for(f.root), c.expected) << (c.manifest ? c.manifest : "none");
  }
  ResearchFixture f;
  fs::create_directories(f.home.root / "My Novel");
  EXPECT_EQ(project_id_for(f.home.root / "My Novel"), "My Novel");
  // The root path has no last component to take a name from, so a fixed word is used.
  EXPECT_EQ(project_id_for("/"), "book");
}

TEST(ResearchDatabase, ProjectPathChecks) {
  ResearchFixture f;
  // Writing the readme also makes the folder "plain", which exists but holds neither a book nor a
  // series.
  f.write_outside("plain/readme.txt", "x");
  const fs::path file = f.write_outside("file.txt", "x");
  struct Case {
    std::string path;
    std::string expected;
  };
  // A plain file gets the same message as a missing folder. The last case shows that the error
  // text quotes the path after trimming.
  const std::vector<Case> cases = {
      {"   ", "Project path is required."},
      {file.string(), "Project folder does not exist: " + file.string()},
      {(f.home.root / "missing").string(), "Project folder does not exist: " + (f.home.root / "missing").string()},
      // a folder that is not a book or series project never gets a research database
      {" " + (f.home.root / "plain").string() + " ", "Not a book project: " + (f.home.root / "plain").string()},
  };
  for (const auto& c : cases) EXPECT_EQ(f.error("list_research_items", {{"projectPath", c.path}}), c.expected);
  // The project check has to come before any folder is made, or a mistyped path would leave litter
  // in a foreign folder.
  EXPECT_FALSE(fs::exists(f.home.root / "plain" / ".vozododer"));
  EXPECT_FALSE(fs::exists(f.home.root / "plain" / "research"));

  // "~" is the home folder, and surrounding spaces are trimmed
  fs::create_directories(f.home.root / "series-one");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // command looks for it.
  std::ofstream(f.home.root / "series-one" / "series.md") << "# Saga\n";
  EXPECT_TRUE(f.run("list_research_items", {{"projectPath", " ~/series-one "}}).ok);
  EXPECT_TRUE(fs::is_regular_file(f.home.root / "series-one" / ".vozododer" / "research.sqlite"));
}

TEST(ResearchDatabase, PlacesThatLeadOutOfTheProjectAreRefused) {
  {
    ResearchFixture f;
    fs::create_directories(f.home.root / "elsewhere");
    // The database path looks local but resolves to the other folder through this link.
    fs::create_directory_symlink(f.home.root / "elsewhere", f.root / ".vozododer");
    EXPECT_EQ(f.error("list_research_items", Value::object()), "Research database must stay inside the project.");
    EXPECT_TRUE(fs::is_empty(f.home.root / "elsewhere"));
  }
  {
    ResearchFixture f;
    fs::create_directories(f.home.root / "elsewhere");
    // The attachments folder lies below "research", so a link there would carry attachments out of
    // the project.
    fs::create_directory_symlink(f.home.root / "elsewhere", f.root / "research");
    EXPECT_EQ(f.error("list_research_items", Value::object()),
              "Research attachments folder must stay inside the project.");
    EXPECT_TRUE(fs::is_empty(f.home.root / "elsewhere"));
  }
  {
    ResearchFixture f;
    const fs::path outside = f.home.root / "outside.sqlite";
    fs::create_directories(f.root / ".vozododer");
    // The link dangles: its target does not exist yet. Opening the database with the create flag
    // would make that file outside the project, so testing whether the target exists is not
    // enough.
    fs::create_symlink(outside, f.root / ".vozododer" / "research.sqlite");
    EXPECT_EQ(f.error("list_research_items", Value::object()), "Research database must stay inside the project.");
    EXPECT_FALSE(fs::exists(outside));
  }
  {
    // a FIFO in place of the database is refused instead of waited on
    ResearchFixture f;
    fs::create_directories(f.root / ".vozododer");
    ASSERT_EQ(::mkfifo(f.database_path().c_str(), 0600), 0);
    EXPECT_EQ(f.error("list_research_items", Value::object()),
              "Research database is not a regular file: " + f.database_path().string());
  }
}

TEST(ResearchDatabase, ScopeIdsOfSavedItems) {
  ResearchFixture f;
  f.write("vozododer.project.json", R"({"projectId": "p1"})");
  struct Case {
    const char* scope_type;
    Value scope_id;
    Value expected;
  };
  // A book scope takes the project id whatever was sent. A series id that is a path or ends in
  // ":series" becomes "p1:series", while a bare name is kept. A global scope drops its id and is
  // recognised with spaces around it.
  const std::vector<Case> cases = {
      {"book", "anything", "p1"},
      {"series", "saga", "saga"},
      {"series", "other:series", "p1:series"},
      {"series", "/some/path", "p1:series"},
      {"series", f.root.string(), "p1:series"},
      {" global ", Value(), Value()},
      {"global", "ignored", Value()},
  };
  for (const auto& c : cases) {
    Value d = f.ok("save_research_item",
                   {{"scopeType", c.scope_type}, {"scopeId", c.scope_id}, {"title", "T"}, {"kind", "idea"}});
    EXPECT_EQ(d["item"]["scopeId"], c.expected) << c.scope_type << " " << c.scope_id;
    EXPECT_EQ(d["item"]["projectId"], "p1");
  }
}

}  // namespace
}  // namespace voz::research::test
