// The project index database: what a rebuild writes for a small book (checked with SQL), the
// inspection it answers, updating it by what changed on disk (the same tables as a rebuild from
// nothing), and replacing a damaged index.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>

#include "project/manuscript/index.hpp"
#include "tests/library/fixture.hpp"

namespace voz::library::test {
namespace {

using Strings = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;

// Every row of a query, each value as text ("NULL" for null).
Rows query(const fs::path& db_path, const std::string& sql) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READONLY);
  SQLite::Statement st(db, sql);
  Rows rows;
  while (st.executeStep()) {
    std::vector<std::string> row;
    for (int i = 0; i < st.getColumnCount(); ++i)
      row.push_back(st.getColumn(i).isNull() ? "NULL" : st.getColumn(i).getString());
    rows.push_back(std::move(row));
  }
  return rows;
}

// Runs one statement that changes the database.
void query_rw(const fs::path& db_path, const std::string& sql) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  db.exec(sql);
}

struct SmallBook {
  LibraryFixture f;
  fs::path root = f.library / "sea";
  fs::path db = root / ".vozododer/index.sqlite";

  SmallBook() {
    auto w = [&](const std::string& rel, const std::string& text) { LibraryFixture::write(root / rel, text); };
    w("book.md", "---\nid: book.1\ntitle: Sea\n---\n\n# Sea\n");
    w("manuscript/act-1.md", "---\nunit_type: act\ntitle: Act 1\norder: 1000\n---\n\n# Act 1\n");
    w("manuscript/act-1/chapter-1.md",
      "---\nid: m.1\nunit_type: chapter\norder: 1100\ninclude_in_manuscript: true\n---\n\n"
      "Annie. Ann's lantern. The twins watched the lighthouse.\n");
    w("manuscript/act-1/chapter-1.beat-sheet.md", "---\ntype: beat_sheet\nfor: manuscript/act-1/chapter-1.md\n---\n");
    w("manuscript/act-1/chapter-1.notes.md", "---\ntype: chapter_notes\n---\nnotes\n");
    w("notes/idea.md", "# Harbor Idea\n\nA lighthouse keeper.\n");
    w("notes/typed.md",
      "---\ntitle: Typed\nnote_type: mystery\ntags: [a, b]\npinned: TRUE\ndescription: short one\n---\nbody\n");
    w("codex/characters/ann.md", "---\nname: Ann\naliases: [Annie, the twins]\nglobal: true\n---\n\nAnn's entry.\n");
    w("codex/characters/bo.md", "---\nname: Bo\naliases:\n  - the twins\n---\n");
    w("books/book-2/codex/characters/ava.md", "---\nname: Ava\n---\n");
    w("repeated.md", "---\ntitle: First\ntitle: Last\n---\n");
    w(".vozododer/hidden.md", "never indexed");
    w("node_modules/pkg/readme.md", "never indexed");
    w(".git/notes.md", "never indexed");
  }
};

