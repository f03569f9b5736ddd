// The project index database: what a rebuild writes for a small book (checked with SQL), the
// inspection it answers, and replacing a damaged index.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sys/stat.h>

#include <functional>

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
  LibraryFixture::ok("inspect_project", R"({"projectPath": )" + LibraryFixture::q(b.root) + "}");
  EXPECT_EQ(query(b.db, "SELECT min(id), max(id) FROM files"), (Rows{{"1", "11"}}));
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
  for (const auto& c : cases) {
    fs::remove(b.db);
    c.damage();
    const auto r = testing::call("rebuild_project_index", args);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.payload;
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
