// The annotation database: created on first use with its schema, older files brought up to
// date, and refused when the file is no database.
#include <sys/stat.h>

#include "notes/annotation_db.hpp"
#include "tests/notes/fixture.hpp"

namespace voz::ntest {
namespace {

// Checks where the body of a Markdown text starts, and what happens to a book's annotation
// database when a command opens it. The tests prepare the file at db_path, or leave it out, run a
// command through Book, then query the database or compare bytes on disk. Opening is where the
// schema is made or completed and where an unsuitable file is turned away, so even a plain read
// command sets it off.
TEST(AnnotationDatabase, BodyStart) {
  // 0 means there is no closed block at the very start. Otherwise the closing line and its line
  // end are counted: 4 + 9 + 4 = 17 with LF, 5 + 10 + 5 = 20 with CR LF. For "----x" the count
  // stops after three hyphens, 4 + 9 + 3 = 16.
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {"--", 0},
      {"---", 0},
      {"---\n---", 7},
      {"---\nkey: abc\n---\nbody", 17},
      {"---\r\nkey: abc\r\n---\r\nbody", 20},
      {"---\nkey: abc\n----x", 16},
      {"# Title\n---\n", 0},
      {"---\nno closing line here\n", 0},
  };
  for (const auto& [text, start] : cases) EXPECT_EQ(notes::markdown_body_start_byte(text), start) << text;
}

TEST(AnnotationDatabase, FirstUseCreatesTheWholeSchema) {
  Book b;
  // A document without a stored position gives null, not an error, and a.md itself was not
  // written. Asking is enough to create the database.
  EXPECT_TRUE(b.ok("get_document_position", {{"documentPath", "a.md"}}).is_null());
  ASSERT_TRUE(fs::is_regular_file(b.db_path()));
  // Counts how many of the named tables exist, so further tables would not disturb the check.
  EXPECT_EQ(b.count("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                    "('note_source_links', 'prose_annotations', 'document_positions', 'image_layouts')"),
            4);
  EXPECT_EQ(b.count("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                    "('note_source_links_note_idx', 'note_source_links_target_idx', 'prose_annotations_document_idx', "
                    "'prose_annotations_status_idx', 'image_layouts_document_idx')"),
            5);
}

TEST(AnnotationDatabase, OlderPositionsTableGainsTheViewportColumn) {
  Book b;
  fs::create_directories(b.db_path().parent_path());
  {
    // The inner block closes this connection before the command opens the same file.
    SQLite::Database db(b.db_path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(
        "CREATE TABLE document_positions (document_path TEXT PRIMARY KEY, mode TEXT NOT NULL DEFAULT 'preview', "
        "cursor_offset INTEGER NOT NULL DEFAULT 0, selection_anchor_offset INTEGER NOT NULL DEFAULT 0, "
        "selection_head_offset INTEGER NOT NULL DEFAULT 0, scroll_top REAL NOT NULL DEFAULT 0, "
        "updated_at TEXT NOT NULL)");
    // No column names are given, so the seven values must follow the order of the table above.
    db.exec("INSERT INTO document_positions VALUES ('ch.md', 'source', 12, 3, 4, 7.5, '2020-01-01T00:00:00Z')");
  }
  auto p = b.ok("get_document_position", {{"documentPath", "ch.md"}});
  EXPECT_EQ(p["cursorOffset"], 12);
  // The old row is kept as it was, and the added column reads 0 for it.
  EXPECT_EQ(p["viewportAnchorOffset"], 0);
  EXPECT_EQ(p["scrollTop"], 7.5);
  // SQLite keeps the table's SQL text here and rewrites it when a column is added, so equal text
  // after another open means no second change.
  const std::string schema =
      b.db().execAndGet("SELECT sql FROM sqlite_master WHERE name = 'document_positions'").getString();
  // a second open changes nothing more
  b.ok("get_document_position", {{"documentPath", "ch.md"}});
  EXPECT_EQ(b.db().execAndGet("SELECT sql FROM sqlite_master WHERE name = 'document_positions'").getString(), schema);
  EXPECT_EQ(
      b.count("SELECT count(*) FROM pragma_table_info('document_positions') WHERE name = 'viewport_anchor_offset'"), 1);
}

TEST(AnnotationDatabase, AFileThatIsNoDatabaseFailsEveryCommandAndStays) {
  Book b;
  // The file needs some content: SQLite takes an empty one for a new database.
  b.write(".vozododer/affordances.sqlite", "plain text, not a database at all, long enough to be read");
  const std::string before = b.read(".vozododer/affordances.sqlite");
  b.write("ch.md", "Text.\n");
  const std::pair<const char*, json::Value> calls[] = {
      {"get_document_position", {{"documentPath", "ch.md"}}}, {"list_prose_annotations", {{"documentPath", "ch.md"}}},
      {"list_image_layouts", {{"documentPath", "ch.md"}}},    {"list_note_source_links", {{"notePath", "n.md"}}},
      {"migrate_note_source_links", json::Value::object()},
  };
  for (const auto& [command, req] : calls)
    EXPECT_EQ(b.error(command, req), "file is not a database: " + b.db_path().string()) << command;
  // The same bytes after five failed commands: the file is neither replaced nor given a schema.
  EXPECT_EQ(b.read(".vozododer/affordances.sqlite"), before);
}

TEST(AnnotationDatabase, OnlyARegularFileIsOpened) {
  Book b;
  fs::create_directories(b.db_path().parent_path());
  // A FIFO exists under the right name but is no regular file. Opening one can wait for the other
  // end, so its type has to be looked at first.
  ASSERT_EQ(::mkfifo(b.db_path().c_str(), 0644), 0);
  const std::string e = b.error("get_document_position", {{"documentPath", "ch.md"}});
  EXPECT_EQ(e.rfind("Annotation database is not a regular file: ", 0), 0u) << e;
}

TEST(AnnotationDatabase, ALinkedMetadataFolderLeadingOutIsRefused) {
  Book b;
  const fs::path outside = b.home.root / "outside";
  fs::create_directories(outside);
  // The database path reads as inside the book, but the metadata folder itself is the link.
  fs::create_directory_symlink(outside, b.root / ".vozododer");
  EXPECT_EQ(b.error("get_document_position", {{"documentPath", "ch.md"}}),
            "Annotation database path must stay inside the project.");
  // The refusal has to come before anything is created, or the new file would land behind the
  // link.
  EXPECT_TRUE(fs::is_empty(outside));
}

}  // namespace
}  // namespace voz::ntest