TEST(ProjectIndex, TablesOfASmallBook) {
  SmallBook b;
  const json::Value inspection =
      LibraryFixture::ok("rebuild_project_index", R"({"projectPath": )" + LibraryFixture::q(b.root) + "}");
  EXPECT_EQ(inspection["projectPath"], b.root.string());
  EXPECT_EQ(inspection["databasePath"], b.db.string());
  EXPECT_EQ(inspection["projectKind"], "book");
  EXPECT_EQ(inspection["markdownFiles"], 11);
  EXPECT_EQ(inspection["indexedFiles"], 11);
  EXPECT_EQ(inspection["frontmatterBlocks"], 10);
  ASSERT_EQ(inspection["sampleFiles"].size(), 8u);
  EXPECT_EQ(inspection["sampleFiles"][0]["path"], "book.md");
  EXPECT_EQ(inspection["sampleFiles"][0]["kind"], "book");
  EXPECT_EQ(inspection["sampleFiles"][0]["bytes"], 37);
  EXPECT_GT(inspection["sampleFiles"][0]["modifiedMs"].get<std::uint64_t>(), 1'600'000'000'000u);

  EXPECT_EQ(query(b.db, "SELECT id, path, kind, title FROM files ORDER BY id"),
            (Rows{{"1", "book.md", "book", "Sea"},
                  {"2", "books/book-2/codex/characters/ava.md", "character", "Ava"},
                  {"3", "codex/characters/ann.md", "character", "Ann"},
                  {"4", "codex/characters/bo.md", "character", "Bo"},
                  {"5", "manuscript/act-1.md", "manuscript", "Act 1"},
                  {"6", "manuscript/act-1/chapter-1.beat-sheet.md", "beat_sheet", "chapter-1.beat-sheet"},
                  {"7", "manuscript/act-1/chapter-1.md", "manuscript", "chapter-1"},
                  {"8", "manuscript/act-1/chapter-1.notes.md", "chapter_notes", "chapter-1.notes"},
                  {"9", "notes/idea.md", "note", "Harbor Idea"},
                  {"10", "notes/typed.md", "note", "Typed"},
                  {"11", "repeated.md", "note", "Last"}}));
  EXPECT_EQ(query(b.db, "SELECT length(content_hash), bytes FROM files WHERE path = 'book.md'"), (Rows{{"16", "37"}}));
  // front matter in block order; a repeated key keeps its last value
  EXPECT_EQ(query(b.db, "SELECT key, value FROM frontmatter WHERE file_id = 1"),
            (Rows{{"id", "book.1"}, {"title", "Sea"}}));
  EXPECT_EQ(query(b.db, "SELECT key, value FROM frontmatter WHERE file_id = 11"), (Rows{{"title", "Last"}}));
  EXPECT_EQ(query(b.db, "SELECT count(*) FROM frontmatter WHERE file_id = 9"), (Rows{{"0"}}));
  // full text: the body after the block, the whole text without one
  EXPECT_EQ(query(b.db, "SELECT body FROM files_fts WHERE rowid = 9"),
            (Rows{{"# Harbor Idea\n\nA lighthouse keeper.\n"}}));
  EXPECT_EQ(query(b.db, "SELECT body FROM files_fts WHERE rowid = 1"), (Rows{{"# Sea\n"}}));
  for (const char* table : {"files_fts", "notes_fts", "codex_entries_fts"})
    EXPECT_EQ(query(b.db, std::string("SELECT DISTINCT typeof(body) FROM ") + table), (Rows{{"text"}})) << table;
  EXPECT_EQ(query(b.db, "SELECT path FROM files_fts WHERE files_fts MATCH 'lighthouse' ORDER BY rowid"),
            (Rows{{"manuscript/act-1/chapter-1.md"}, {"notes/idea.md"}}));
  EXPECT_EQ(query(b.db, "SELECT count(*) FROM objects"), (Rows{{"11"}}));
  EXPECT_EQ(query(b.db, "SELECT file_id, type, name, source_path FROM objects WHERE file_id = 9"),
            (Rows{{"9", "note", "Harbor Idea", "notes/idea.md"}}));

  // manuscript units and planning documents: a beat sheet is only a planning document
  EXPECT_EQ(
      query(b.db,
            "SELECT file_id, path, title, unit_type, parent_path, order_index, include_in_manuscript "
            "FROM manuscript_units ORDER BY id"),
      (Rows{{"2", "books/book-2/codex/characters/ava.md", "Ava", "note", "books/book-2/codex/characters", "NULL", "1"},
            {"5", "manuscript/act-1.md", "Act 1", "act", "manuscript", "1000", "1"},
            {"7", "manuscript/act-1/chapter-1.md", "chapter-1", "chapter", "manuscript/act-1", "1100", "1"}}));
  EXPECT_EQ(
      query(b.db, "SELECT path, planning_type, target_path, include_in_manuscript FROM planning_documents ORDER BY id"),
      (Rows{{"manuscript/act-1/chapter-1.beat-sheet.md", "beat_sheet", "manuscript/act-1/chapter-1.md", "0"},
            {"manuscript/act-1/chapter-1.notes.md", "chapter_notes", "manuscript/act-1/chapter-1.md", "0"}}));

  // notes: defaults, a normalised type, lists, flags, and the full-text row keyed by the note's id
  EXPECT_EQ(query(b.db,
                  "SELECT id, file_id, note_id, title, aliases, short_description, categories, tags, status, "
                  "note_type, linked_codex_entries, pinned, favorite, include_in_ai_context FROM notes ORDER BY id"),
            (Rows{{"1", "9", "", "Harbor Idea", "[]", "", "[]", "[]", "draft", "scratch", "[]", "0", "0", "0"},
                  {"2", "10", "", "Typed", "[]", "short one", "[]", "[\"a\",\"b\"]", "draft", "scratch", "[]", "1", "0",
                   "0"}}));
  EXPECT_EQ(query(b.db, "SELECT rowid, title, tags, body, path FROM notes_fts ORDER BY rowid"),
            (Rows{{"1", "Harbor Idea", "", "# Harbor Idea\n\nA lighthouse keeper.\n", "notes/idea.md"},
                  {"2", "Typed", "a b", "body\n", "notes/typed.md"}}));

  // codex entries (only those of the book's own codex folders), and the mentions found in the
  // manuscript
  EXPECT_EQ(query(b.db, "SELECT id, path, scope_path, type, name, aliases, global FROM codex_entries ORDER BY id"),
            (Rows{{"1", "codex/characters/ann.md", "", "character", "Ann", "[\"Annie\",\"the twins\"]", "1"},
                  {"2", "codex/characters/bo.md", "", "character", "Bo", "[\"the twins\"]", "0"}}));
  EXPECT_EQ(query(b.db, "SELECT rowid, name, aliases, body FROM codex_entries_fts WHERE rowid = 1"),
            (Rows{{"1", "Ann", "Annie the twins", "Ann's entry.\n"}}));
  EXPECT_EQ(
      query(b.db, "SELECT file_id, alias, entry_paths, mention_count, ambiguous FROM codex_mentions ORDER BY alias"),
      (Rows{{"7", "ann", "[\"codex/characters/ann.md\"]", "1", "0"},
            {"7", "annie", "[\"codex/characters/ann.md\"]", "1", "0"},
            {"7", "the twins", "[\"codex/characters/ann.md\",\"codex/characters/bo.md\"]", "1", "1"}}));
  for (const char* empty : {"story_state_artifacts", "story_timeline_events", "links", "mentions", "report_references"})
    EXPECT_EQ(query(b.db, std::string("SELECT count(*) FROM ") + empty), (Rows{{"0"}})) << empty;
  EXPECT_EQ(query(b.db, "PRAGMA foreign_key_check"), Rows{});

  // a second rebuild starts the ids from 1 again
  LibraryFixture::ok("rebuild_project_index", R"({"projectPath": )" + LibraryFixture::q(b.root) + "}");
  EXPECT_EQ(query(b.db, "SELECT min(id), max(id) FROM files"), (Rows{{"1", "11"}}));
}

