// Importing citation files and finding sources by citation key, end to end.
#include <gtest/gtest.h>

#include "research/import.hpp"
#include "tests/research/fixture.hpp"

namespace voz::research::test {
namespace {

// Takes citation files from disk through the import command to stored research items. Most tests
// write a file outside the project, import it with the fields built here, check the counts,
// warnings and items in the answer, and then fetch an item to see its bibliographic record.
// Duplicates are judged against both the library and the records already taken from the same file,
// so what a test stored earlier affects what a later import skips.
Value import_fields(const fs::path& file) {
  return {{"sourcePath", file.string()}, {"scopeType", "book"}, {"scopeId", "b"}};
}

TEST(ResearchImport, BibtexWithDuplicatesInOneFile) {
  ResearchFixture f;
  // The upper-case extension is accepted as BibTeX. The second record repeats the first one's key,
  // so the clash lies within the file and not with a stored item.
  const fs::path bib = f.write_outside("refs.BIB",
                                       "@article{smith2020, author={Smith, Jane and Doe, John}, title={A Study}, "
                                       "journal={Nature}, year=2020, doi={10.1000/ABC-1}, abstract={ignored}}\n"
                                       "@book{smith2020, title={Other}}\n"
                                       "@book{second, title={Second Book}, isbn={978-0-12-345678-9}}\n");
  Value r = f.ok("import_research_sources", import_fields(bib));
  EXPECT_EQ(r["imported"], 2);
  EXPECT_EQ(r["skipped"], 1);
  EXPECT_EQ(r["duplicateCitationKeys"], Value::array({"smith2020"}));
  ASSERT_EQ(r["warnings"].size(), 1u);
  // The warning carries the title of the skipped record, "Other", not that of the one kept.
  EXPECT_EQ(r["warnings"][0], Value({{"citationKey", "smith2020"},
                                     {"title", "Other"},
                                     {"message", "Skipped duplicate citation key smith2020."}}));
  ASSERT_EQ(r["items"].size(), 2u);
  const Value& first = r["items"][0];
  EXPECT_EQ(first["title"], "A Study");
  EXPECT_EQ(first["kind"], "source");
  EXPECT_EQ(first["sourceType"], "article");
  EXPECT_EQ(first["status"], "active");
  EXPECT_EQ(first["citationKey"], "smith2020");
  EXPECT_TRUE(first["summary"].is_null());
  EXPECT_EQ(r["items"][1]["sourceType"], "book");

  Value d = f.ok("get_research_item", {{"id", first["id"]}});
  const Value& m = d["sourceMetadata"];
  // The author field is split at " and "; the comma inside a name does not split it.
  EXPECT_EQ(m["authors"], Value::array({"Smith, Jane", "Doe, John"}));
  EXPECT_EQ(m["containerTitle"], "Nature");
  EXPECT_EQ(m["issuedDate"], "2020");
  // The stored DOI is a comparison form: lower case and without the dash, so ABC-1 becomes abc1.
  EXPECT_EQ(m["doi"], "10.1000/abc1");
  EXPECT_EQ(m["sourceFormat"], "bibtex");
  // The raw record is stored as a string holding JSON, so it needs a second parse.
  EXPECT_EQ(json::parse(m["rawImportJson"].get<std::string>()).value()["format"], "bibtex");

  // the same file again: every record has a key, so every record is skipped
  Value again = f.ok("import_research_sources", import_fields(bib));
  EXPECT_EQ(again["imported"], 0);
  EXPECT_EQ(again["skipped"], 3);
  // Three records are skipped but two keys are listed: a repeated key is named once.
  EXPECT_EQ(again["duplicateCitationKeys"], Value::array({"smith2020", "second"}));
  EXPECT_EQ(f.scalar("SELECT count(*) FROM research_items"), 2);
}

TEST(ResearchImport, DuplicateTestsInOrder) {
  ResearchFixture f;
  // Each stored field is bait for one duplicate test. The DOI is kept as "10.5555/knowndoi", which
  // is also what "10.5555/known doi" in the file comes to, and the ISBN matches once its dashes
  // are gone.
  f.save("Stored", "source",
         {{"sourceMetadata",
           {{"citationKey", "stored"},
            {"doi", "10.5555/Known-DOI"},
            {"isbn", "9780123456789"},
            {"title", "The Hobbit: or There and Back Again"},
            {"issuedDate", "1937"}}}});
  f.save("Comma", "source", {{"sourceMetadata", {{"title", "Hello, World"}}}});
  const fs::path ris =
      f.write_outside("refs.ris",
                      "TY  - BOOK\nID  - @stored\nTI  - Anything\nER  -\n"
                      "TY  - BOOK\nID  - k2\nDO  - 10.5555/known doi\nER  -\n"
                      "TY  - BOOK\nID  - k3\nSN  - 978-0-12-345678-9\nER  -\n"
                      "TY  - BOOK\nID  - k4\nTI  - the hobbit or there and back again\nER  -\n"
                      "TY  - BOOK\nID  - k5\nTI  - The Hobbit: or There and Back Again\nPY  - 1938\nER  -\n"
                      "TY  - BOOK\nID  - k6\nTI  - Hello, World\nER  -\n"
                      "TY  - BOOK\nID  - @\nTI  - Only an at sign\nER  -\n");
  Value r = f.ok("import_research_sources", import_fields(ris));
  std::vector<std::string> messages;
  for (const auto& w : r["warnings"]) messages.push_back(w["message"]);
  // The first four records are caught by key, DOI, ISBN and title in turn. k4 carries no year and
  // still matches the stored work of 1937, so a missing year does not rule out a match.
  EXPECT_EQ(messages, (std::vector<std::string>{"Skipped duplicate citation key @stored.", "Skipped duplicate DOI.",
                                                "Skipped duplicate ISBN.", "Skipped likely duplicate title/year."}));
  // The list holds the incoming record's own key, as written in the file, even when its DOI, ISBN
  // or title gave it away.
  EXPECT_EQ(r["duplicateCitationKeys"], Value::array({"@stored", "k2", "k3", "k4"}));
  // k5 differs in year; k6 keeps its comma on the stored side; "@" alone is an empty key
  std::vector<std::string> imported;
  // A missing key is spelled out as "null" to tell it apart from the empty key that "@" leaves.
  for (const auto& item : r["items"]) imported.push_back(item["citationKey"].is_null() ? "null" : item["citationKey"]);
  EXPECT_EQ(imported, (std::vector<std::string>{"k5", "k6", ""}));
  EXPECT_EQ(r["items"][2]["title"], "Only an at sign");
}

TEST(ResearchImport, RisAndCslFiles) {
  ResearchFixture f;
  // This record has neither an ID nor a title, so it gets the stock title and a null key. Its
  // abstract becomes the item's summary.
  const fs::path ris = f.write_outside("refs.ris", "TY  - JOUR\nAU  - Roe, R.\nPY  - 1999\nAB  - An abstract\nER  -\n");
  Value r = f.ok("import_research_sources", import_fields(ris));
  ASSERT_EQ(r["items"].size(), 1u);
  EXPECT_EQ(r["items"][0]["title"], "Untitled source");
  EXPECT_EQ(r["items"][0]["summary"], "An abstract");
  EXPECT_TRUE(r["items"][0]["citationKey"].is_null());

  const fs::path csl =
      f.write_outside("refs.json", R"([{"id": "c1", "title": "Film"}, {"id": "c2", "type": "webpage"}])");
  // A global import needs no scope id, and its items store none.
  Value c = f.ok("import_research_sources", {{"sourcePath", csl.string()}, {"scopeType", "global"}});
  ASSERT_EQ(c["items"].size(), 2u);
  // A record without a type is filed as "other"; "webpage" in the second record maps to "website".
  EXPECT_EQ(c["items"][0]["sourceType"], "other");
  EXPECT_EQ(c["items"][0]["scopeType"], "global");
  EXPECT_TRUE(c["items"][0]["scopeId"].is_null());
  // no title: the citation key is the item's title
  EXPECT_EQ(c["items"][1]["title"], "c2");
  EXPECT_EQ(c["items"][1]["sourceType"], "website");
  Value d = f.ok("get_research_item", {{"id", c["items"][0]["id"]}});
  EXPECT_EQ(d["sourceMetadata"]["sourceFormat"], "csl_json");
  // For CSL the raw text is the record itself in compact form, without the "format" wrapper seen
  // for BibTeX.
  EXPECT_EQ(d["sourceMetadata"]["rawImportJson"], R"({"id":"c1","title":"Film"})");
}

// Forms real citation files take: accents with quotes inside braces, a byte-order mark before
// the first record, and RIS values wrapped over several lines. Every record keeps its title,
// its DOI and its type.
TEST(ResearchImport, RealFileFormsKeepEveryField) {
  const struct {
    const char* name;
    const char* file;
    std::string text;
    // One title per expected record, so the length of this list is also the expected number of
    // items.
    std::vector<std::string> titles;
    std::string doi;  // of the first record
    std::string source_type;
    std::size_t authors;
  } cases[] = {
      {"quotes in braced accents",
       "accents.bib",
       "@article{muller2001,\n  author = \"M{\\\"u}ller, Hans and {\\\"O}zdemir, Ay{\\c{s}}e\",\n"
       "  title = {Studien zu {\\\"O}sterreich},\n  doi = {10.1000/xyz},\n  year = 2001\n}\n"
       "@book{next, title = {The Next One}}\n",
       {"Studien zu \u00D6sterreich", "The Next One"},
       "10.1000/xyz",
       "article",
       2},
      {"escaped quote in a quoted value",
       "escaped.bib",
       "@article{q, title = \"Say \\\"When\\\", Then\", doi = {10.1/q}, author = {Roe, R.}}\n",
       {"Say \"When\", Then"},
       "10.1/q",
       "article",
       1},
      {"byte-order mark before BibTeX",
       "bom.bib",
       "\xEF\xBB\xBF@article{b, title = {Marked}, doi = {10.1/b}}\n",
       {"Marked"},
       "10.1/b",
       "article",
       0},
      {"byte-order mark before RIS",
       "bom.ris",
       "\xEF\xBB\xBFTY  - JOUR\nTI  - Marked\nDO  - 10.1/r\nER  - \n",
       {"Marked"},
       "10.1/r",
       "article",
       0},
      {"wrapped RIS lines",
       "wrapped.ris",
       "TY  - BOOK\r\nTI  - A long title that\r\n   wraps onto a second line\r\nAU  - Roe, R.\r\nDO  - 10.1/w\r\n"
       "ER  - \r\nTY  - JOUR\r\nTI  - Second\r\nER  - \r\n",
       {"A long title that wraps onto a second line", "Second"},
       "10.1/w",
       "book",
       1},
      {"byte-order mark before CSL-JSON",
       "bom.json",
       "\xEF\xBB\xBF[{\"id\": \"c\", \"type\": \"article-journal\", \"title\": \"Marked\", \"DOI\": \"10.1/c\"}]",
       {"Marked"},
       "10.1/c",
       "article",
       0},
  };
  for (const auto& c : cases) {
    // A new project for each case keeps them apart: several share the title "Marked" and could be
    // skipped as duplicates in one library.
    ResearchFixture f;
    Value r = f.ok("import_research_sources", import_fields(f.write_outside(c.file, c.text)));
    // A misread quote can make one record swallow the next, so the count is asserted before any
    // item is indexed.
    ASSERT_EQ(r["items"].size(), c.titles.size()) << c.name << ": " << r;
    for (std::size_t i = 0; i < c.titles.size(); ++i) EXPECT_EQ(r["items"][i]["title"], c.titles[i]) << c.name;
    EXPECT_EQ(r["items"][0]["sourceType"], c.source_type) << c.name;
    // The DOI and the author list are read from the item's detail, which carries the bibliographic
    // record.
    Value d = f.ok("get_research_item", {{"id", r["items"][0]["id"]}});
    EXPECT_EQ(d["sourceMetadata"]["doi"], c.doi) << c.name << ": " << d;
    EXPECT_EQ(d["sourceMetadata"]["authors"].size(), c.authors) << c.name << ": " << d;
  }
}

TEST(ResearchImport, Refusals) {
  ResearchFixture f;
  const fs::path txt = f.write_outside("refs.txt", "@book{a, title={A}}");
  const fs::path bad_json = f.write_outside("refs.json", "[{");
  // A lone E9 byte is an accented letter in Latin-1 but an incomplete sequence in UTF-8.
  const fs::path latin1 = f.write_outside("refs.bib", "@book{a, title={Caf\xE9}}");
  // A folder with a fitting extension must still be refused as a source file.
  fs::create_directories(f.home.root / "folder.bib");
  struct Case {
    Value fields;
    std::string expected;  // the start of the error text
  };
  // The first case has two faults, a series without a scope id and a .txt file. The scope error
  // wins, so scope is checked before the file type.
  const std::vector<Case> cases = {
      {{{"sourcePath", txt.string()}, {"scopeType", "series"}}, "Book and series research scopes require a scope id."},
      {{{"sourcePath", "  "}, {"scopeType", "global"}}, "Import source file does not exist."},
      {{{"sourcePath", (f.home.root / "folder.bib").string()}, {"scopeType", "global"}},
       "Import source file does not exist."},
      {{{"sourcePath", latin1.string()}, {"scopeType", "global"}}, "stream did not contain valid UTF-8"},
      {{{"sourcePath", txt.string()}, {"scopeType", "global"}},
       "Research imports support .bib, .json CSL, and .ris files."},
      {{{"sourcePath", bad_json.string()}, {"scopeType", "global"}}, "EOF while parsing"},
  };
  for (const auto& c : cases) {
    const std::string e = f.error("import_research_sources", c.fields);
    EXPECT_TRUE(e.starts_with(c.expected)) << e;
  }
  // None of these refusals may get as far as creating the database.
  EXPECT_FALSE(fs::exists(f.database_path()));
}

TEST(ResearchImport, AFailedRecordKeepsEarlierOnesAndLeavesNoItemWithoutMetadata) {
  ResearchFixture f;
  // The listing creates the tables; without them the trigger could not be attached.
  f.ok("list_research_items", Value::object());
  // a trigger refuses the second record's bibliographic record after its item row is written
  f.database().exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON research_source_metadata WHEN NEW.citation_key = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const fs::path bib =
      f.write_outside("refs.bib", "@book{good, title={G}}\n@book{bad, title={B}}\n@book{later, title={L}}");
  EXPECT_EQ(f.error("import_research_sources", import_fields(bib)), "refused");
  // "good" was finished before the failure and stays, the item row of "bad" is rolled back, and
  // "later" is not reached. That leaves one item.
  EXPECT_EQ(f.scalar("SELECT count(*) FROM research_items"), 1);
  EXPECT_EQ(f.scalar("SELECT count(*) FROM research_items i WHERE NOT EXISTS (SELECT 1 FROM research_source_metadata "
                     "sm WHERE sm.research_item_id = i.id)"),
            0);
}

TEST(ResearchImport, ResolveCitation) {
  ResearchFixture f;
  const std::string id = f.save("Source", "source", {{"sourceMetadata", {{"citationKey", "smith2020"}}}});
  // Archiving does not hide a source from citation lookup: the key still resolves below.
  f.ok("archive_research_item", {{"id", id}});
  // Spaces and the leading "@" are removed from the requested key before the search.
  Value d = f.ok("resolve_research_citation", {{"citationKey", " @smith2020 "}});
  EXPECT_EQ(d["item"]["id"], id);
  // Keys are compared with regard to case, and an unknown key answers null instead of failing.
  EXPECT_EQ(f.run("resolve_research_citation", {{"citationKey", "Smith2020"}}).payload, "null");
}

TEST(ResearchImport, NormalizeMetadataCreatesNothingWithoutADatabase) {
  ResearchFixture f;
  // Having no database counts as success, and not even its folder is made.
  EXPECT_TRUE(normalize_research_metadata_for_project(f.root));
  EXPECT_FALSE(fs::exists(f.root / ".vozododer"));
  fs::create_directories(f.root / ".vozododer");
  {
    SQLite::Database db(f.database_path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // An existing file at version 1 is brought up to date by the same call.
    db.exec("PRAGMA user_version = 1");
  }
  EXPECT_TRUE(normalize_research_metadata_for_project(f.root));
  EXPECT_EQ(f.scalar("PRAGMA user_version"), 2);
}

}  // namespace
}  // namespace voz::research::test
