// Saving, archiving, reading and listing research items through the command table.
#include <gtest/gtest.h>

#include <regex>

#include "tests/research/fixture.hpp"

namespace voz::research::test {
namespace {

// Exercises saving, archiving, reading and listing of research items through the command table.
// The helper here gives a request that would succeed as it stands, and the extra fields override
// it, so each case shows just what it changes. Tests save through commands and check the answers.
// They go to the database directly for states no save produces, such as fixed time stamps or
// broken JSON, and for row counts that show a failed save left nothing behind.
Value base(Value extra = Value::object()) {
  Value f = {{"scopeType", "book"}, {"scopeId", "b"}, {"title", "Title"}, {"kind", "idea"}};
  for (auto& [k, v] : extra.items()) f[k] = v;
  return f;
}

TEST(ResearchItems, SaveRefusalsInTheirOrderAndNothingWritten) {
  ResearchFixture f;
  struct Case {
    Value fields;
    std::string expected;
  };
  // Where a case holds two faults, the expected text belongs to the check that runs first. "Idea"
  // and "Active" fail because names are matched with regard to case.
  const std::vector<Case> cases = {
      // the scope comes before the kind, the kind before the status, and so on
      {base({{"scopeType", "shelf"}, {"scopeId", nullptr}, {"kind", "Idea"}}),
       "Book and series research scopes require a scope id."},
      {base({{"scopeType", "series"}, {"scopeId", "  "}}), "Book and series research scopes require a scope id."},
      {base({{"kind", "Idea"}, {"status", "nope"}}), "Unsupported research item kind."},
      {base({{"kind", " "}}), "Unsupported research item kind."},
      {base({{"status", ""}, {"sourceType", "tv"}}), "Unsupported research status."},
      {base({{"status", "Active"}}), "Unsupported research status."},
      {base({{"sourceType", "tv"}, {"title", " "}}), "Unsupported research source type."},
      {base({{"title", "  \t"}}), "Research item title is required."},
  };
  for (const auto& c : cases) EXPECT_EQ(f.error("save_research_item", c.fields), c.expected) << c.fields.dump();
  // these refusals come before the database is opened
  EXPECT_FALSE(fs::exists(f.database_path()));
  // The collection id is trimmed before it is compared, so " self " is still the item itself. The
  // last case names an id that no row has.
  const std::vector<Case> collection_cases = {
      {base({{"kind", "collection"}, {"collectionId", "c"}}),
       "A collection cannot be inside another collection in v1."},
      {base({{"id", "self"}, {"collectionId", " self "}}), "A research item cannot be inside itself."},
      {base({{"collectionId", "nothing"}}), "Choose an existing collection."},
  };
  for (const auto& c : collection_cases)
    EXPECT_EQ(f.error("save_research_item", c.fields), c.expected) << c.fields.dump();
  // The helper opens the file without the create flag, so this count also shows that the database
  // exists by now, though without items.
  EXPECT_EQ(f.scalar("SELECT count(*) FROM research_items"), 0);
}

TEST(ResearchItems, SaveNormalisesAndUpdatesInPlace) {
  ResearchFixture f;
  // Dashes in the kind, status and source type are accepted and stored as underscores.
  Value d = f.ok("save_research_item", base({{"title", "  A quote  "},
                                             {"kind", " quote-excerpt "},
                                             {"status", "needs-review"},
                                             {"sourceType", "archive-item"},
                                             {"summary", "  "},
                                             {"body", "  Line one\n\tline two  "},
                                             {"tags", {"Alpha", " alpha ", "", "Beta"}}}));
  const Value& item = d["item"];
  const std::string id = item["id"];
  // The pattern is that of a random version 4 UUID: a 4 opens the third group and 8, 9, a or b the
  // fourth.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(item["title"], "A quote");
  EXPECT_EQ(item["kind"], "quote_excerpt");
  EXPECT_EQ(item["status"], "needs_review");
  EXPECT_EQ(item["sourceType"], "archive_item");
  EXPECT_TRUE(item["summary"].is_null());
  // Trimming touches just the ends of the body; the inner line break and tab stay. The excerpt
  // below turns each run of white space into one space.
  EXPECT_EQ(item["body"], "Line one\n\tline two");
  EXPECT_EQ(item["bodyExcerpt"], "Line one line two");
  // Tags are trimmed, empty ones dropped and repeats removed without regard to case. The first
  // spelling wins, so "Alpha" stays and " alpha " goes.
  EXPECT_EQ(item["tags"], Value::array({"Alpha", "Beta"}));
  EXPECT_EQ(item["linkCount"], 0);
  EXPECT_TRUE(d["sourceMetadata"].is_null());
  EXPECT_EQ(d["attachments"], Value::array());

  // the keys of the answer come in the declared order
  auto r = f.run("get_research_item", {{"id", id}});
  // The raw text is searched because a parsed value would no longer show the order in which the
  // keys were written.
  EXPECT_EQ(r.payload.rfind(R"({"item":{"id":)", 0), 0u) << r.payload;
  EXPECT_NE(r.payload.find(R"("attachments":[],"links":[],"notes":[]})"), std::string::npos);

  // a second save of the id replaces the fields and keeps the creation time
  {
    auto db = f.database();
    // An old fixed stamp makes the next save's effect visible, even if both saves fall within the
    // same clock tick.
    SQLite::Statement w(db, "UPDATE research_items SET created_at = '1000', updated_at = '1000' WHERE id = ?1");
    w.bind(1, id);
    w.exec();
  }
  // This request leaves out the status, which was "needs_review", and the answer says "active". A
  // save replaces the item's fields with defaults where they are absent, so a caller must send
  // what it wants to keep.
  Value again = f.ok("save_research_item", base({{"id", id}, {"title", "Renamed"}, {"sourceType", "   "}}));
  EXPECT_EQ(again["item"]["title"], "Renamed");
  EXPECT_EQ(again["item"]["createdAt"], "1000");
  EXPECT_NE(again["item"]["updatedAt"], "1000");
  EXPECT_TRUE(again["item"]["sourceType"].is_null());
  EXPECT_EQ(again["item"]["status"], "active");
  EXPECT_EQ(f.scalar("SELECT count(*) FROM research_items"), 1);

  // an id of spaces makes a new item; an id with spaces around it is kept as sent
  f.ok("save_research_item", base({{"id", "   "}}));
  Value spaced = f.ok("save_research_item", base({{"id", " x "}}));
  EXPECT_EQ(spaced["item"]["id"], " x ");
  // Reading does not trim either: "x" does not find the item stored as " x ".
  EXPECT_FALSE(f.run("get_research_item", {{"id", "x"}}).ok);
  EXPECT_EQ(f.error("get_research_item", {{"id", "x"}}), "Query returned no rows");
}

TEST(ResearchItems, SourceMetadataIsCleanedAndReplacedWhole) {
  ResearchFixture f;
  // Each field here needs a different clean-up, so the expected values below differ from what was
  // sent.
  Value d = f.ok("save_research_item", base({{"kind", "source"},
                                             {"sourceMetadata",
                                              {{"citationKey", " @@smith2020 "},
                                               {"authors", {"Jane Doe", "jane doe", " "}},
                                               {"title", " Work "},
                                               {"doi", " 10.1000/ABC-Def 1 "},
                                               {"isbn", "978-0-12 345"},
                                               {"rawImportJson", "  "}}}}));
  const Value& m = d["sourceMetadata"];
  // Every leading "@" is removed, not just one, along with the spaces around the key.
  EXPECT_EQ(m["citationKey"], "smith2020");
  EXPECT_EQ(m["authors"], Value::array({"Jane Doe"}));
  EXPECT_EQ(m["editors"], Value::array());
  EXPECT_EQ(m["title"], "Work");
  // The DOI is lower-cased and loses its dash and inner spaces: "ABC-Def 1" becomes "abcdef1". The
  // ISBN likewise shrinks to its digits.
  EXPECT_EQ(m["doi"], "10.1000/abcdef1");
  EXPECT_EQ(m["isbn"], "978012345");
  EXPECT_TRUE(m["rawImportJson"].is_null());
  // The item repeats the citation key of its bibliographic record, so a listing can show it.
  EXPECT_EQ(d["item"]["citationKey"], "smith2020");
  const std::string id = d["item"]["id"];
  const std::string record_id = m["id"];

  // a save without metadata keeps it; an empty record clears every field but keeps the record
  Value kept = f.ok("save_research_item", base({{"id", id}, {"kind", "source"}}));
  EXPECT_EQ(kept["sourceMetadata"]["title"], "Work");
  Value cleared =
      f.ok("save_research_item", base({{"id", id}, {"kind", "source"}, {"sourceMetadata", Value::object()}}));
  // The same record id shows that the row was updated in place, not deleted and inserted again.
  EXPECT_EQ(cleared["sourceMetadata"]["id"], record_id);
  EXPECT_TRUE(cleared["sourceMetadata"]["citationKey"].is_null());
  EXPECT_TRUE(cleared["sourceMetadata"]["title"].is_null());
  EXPECT_EQ(cleared["sourceMetadata"]["authors"], Value::array());
  // An empty author list is stored as "[]" and not as NULL.
  EXPECT_EQ(f.scalar("SELECT count(*) FROM research_source_metadata WHERE authors_json = '[]'"), 1);

  // "@" alone leaves the empty key, spaces leave none
  Value at = f.ok("save_research_item", base({{"sourceMetadata", {{"citationKey", "@"}}}}));
  EXPECT_EQ(at["sourceMetadata"]["citationKey"], "");
  Value blank = f.ok("save_research_item", base({{"sourceMetadata", {{"citationKey", "  "}}}}));
  EXPECT_TRUE(blank["sourceMetadata"]["citationKey"].is_null());

  // NULL or unparsable author lists read as empty lists
  f.database().exec("UPDATE research_source_metadata SET authors_json = NULL, editors_json = '[1]'");
  Value read = f.ok("get_research_item", {{"id", id}});
  EXPECT_EQ(read["sourceMetadata"]["authors"], Value::array());
  EXPECT_EQ(read["sourceMetadata"]["editors"], Value::array());
}

TEST(ResearchItems, ItemAndMetadataLandTogether) {
  ResearchFixture f;
  f.ok("save_research_item", base({{"title", "First"}, {"sourceMetadata", {{"citationKey", "key1"}}}}));
  // a second item under a taken key fails whole: neither the item nor its record is written
  const std::string e =
      f.error("save_research_item", base({{"title", "Second"}, {"sourceMetadata", {{"citationKey", "@key1"}}}}));
  EXPECT_EQ(e, "UNIQUE constraint failed: research_source_metadata.citation_key");
  EXPECT_EQ(f.scalar("SELECT count(*) FROM research_items"), 1);
  EXPECT_EQ(f.scalar("SELECT count(*) FROM research_source_metadata"), 1);
  // an update of an existing item that fails the same way keeps its old fields
  const std::string id = f.save("Third", "source", {{"sourceMetadata", {{"citationKey", "key3"}}}});
  // The helper itself checks that the command fails; the text is not needed here. The title was
  // valid, so the metadata alone causes the failure.
  f.error("save_research_item",
          base({{"id", id}, {"title", "Changed"}, {"sourceMetadata", {{"citationKey", "key1"}}}}));
  Value d = f.ok("get_research_item", {{"id", id}});
  EXPECT_EQ(d["item"]["title"], "Third");
  EXPECT_EQ(d["sourceMetadata"]["citationKey"], "key3");
}

TEST(ResearchItems, Collections) {
  ResearchFixture f;
  const std::string shelf = f.save("Shelf", "collection");
  const std::string idea = f.save("Idea");
  // The collection id is sent with spaces and stored without them.
  Value inside = f.ok("save_research_item", base({{"collectionId", " " + shelf + " "}}));
  EXPECT_EQ(inside["item"]["collectionId"], shelf);
  // The id exists but belongs to an idea, which gives a different message from an id that is not
  // found.
  EXPECT_EQ(f.error("save_research_item", base({{"collectionId", idea}})),
            "Research items can only be placed inside a collection.");
  EXPECT_EQ(f.error("save_research_item", base({{"kind", "collection"}, {"collectionId", shelf}})),
            "A collection cannot be inside another collection in v1.");
  f.ok("archive_research_item", {{"id", shelf}});
  // An archived collection is treated as if it were missing when something is to be placed in it.
  EXPECT_EQ(f.error("save_research_item", base({{"collectionId", shelf}})), "Choose an existing collection.");
  // A blank id means no collection, not an unknown one.
  Value none = f.ok("save_research_item", base({{"collectionId", "  "}}));
  EXPECT_TRUE(none["item"]["collectionId"].is_null());
}

TEST(ResearchItems, ArchiveSetsStatusAndTime) {
  ResearchFixture f;
  const std::string id = f.save("Old", "idea", {{"status", "draft"}});
  // A stamp of "5" cannot come from the clock, so any change to it is the command's doing.
  f.database().exec("UPDATE research_items SET updated_at = '5'");
  Value d = f.ok("archive_research_item", {{"id", id}});
  EXPECT_EQ(d["item"]["status"], "archived");
  EXPECT_NE(d["item"]["updatedAt"], "5");
  f.database().exec("UPDATE research_items SET updated_at = '5'");
  Value again = f.ok("archive_research_item", {{"id", id}});
  // Archiving an item that is already archived is no error and still renews the time.
  EXPECT_NE(again["item"]["updatedAt"], "5");
  EXPECT_EQ(f.error("archive_research_item", {{"id", "missing"}}), "Query returned no rows");
}

TEST(ResearchItems, ListingFilters) {
  ResearchFixture f;
  // Each item has its own mark (tag, status, hidden metadata title or scope), so a filter that
  // finds the wrong one shows up at once.
  const std::string canon = f.save("Canon rule", "canon_note", {{"tags", {"worldbuilding"}}});
  const std::string quote = f.save("Quote", "quote", {{"status", "archived"}});
  const std::string source =
      f.save("Plain", "source", {{"scopeType", "series"}, {"sourceMetadata", {{"title", "the hidden archive"}}}});
  const std::string global = f.save("Global idea", "idea", {{"scopeType", "global"}, {"body", "about 50% of it"}});
  f.ok("add_research_link",
       {{"researchItemId", canon}, {"targetType", "chapter"}, {"targetId", "c1"}, {"targetPath", "manuscript/ch1.md"}});
  f.ok("add_research_link",
       {{"researchItemId", quote}, {"targetType", "scene"}, {"targetId", "s1"}, {"targetPath", "manuscript/ch2.md"}});
  // another program may give a source a second record: the item still lists once, found by either
  f.database().exec("INSERT INTO research_source_metadata (id, research_item_id, title) VALUES ('extra', '" + source +
                    "', 'Second record')");

  // Both sides are sorted because ids are random and this test is about which items match, not
  // their order.
  auto ids = [&](Value filters) {
    std::vector<std::string> out;
    for (const auto& item : f.ok("list_research_items", std::move(filters))) out.push_back(item["id"]);
    std::sort(out.begin(), out.end());
    return out;
  };
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(ids(Value::object()), sorted({canon, quote, source, global}));
  // A filter is trimmed and its dash becomes an underscore, as in a save. Case is not changed, so
  // "Canon_note" below matches nothing and raises no error.
  EXPECT_EQ(ids({{"kind", " canon-note "}}), sorted({canon}));
  EXPECT_EQ(ids({{"kind", "Canon_note"}}), sorted({}));
  // A scope type that is not known exactly as written is read as "book": "Series" lists the two
  // book items, while "series" finds the source.
  EXPECT_EQ(ids({{"scopeType", "Series"}}), sorted({canon, quote}));
  EXPECT_EQ(ids({{"scopeType", "series"}}), sorted({source}));
  EXPECT_EQ(ids({{"status", "archived"}}), sorted({quote}));
  // A blank or null filter is the same as none.
  EXPECT_EQ(ids({{"status", "  "}, {"kind", nullptr}}), sorted({canon, quote, source, global}));
  // Part of a tag is enough: "world" is found in "worldbuilding".
  EXPECT_EQ(ids({{"tag", "world"}}), sorted({canon}));
  // The search ignores case and reaches the bibliographic title, which the item's own title
  // "Plain" does not contain. The next query finds the second record in the same way.
  EXPECT_EQ(ids({{"query", "HIDDEN"}}), sorted({source}));
  EXPECT_EQ(ids({{"query", "second"}}), sorted({source}));
  EXPECT_EQ(ids({{"query", " rule "}}), sorted({canon}));
  // The search text also looks in the body, here with a percent sign in it.
  EXPECT_EQ(ids({{"query", "50%"}}), sorted({global}));
  EXPECT_EQ(ids({{"linkedTargetPath", "manuscript/ch2.md"}}), sorted({quote}));
  EXPECT_EQ(ids({{"linkedTargetType", "chapter"}, {"linkedTargetId", "c1"}}), sorted({canon}));
  // Link filters are combined: the chapter link belongs to one item and the ch2.md link to
  // another, so no item meets both.
  EXPECT_EQ(ids({{"linkedTargetType", "chapter"}, {"linkedTargetPath", "manuscript/ch2.md"}}), sorted({}));

  Value canon_row = f.ok("list_research_items", {{"kind", "canon_note"}})[0];
  EXPECT_EQ(canon_row["linkCount"], 1);
  // The number of keys fixes the shape of a listing row; a field added to or taken from it must be
  // counted here.
  EXPECT_EQ(canon_row.size(), 18u);
}

TEST(ResearchItems, ListingOrderAndLimits) {
  ResearchFixture f;
  f.ok("list_research_items", Value::object());
  {
    auto db = f.database();
    // One transaction spares a commit for each of the 505 inserts. It must be committed before the
    // block ends, or the rows are rolled back.
    SQLite::Transaction tx(db);
    SQLite::Statement w(db,
                        "INSERT INTO research_items (id, project_id, scope_type, scope_id, title, kind, created_at, "
                        "updated_at) VALUES (?1, 'p', 'book', 'p', ?2, 'idea', '1', ?3)");
    // 505 rows are five more than the largest page, so the cap can be seen. The stamps run from
    // 1000 to 1504, all four digits long, so they sort alike as text and as numbers.
    for (int i = 0; i < 505; ++i) {
      w.bind(1, "id" + std::to_string(i));
      w.bind(2, "item " + std::to_string(i));
      w.bind(3, std::to_string(1000 + i));
      w.exec();
      // A statement that has been run must be reset before new values can be bound to it.
      w.reset();
    }
    tx.commit();
  }
  auto count = [&](Value filters) { return f.ok("list_research_items", std::move(filters)).size(); };
  // Without a limit, or with null, a page has 200 rows. Values below 1 are raised to 1 and values
  // above 500 lowered to 500; neither is an error.
  EXPECT_EQ(count(Value::object()), 200u);
  EXPECT_EQ(count({{"limit", 0}}), 1u);
  EXPECT_EQ(count({{"limit", -5}}), 1u);
  EXPECT_EQ(count({{"limit", 10000}}), 500u);
  EXPECT_EQ(count({{"limit", nullptr}}), 200u);
  Value newest = f.ok("list_research_items", {{"limit", 2}});
  EXPECT_EQ(newest[0]["id"], "id504");
  EXPECT_EQ(newest[1]["id"], "id503");

  // equal stamps: by title without regard to ASCII case; unreadable tags read as none
  f.database().exec(
      "UPDATE research_items SET updated_at = '9999', tags_json = 'not json' WHERE id IN ('id1', 'id2', 'id3');"
      "UPDATE research_items SET title = 'beta' WHERE id = 'id1';"
      "UPDATE research_items SET title = 'Alpha' WHERE id = 'id2';"
      "UPDATE research_items SET title = 'Gamma' WHERE id = 'id3';");
  Value top = f.ok("list_research_items", {{"limit", 3}});
  // In byte order "Gamma" would come before "beta", since capitals sort first. Beta in the middle
  // shows that case is ignored.
  EXPECT_EQ(top[0]["title"], "Alpha");
  EXPECT_EQ(top[1]["title"], "beta");
  EXPECT_EQ(top[2]["title"], "Gamma");
  EXPECT_EQ(top[0]["tags"], Value::array());
}

TEST(ResearchItems, DetailListsNewestFirst) {
  ResearchFixture f;
  const std::string id = f.save("Item");
  for (const char* body : {"first", "second", "third"})
    f.ok("add_research_note", {{"researchItemId", id}, {"body", body}});
  auto db = f.database();
  // Notes added this quickly may share a stamp. The stamps 1, 3 and 2 rule out ties and give an
  // order that is neither that of insertion nor its reverse.
  db.exec(
      "UPDATE research_notes SET created_at = '1' WHERE body = 'first';"
      "UPDATE research_notes SET created_at = '3' WHERE body = 'second';"
      "UPDATE research_notes SET created_at = '2' WHERE body = 'third';");
  Value d = f.ok("get_research_item", {{"id", id}});
  ASSERT_EQ(d["notes"].size(), 3u);
  EXPECT_EQ(d["notes"][0]["body"], "second");
  EXPECT_EQ(d["notes"][1]["body"], "third");
  EXPECT_EQ(d["notes"][2]["body"], "first");
}

TEST(ResearchItems, BodyExcerpts) {
  ResearchFixture f;
  std::string words;
  // 400 letters with single spaces between them make 799 characters, well over the excerpt's
  // length.
  for (int i = 0; i < 400; ++i) words += i ? " a" : "a";
  struct Case {
    std::string body;
    Value excerpt;
  };
  std::string long_excerpt;
  // 180 pairs of letter and space are exactly 360 characters. The cut falls after a space, and
  // that space stays in front of the dots.
  for (int i = 0; i < 180; ++i) long_excerpt += "a ";
  // The limit is 360 characters, not bytes. The accented case has 120 + 1 + 239 = 360 characters
  // in 361 bytes and stays whole, while 361 plain letters lose one and gain the dots.
  const std::vector<Case> cases = {
      {words, long_excerpt + "..."},
      {"one\n\n\ttwo   three", "one two three"},
      {std::string(360, 'x'), std::string(360, 'x')},
      {std::string(120, 'x') + "\xC3\xA9" + std::string(239, 'y'),
       std::string(120, 'x') + "\xC3\xA9" + std::string(239, 'y')},
      {std::string(361, 'x'), std::string(360, 'x') + "..."},
  };
  for (const auto& c : cases) {
    Value d = f.ok("save_research_item", base({{"body", c.body}}));
    EXPECT_EQ(d["item"]["bodyExcerpt"], c.excerpt) << c.body.substr(0, 20);
  }
  // a body of white space keeps its text (stored as written by another program) but has no excerpt
  const std::string id = f.save("Blank body");
  {
    auto db = f.database();
    // A save would trim this body away, so it is written to the table directly.
    SQLite::Statement w(db, "UPDATE research_items SET body = ' \n ' WHERE id = ?1");
    w.bind(1, id);
    w.exec();
  }
  Value d = f.ok("get_research_item", {{"id", id}});
  EXPECT_EQ(d["item"]["body"], " \n ");
  EXPECT_TRUE(d["item"]["bodyExcerpt"].is_null());
}

TEST(ResearchItems, RequestReadingErrors) {
  ResearchFixture f;
  struct Case {
    const char* command;
    std::string request;  // JSON text of `request`
    std::string expected_end;
  };
  // The path is already a quoted and escaped JSON string, so it can be pasted into the raw request
  // texts below.
  const std::string p = json::to_compact(Value(f.root.string()));
  // 9223372036854775808 is one more than a signed 64-bit integer can hold. The request with just a
  // title lacks both scopeType and kind, and the error names scopeType, the first of them.
  const std::vector<Case> cases = {
      {"list_research_items", R"({"projectPath":)" + p + R"(,"limit":2.5})",
       "invalid type: floating point `2.5`, expected i64"},
      {"list_research_items", R"({"projectPath":)" + p + R"(,"limit":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"save_research_item", R"({"projectPath":)" + p + R"(,"title":"t"})", "missing field `scopeType`"},
      {"save_research_item", R"({"projectPath":)" + p + R"(,"scopeType":"book","title":"t"})", "missing field `kind`"},
      {"save_research_item",
       R"({"projectPath":)" + p + R"(,"scopeType":"book","title":"t","kind":"idea","sourceMetadata":1})",
       "invalid type: integer `1`, expected struct ResearchSourceMetadataInput"},
      {"save_research_item",
       R"({"projectPath":)" + p + R"(,"scopeType":"book","title":"t","kind":"idea","sourceMetadata":{"authors":[3]}})",
       "invalid type: integer `3`, expected a string"},
      {"save_research_item",
       R"({"projectPath":)" + p + R"(,"scopeType":"book","title":"t","kind":"idea","sourceMetadata":{"volume":12}})",
       "invalid type: integer `12`, expected a string"},
      {"delete_research_note", R"("x")", "expected struct DeleteResearchNoteRequest"},
      {"delete_research_note", R"([)" + p + R"(,"a","b"])", "invalid length 3, expected fewer elements in array"},
      {"get_research_item", R"({"projectPath":)" + p + R"(,"id":7})", "invalid type: integer `7`, expected a string"},
      {"add_research_link", R"({"projectPath":)" + p + R"(,"researchItemId":"a","targetType":"book"})",
       "missing field `targetId`"},
      {"import_research_sources", R"({"projectPath":)" + p + R"(,"sourcePath":"a.bib"})", "missing field `scopeType`"},
  };
  for (const auto& c : cases) {
    // The call bypasses the fixture's own helper, which would add a project path to an object;
    // here the request must arrive exactly as written.
    auto r = testing::call(c.command, R"({"request":)" + c.request + "}");
    ASSERT_FALSE(r.ok) << c.command << " " << c.request;
    // The start of the message names the argument and the command, and the end gives the cause.
    // Checking the two apart leaves the text between them open.
    EXPECT_TRUE(r.payload.starts_with("invalid args `request` for command `" + std::string(c.command) + "`: "))
        << r.payload;
    EXPECT_TRUE(r.payload.ends_with(c.expected_end)) << r.payload;
  }
  // the positional form reads like the object form
  const std::string id = f.save("Note holder");
  Value note = f.ok("add_research_note", {{"researchItemId", id}, {"body", "b"}});
  // The array gives the fields by position: first the project path, then the note id.
  auto r = testing::call("delete_research_note", R"({"request":[)" + p + "," + json::to_compact(note["id"]) + "]}");
  EXPECT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.payload, "null");
  EXPECT_FALSE(fs::exists(f.root / "x"));
}

}  // namespace
}  // namespace voz::research::test