// Every table of an index as text rows, sorted, with each row id replaced by the path of the
// file (or note, or codex entry) it stands for and the time a row was written left out: what two
// indexes hold can be compared whatever ids their rows got. The full-text tables are checked
// against their own contents first, and every table of the database must be one named here.
std::map<std::string, Rows> tables_of(const fs::path& db_path) {
  static const std::map<std::string, std::string> kTables = {
      {"files", "SELECT path, kind, title, content_hash, bytes, modified_ms FROM files"},
      {"file_stamps",
       "SELECT f.path, s.size, s.mtime_ns, s.ctime_ns, s.inode FROM file_stamps s LEFT JOIN files f ON f.id = s.file_id"},
      // in the order of the block within each file
      {"frontmatter",
       "SELECT f.path, m.key, m.value FROM frontmatter m LEFT JOIN files f ON f.id = m.file_id ORDER BY f.path, m.rowid"},
      {"files_fts", "SELECT f.path, t.path, t.title, t.body FROM files_fts t LEFT JOIN files f ON f.id = t.rowid"},
      {"objects", "SELECT f.path, o.type, o.name, o.source_path FROM objects o LEFT JOIN files f ON f.id = o.file_id"},
      {"codex_entries",
       "SELECT f.path, c.path, c.scope_path, c.type, c.name, c.aliases, c.short_description, c.categories, c.tags, "
       "c.global, c.ai_context, c.do_not_contradict, c.modified_ms FROM codex_entries c LEFT JOIN files f ON f.id = "
       "c.file_id"},
      {"codex_entries_fts",
       "SELECT c.path, t.type, t.name, t.aliases, t.short_description, t.categories, t.tags, t.ai_context, "
       "t.do_not_contradict, t.body, t.path FROM codex_entries_fts t LEFT JOIN codex_entries c ON c.id = t.rowid"},
      {"notes",
       "SELECT f.path, n.path, n.note_id, n.title, n.aliases, n.short_description, n.categories, n.tags, n.status, "
       "n.note_type, n.source, n.linked_scene, n.linked_chapter, n.linked_codex_entries, n.pinned, n.favorite, "
       "n.include_in_ai_context, n.ai_context, n.modified_ms FROM notes n LEFT JOIN files f ON f.id = n.file_id"},
      {"notes_fts",
       "SELECT n.path, t.note_type, t.title, t.aliases, t.short_description, t.categories, t.tags, t.status, t.source, "
       "t.linked_scene, t.linked_chapter, t.linked_codex_entries, t.ai_context, t.body, t.path FROM notes_fts t "
       "LEFT JOIN notes n ON n.id = t.rowid"},
      {"codex_mentions",
       "SELECT f.path, m.alias, m.entry_paths, m.mention_count, m.ambiguous FROM codex_mentions m LEFT JOIN files f "
       "ON f.id = m.file_id"},
      {"manuscript_units",
       "SELECT f.path, u.path, u.title, u.unit_type, u.parent_path, u.order_index, u.include_in_manuscript FROM "
       "manuscript_units u LEFT JOIN files f ON f.id = u.file_id"},
      {"planning_documents",
       "SELECT f.path, p.path, p.title, p.planning_type, p.target_path, p.include_in_manuscript FROM "
       "planning_documents p LEFT JOIN files f ON f.id = p.file_id"},
      {"story_state_artifacts", "SELECT * FROM story_state_artifacts"},
      {"story_timeline_events", "SELECT * FROM story_timeline_events"},
      {"links", "SELECT * FROM links"},
      {"mentions", "SELECT * FROM mentions"},
      {"report_references", "SELECT * FROM report_references"},
  };
  {
    SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
    for (const char* fts : {"files_fts", "notes_fts", "codex_entries_fts"})
      EXPECT_NO_THROW(db.exec(std::string("INSERT INTO ") + fts + "(" + fts + ") VALUES ('integrity-check')")) << fts;
  }
  EXPECT_EQ(query(db_path, "PRAGMA integrity_check"), (Rows{{"ok"}}));
  EXPECT_EQ(query(db_path, "PRAGMA foreign_key_check"), Rows{});
  std::map<std::string, Rows> out;
  for (const auto& [table, sql] : kTables) {
    Rows rows = query(db_path, sql);
    if (table != "frontmatter") std::sort(rows.begin(), rows.end());
    out[table] = std::move(rows);
  }
  Strings named;
  for (const auto& [table, sql] : kTables) named.push_back(table);
  Strings present;
  for (const auto& row : query(db_path,
                               "SELECT name FROM sqlite_master WHERE type = 'table' AND name != 'sqlite_sequence' AND "
                               "name NOT GLOB '*_fts_*' ORDER BY name"))
    present.push_back(row[0]);
  EXPECT_EQ(present, named);
  return out;
}

// Sets a file's modification time, `seconds` after a fixed moment.
void set_mtime(const fs::path& p, long seconds) {
  const struct timespec times[2] = {{1'700'000'000 + seconds, 0}, {1'700'000'000 + seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// Opening a book updates its index by what changed on disk. After each change made outside the
// application, the index an opening leaves holds exactly what a rebuild from nothing writes
// (compared table by table, ids aside), the opening answers what the rebuild answers, and the
// rows of a file that did not change are kept, not written again. Both ways an opening learns
// of changes are run: by the files' stamps (a process that makes one call), and by the kernel's
// change notices (a long-lived process, which looks at an unchanged book no further).
TEST(ProjectIndex, AnOpeningUpdatesTheIndexByWhatChanged) {
  // stamps are trusted at once here: every change below changes the size or the time it sets
  project::set_manuscript_index_settle_time(0);
  for (const bool watching : {false, true}) {
    project::watch_manuscript_books(watching);
    SmallBook b;
    const std::string mode = watching ? "watching: " : "by stamps: ";
    const std::string args = R"({"projectPath": )" + LibraryFixture::q(b.root) + "}";
    auto w = [&](const std::string& rel, const std::string& text) { LibraryFixture::write(b.root / rel, text); };
    // the same chapter under a second name outside the book
    const fs::path outside = b.f.home.root / "elsewhere/chapter-1.md";
    fs::create_directories(outside.parent_path());
    fs::create_hard_link(b.root / "manuscript/act-1/chapter-1.md", outside);
    const std::string kept = "notes/idea.md";  // never changed below
    const struct {
      const char* name;
      std::function<void()> change;
      bool whole = false;  // the index is built again whole
    } steps[] = {
        {"nothing changed", [] {}},
        {"nothing changed again", [] {}},
        {"a chapter edited (a codex name added)",
         [&] {
           w("manuscript/act-1/chapter-1.md",
             "---\nid: m.1\nunit_type: chapter\norder: 1100\ninclude_in_manuscript: true\n---\n\n"
             "Bo met Annie by the lantern. Bo again.\n");
         }},
        {"a chapter edited through a name outside the book",
         [&] {
           std::ofstream(outside, std::ios::binary | std::ios::app) << "Ann came back.\n";
           set_mtime(outside, 3);
         }},
        {"a chapter added, with front matter and a codex name",
         [&] {
           w("manuscript/act-1/chapter-2.md",
             "---\nunit_type: chapter\ntitle: Two\norder: 1200\ninclude_in_manuscript: true\n---\n\nAnn and Ava.\n");
         }},
        {"a codex entry's aliases changed (every chapter searched again)",
         [&] { w("codex/characters/bo.md", "---\nname: Bo\naliases: [lantern, Robert]\n---\n\nBo's entry, longer.\n"); }},
        {"a codex entry added", [&] { w("codex/locations/harbour.md", "---\nname: Harbour\naliases: [Annie]\n---\n"); }},
        {"a chapter removed", [&] { fs::remove(b.root / "manuscript/act-1/chapter-2.md"); }},
        {"a codex entry removed", [&] { fs::remove(b.root / "codex/locations/harbour.md"); }},
        {"a note renamed", [&] { fs::rename(b.root / "notes/typed.md", b.root / "notes/retyped.md"); }},
        {"a codex entry renamed",
         [&] { fs::rename(b.root / "codex/characters/ann.md", b.root / "codex/characters/anne.md"); }},
        {"a folder of chapters made", [&] { w("manuscript/act-2/chapter-3.md", "# Three\n\nAnne.\n"); }},
        {"a chapter added to the new folder", [&] { w("manuscript/act-2/chapter-4.md", "# Four\n"); }},
        {"the new folder renamed", [&] { fs::rename(b.root / "manuscript/act-2", b.root / "manuscript/act-3"); }},
        {"a file only touched (its time changes its rows)", [&] { set_mtime(b.root / "book.md", 5); }},
        {"a file written again with the same text and time",
         [&] {
           w("repeated.md", LibraryFixture::read(b.root / "repeated.md"));
           set_mtime(b.root / "repeated.md", 7);
         }},
        {"the same text and time again (only its stamp changed)",
         [&] {
           w("repeated.md", LibraryFixture::read(b.root / "repeated.md"));
           set_mtime(b.root / "repeated.md", 7);
         }},
        {"front matter only, the size kept",
         [&] {
           std::string text = LibraryFixture::read(b.root / "manuscript/act-1.md");
           text.replace(text.find("Act 1\norder"), 5, "Act I");
           w("manuscript/act-1.md", text);
           set_mtime(b.root / "manuscript/act-1.md", 11);
         }},
        {"a file that cannot be read any more (not UTF-8, and no permission)",
         [&] {
           w("notes/legacy.md", "caf\xe9 au lait\n");
           w("codex/characters/bo.md", "---\nname: Bo\n---\n");
           fs::permissions(b.root / "codex/characters/bo.md", fs::perms::none);
         }},
        {"the file that could not be read mended", [&] { w("notes/legacy.md", "café au lait\n"); }},
        {"a file turned into a folder and a link",
         [&] {
           fs::remove(b.root / "notes/retyped.md");
           fs::create_directories(b.root / "notes/retyped.md");
           fs::create_symlink(b.root / "book.md", b.root / "notes/link.md");
         }},
        {"an index of an older version",
         [&] { SQLite::Database(b.db.string(), SQLite::OPEN_READWRITE).exec("PRAGMA user_version = 0"); }, true},
        {"the index removed", [&] { fs::remove(b.db); }, true},
        {"nothing changed at last", [] {}},
    };
    LibraryFixture::ok("inspect_project", args);
    for (const auto& step : steps) {
      // a mark the application never writes: it stays only on rows that are not written again
      query_rw(b.db, "UPDATE files SET indexed_at = 'kept' WHERE path = '" + kept + "'");
      // the index changed behind the opening's back: it looks at the book again
      LibraryFixture::ok("inspect_project", args);
      step.change();
      const json::Value opened = LibraryFixture::ok("inspect_project", args);
      const auto updated = tables_of(b.db);
      const Rows mark = query(b.db, "SELECT indexed_at FROM files WHERE path = '" + kept + "'");

      const json::Value rebuilt = LibraryFixture::ok("rebuild_project_index", args);
      const auto from_nothing = tables_of(b.db);
      for (const auto& [table, rows] : from_nothing)
        EXPECT_EQ(updated.at(table), rows) << mode << step.name << ": " << table;
      EXPECT_EQ(opened, rebuilt) << mode << step.name;
      EXPECT_EQ(mark == (Rows{{"kept"}}), !step.whole) << mode << step.name << ": the rows of an unchanged file";
    }
    EXPECT_EQ(query(b.db, "SELECT count(*) FROM files WHERE path IN ('notes/retyped.md', 'notes/link.md', "
                          "'manuscript/act-2/chapter-3.md')"),
              (Rows{{"0"}}))
        << mode;
    fs::permissions(b.root / "codex/characters/bo.md", fs::perms::owner_all);
  }
  project::watch_manuscript_books(false);
  project::set_manuscript_index_settle_time(2'000'000'000);
}

// A file changed within the last moments may change again within the same time stamp: its stamp
// is not kept, so the next opening reads it again whatever its stamp says. A file rewritten with
// the same size and the same modification time is seen at once.
TEST(ProjectIndex, AFileJustChangedIsReadAgainAtTheNextOpening) {
  SmallBook b;
  const std::string args = R"({"projectPath": )" + LibraryFixture::q(b.root) + "}";
  const fs::path note = b.root / "notes/same.md";
  LibraryFixture::write(note, "# Same\n\nfirst text\n");
  set_mtime(note, 0);
  LibraryFixture::ok("inspect_project", args);
  // every file was written just now (its change time is now): no stamp is kept
  EXPECT_EQ(query(b.db, "SELECT count(*) FROM file_stamps"), (Rows{{"0"}}));
  LibraryFixture::write(note, "# Same\n\nother text\n");
  set_mtime(note, 0);
  LibraryFixture::ok("inspect_project", args);
  EXPECT_EQ(query(b.db, "SELECT t.body FROM files_fts t JOIN files f ON f.id = t.rowid WHERE f.path = 'notes/same.md'"),
            (Rows{{"# Same\n\nother text\n"}}));
  // once the files have stayed unchanged long enough, their stamps are kept
  project::set_manuscript_index_settle_time(0);
  LibraryFixture::ok("inspect_project", args);
  project::set_manuscript_index_settle_time(2'000'000'000);
  EXPECT_EQ(query(b.db, "SELECT count(*) FROM file_stamps"), (Rows{{"12"}}));
}

TEST(ProjectIndex, EmptyProjectAndSampleCount) {
  LibraryFixture f;
  const fs::path empty = f.library / "empty";
  fs::create_directories(empty);
  json::Value inspection =
      LibraryFixture::ok("inspect_project", R"({"projectPath": )" + LibraryFixture::q(empty) + "}");
  EXPECT_EQ(inspection["projectKind"], "unknown");
  EXPECT_EQ(inspection["markdownFiles"], 0);
  EXPECT_EQ(inspection["sampleFiles"], json::Value::array());
  EXPECT_EQ(query(empty / ".vozododer/index.sqlite", "SELECT count(*) FROM files"), (Rows{{"0"}}));

  const fs::path many = f.library / "many";
  for (int i = 20; i >= 1; --i) LibraryFixture::write(many / ("n" + std::to_string(i) + ".md"), "x");
  inspection = LibraryFixture::ok("inspect_project", R"({"projectPath": )" + LibraryFixture::q(many) + "}");
  Strings paths;
  for (const auto& s : inspection["sampleFiles"]) paths.push_back(s["path"].get<std::string>());
  EXPECT_EQ(paths, (Strings{"n1.md", "n10.md", "n11.md", "n12.md", "n13.md", "n14.md", "n15.md", "n16.md"}));
  EXPECT_EQ(inspection["sampleFiles"][0]["title"], "n1");
  EXPECT_EQ(inspection["frontmatterBlocks"], 0);
}

TEST(ProjectIndex, ADamagedIndexIsRebuilt) {
  SmallBook b;
  const std::string args = R"({"projectPath": )" + LibraryFixture::q(b.root) + "}";
  const struct {
    const char* name;
    std::function<void()> damage;
  } cases[] = {
      {"stray text file", [&] { LibraryFixture::write(b.db, "this is not a database\n"); }},
      {"truncated database",
       [&] {
         LibraryFixture::ok("rebuild_project_index", args);
         fs::resize_file(b.db, 1000);
       }},
      {"link to the book's own overview", [&] { fs::create_symlink(b.root / "book.md", b.db); }},
      {"pipe", [&] { ASSERT_EQ(::mkfifo(b.db.c_str(), 0600), 0); }},
      // what a rebuild killed half-way leaves: its unfinished file and that file's journal
      {"half-built index of a killed rebuild",
       [&] {
         LibraryFixture::write(b.root / ".vozododer/.index-0123456789ab.sqlite", "SQLite format 3\0 half");
         LibraryFixture::write(b.root / ".vozododer/.index-0123456789ab.sqlite-journal", "journal");
       }},
  };
  const std::string book_md = LibraryFixture::read(b.root / "book.md");
  for (const char* command : {"rebuild_project_index", "inspect_project"})
  for (const auto& c : cases) {
    fs::remove(b.db);
    c.damage();
    const auto r = testing::call(command, args);
    ASSERT_TRUE(r.ok) << command << ", " << c.name << ": " << r.payload;
    EXPECT_EQ(query(b.db, "SELECT count(*) FROM files"), (Rows{{"11"}})) << c.name;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(b.db))) << c.name;
    EXPECT_EQ(LibraryFixture::read(b.root / "book.md"), book_md) << c.name;
    for (const auto& e : fs::directory_iterator(b.root / ".vozododer"))  // no temporary file left behind
      EXPECT_EQ(e.path().filename().string().find(".index-"), std::string::npos) << c.name;
  }
}

TEST(ProjectIndex, Refusals) {
  LibraryFixture f;
  EXPECT_EQ(LibraryFixture::fails("inspect_project", R"({"projectPath": "/no/such/book"})"),
            "Project path is not a directory: /no/such/book");
  // the metadata folder linked out of the project: no index is written there
  const fs::path sea = f.book(f.library / "sea", "Sea");
  fs::create_directories(f.home.root / "outside");
  fs::create_symlink(f.home.root / "outside", sea / ".vozododer");
  EXPECT_EQ(LibraryFixture::fails("inspect_project", R"({"projectPath": )" + LibraryFixture::q(sea) + "}"),
            ".vozododer must stay inside the project.");
  EXPECT_FALSE(fs::exists(f.home.root / "outside/index.sqlite"));
}

}  // namespace
}  // namespace voz::library::test
