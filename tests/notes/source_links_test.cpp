// Locate markers in note texts, the phrase search in manuscript texts, and the link rows made
// from them: inserted once, listed per note, re-found and migrated from older notes.
#include "core/files.hpp"
#include "notes/source_links.hpp"
#include "tests/notes/fixture.hpp"

namespace voz::ntest {
namespace {

using notes::ByteRange;
using notes::clean_locate_markers;
using notes::ParsedLocateMarker;
using notes::phrase_byte_ranges;

TEST(LocateMarkers, Cleaning) {
  // The number in a marker is its place in the cleaned text, in UTF-16 units, where the marker was
  // cut out.
  struct Case {
    std::string text;
    std::string cleaned;
    std::vector<ParsedLocateMarker> markers;
  };
  // Removed markers take no room: after "A" and "B" the second one sits at 2. A blank marker stays
  // in the text and does count: "a", its 13 characters and "b" put the next marker at 15. A marker
  // ends at the first "]]", so a nested one becomes part of the phrase and the rest stays as text.
  // The emoji takes two units, hence 2.
  const Case cases[] = {
      {"No markers here.", "No markers here.", {}},
      {"See [[locate:  the old mill  ]] there.", "See  there.", {{"the old mill", "explicit", 4}}},
      {"A[[locate:one]]B[[locate:two]]C", "ABC", {{"one", "explicit", 1}, {"two", "explicit", 2}}},
      {"x[[locate-inferred:in]]y[[locate:ex]]", "xy", {{"in", "inferred", 1}, {"ex", "explicit", 2}}},
      {"a[[locate:  ]]b[[locate:p]]", "a[[locate:  ]]b", {{"p", "explicit", 15}}},
      {"before [[locate:never closed", "before [[locate:never closed", {}},
      {"[[locate:a [[locate:b]] c]]", " c]]", {{"a [[locate:b", "explicit", 0}}},
      {"\xF0\x9F\x98\x80[[locate:x]]", "\xF0\x9F\x98\x80", {{"x", "explicit", 2}}},
  };
  for (const Case& c : cases) {
    auto r = clean_locate_markers(c.text);
    EXPECT_EQ(r.text, c.cleaned) << c.text;
    EXPECT_EQ(r.markers, c.markers) << c.text;
  }
}

// Case-insensitive matches land on exactly the characters that matched, also where
// lower-casing changes how many bytes a character takes.
TEST(LocateMarkers, PhraseSearch) {
  const std::string dotted_i = "\xC4\xB0";     // İ: lower-cases to i + combining dot (3 bytes)
  const std::string sharp_s = "\xE1\xBA\x9E";  // ẞ: 3 bytes, lower-cases to ß (2 bytes)
  const std::string kelvin = "\xE2\x84\xAA";   // K (Kelvin sign): 3 bytes, lower-cases to k (1 byte)
  // The ranges are half-open byte offsets into the original text, not into a lower-cased copy
  // whose lengths may differ.
  struct Case {
    std::string text, phrase;
    std::vector<ByteRange> ranges;
  };
  // The phrase is trimmed first, and a blank one matches nothing. Matches don't overlap: in "aaaa"
  // the search goes on at 2 after the first "aa". With two dotted capitals in front, the match
  // starts at the second one, byte 2, and takes its 2 bytes and the 7 of "STANBUL" to end at 11.
  // Two Kelvin signs and "ING" take 9 bytes although the phrase "kking" has only 5.
  const Case cases[] = {
      {"The Mill and the mill", " mill ", {{17, 21}}},        // exact matches win over case-blind ones
      {"The Mill and the MILL", "mill", {{4, 8}, {17, 21}}},  // only case-blind ones: both
      {"aaaa", "aa", {{0, 2}, {2, 4}}},
      {"abc", "   ", {}},
      {dotted_i + dotted_i + "STANBUL then istanbul", dotted_i + "stanbul", {{2, 11}}},
      {"GRO" + sharp_s + " and more", "gro\xC3\x9F", {{0, 6}}},
      {kelvin + kelvin + "ING rules", "kking", {{0, 9}}},
      {"x" + kelvin + "EY y", "key", {{1, 6}}},
      {dotted_i + "X", "ix", {}},  // "i" alone is only part of what İ lower-cases to
  };
  for (const Case& c : cases) EXPECT_EQ(phrase_byte_ranges(c.text, c.phrase), c.ranges) << c.text << " / " << c.phrase;
}

TEST(NoteSourceLinks, InsertedOnceListedPerNote) {
  Book b;
  b.write("manuscript/ch.md", "---\ntitle: Ch\n---\nThe mill burned. Later the mill stood again.\n");
  // The marker with the higher anchor comes first, so the listing below has to sort them itself.
  const std::vector<ParsedLocateMarker> markers = {{"the mill", "explicit", 30}, {"no such phrase", "inferred", 5}};
  auto n = notes::insert_note_source_links(b.root, "notes\\n.md", "manuscript/ch.md", markers, "legacy");
  ASSERT_TRUE(n) << n.error();
  // A phrase that isn't found still gets a row, as an unresolved link, so both markers count.
  EXPECT_EQ(*n, 2u);
  // The same links under the forward-slash path add nothing, which also shows that the backslash
  // path was stored in that form.
  auto again = notes::insert_note_source_links(b.root, "notes/n.md", "manuscript/ch.md", markers, "legacy");
  EXPECT_EQ(*again, 0u);
  // Without markers the call answers 0 before it looks at the paths, either of which would
  // otherwise be unusable.
  auto empty = notes::insert_note_source_links(b.root, "../x.md", "/etc/passwd", {}, "legacy");
  EXPECT_EQ(*empty, 0u);
  EXPECT_EQ(notes::insert_note_source_links(b.root, "n.md", "../ch.md", markers, "legacy").error(),
            "Target path must stay inside the project.");
  EXPECT_EQ(notes::insert_note_source_links(b.root, "n.md", "missing.md", markers, "legacy").error(),
            "Could not read linked manuscript: No such file or directory (os error 2)");

  auto links = b.ok("list_note_source_links", {{"notePath", "notes/n.md"}});
  ASSERT_EQ(links.size(), 2u);
  const auto& unresolved = links[0];  // anchor 5 comes first
  EXPECT_EQ(unresolved["status"], "unresolved");
  EXPECT_EQ(unresolved["source"], "inferred");
  EXPECT_EQ(unresolved["targetStartOffset"], 0);
  EXPECT_EQ(unresolved["targetEndOffset"], 0);
  EXPECT_EQ(unresolved["targetPrefixText"], "");
  const auto& found = links[1];
  EXPECT_EQ(found["status"], "active");
  EXPECT_EQ(found["targetPath"], "manuscript/ch.md");
  EXPECT_EQ(found["noteAnchorOffset"], 30);
  // The frontmatter takes 18 characters, "The mill burned. " 17 and "Later " 6, which makes 41.
  // Prose annotations count from the body instead, so the two kinds of offset must not be mixed.
  // The capitalised "The mill" at 18 loses to the exact match.
  EXPECT_EQ(found["targetStartOffset"], 41);  // the exact occurrence, counted over the whole file
  EXPECT_EQ(found["targetEndOffset"], 49);
  EXPECT_EQ(found["targetSelectedText"], "the mill");
  EXPECT_EQ(found["targetPrefixText"], "---\ntitle: Ch\n---\nThe mill burned. Later ");
  EXPECT_EQ(found["targetSuffixText"], " stood again.\n");
  EXPECT_EQ(found["label"], "");
  // The key ties a link to its note, anchor, target and kind, which is how a repeated insert is
  // recognised. The percent sign skips a part this test does not pin down.
  EXPECT_EQ(b.count("SELECT count(*) FROM note_source_links WHERE migration_key LIKE "
                    "'legacy:notes/n.md:30:manuscript/ch.md:%:explicit'"),
            1);
  EXPECT_EQ(b.error("list_note_source_links", {{"notePath", "../n.md"}}), "Note path must stay inside the project.");
}

TEST(NoteSourceLinks, AFailingInsertLeavesNoRowOfItsCall) {
  Book b;
  b.write("ch.md", "alpha beta gamma\n");
  ASSERT_TRUE(notes::insert_note_source_links(b.root, "n.md", "ch.md", {{"alpha", "explicit", 0}}, "legacy"));
  // The trigger lets "beta" in and stops "gamma". ABORT undoes only the failing statement, so
  // "beta" goes away only if the whole call runs in one transaction.
  b.db().exec(
      "CREATE TRIGGER refuse_gamma BEFORE INSERT ON note_source_links WHEN NEW.target_selected_text = 'gamma' "
      "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  auto r = notes::insert_note_source_links(b.root, "m.md", "ch.md", {{"beta", "explicit", 1}, {"gamma", "explicit", 2}},
                                           "legacy");
  EXPECT_EQ(r.error(), "refused by the test");
  // The one row left is "alpha" from the earlier call.
  EXPECT_EQ(b.count("SELECT count(*) FROM note_source_links"), 1);
}

// The phrase is pasted into the SQL text, so it must not hold a single quote.
std::string link_id(const Book& b, const std::string& phrase) {
  return b.db()
      .execAndGet("SELECT id FROM note_source_links WHERE target_selected_text = '" + phrase + "'")
      .getString();
}

TEST(NoteSourceLinks, ResolvingFindsThePassageAgainAndStoresIt) {
  Book b;
  b.write("ch.md", "one red door\n");
  ASSERT_TRUE(notes::insert_note_source_links(b.root, "n.md", "ch.md", {{"red door", "explicit", 0}}, "legacy"));
  const std::string id = link_id(b, "red door");
  // With the time set far back, a new updatedAt shows even if everything here runs within one
  // second.
  b.db().exec("UPDATE note_source_links SET updated_at = '2000-01-01T00:00:00Z'");
  auto resolve = [&] { return b.ok("resolve_note_source_link", {{"linkId", id}}); };

  auto same = resolve();
  EXPECT_EQ(same["resolved"], true);
  EXPECT_EQ(same["startOffset"], 4);
  EXPECT_TRUE(same["message"].is_null());
  EXPECT_NE(same["link"]["updatedAt"], "2000-01-01T00:00:00Z");

  struct Step {
    std::string text;
    bool resolved;
    long long start;
  };
  // The steps share one row and run in order, each starting from what the one before stored. That
  // is why the last expects 4, the start found for "RED DOOR". In the second step the hits are at
  // 2 and 16, and "one " stands only before the latter. With no agreeing context the first hit is
  // taken, where a prose annotation would stay unresolved.
  const Step steps[] = {
      {"Prologue. one red door\n", true, 14},    // moved: shifted offsets, stored
      {"a red door, one red door\n", true, 16},  // twice: the one whose prefix agrees
      {"a red door, a red door.\n", true, 2},    // twice, no context agrees: the first
      {"one RED DOOR\n", true, 4},               // only with other capitals
      {"the door is gone\n", false, 4},          // not found: stored offsets stay
  };
  for (const Step& s : steps) {
    b.write("ch.md", s.text);
    auto r = resolve();
    EXPECT_EQ(r["resolved"], s.resolved) << s.text;
    EXPECT_EQ(r["targetPath"], "ch.md");
    EXPECT_EQ(r["link"]["status"], s.resolved ? "active" : "unresolved") << s.text;
    if (s.resolved) {
      EXPECT_EQ(r["startOffset"], s.start) << s.text;
      // "red door" is 8 characters long, also when it was matched in capitals.
      EXPECT_EQ(r["endOffset"], s.start + 8) << s.text;
      EXPECT_EQ(b.count("SELECT target_start_offset FROM note_source_links"), s.start) << s.text;
    } else {
      // Not finding the passage is still a successful answer: the offsets are null and the link
      // keeps its old ones. An unknown id or an unreadable file, below, is an error.
      EXPECT_TRUE(r["startOffset"].is_null());
      EXPECT_EQ(r["message"], "Vozododer could not confidently find this passage in the linked manuscript.");
      EXPECT_EQ(r["link"]["targetStartOffset"], s.start);
      EXPECT_EQ(b.count("SELECT target_start_offset FROM note_source_links"), s.start);
    }
    // The phrase stays as it was linked. Storing "RED DOOR" after the fourth step would change
    // what later searches look for.
    EXPECT_EQ(r["link"]["targetSelectedText"], "red door");
  }
  EXPECT_EQ(b.error("resolve_note_source_link", {{"linkId", "nope"}}), "Source link not found.");
  fs::remove(b.root / "ch.md");
  EXPECT_EQ(b.error("resolve_note_source_link", {{"linkId", id}}),
            "Could not read linked manuscript: No such file or directory (os error 2)");
}

// The linked_chapter line is what names the target of the note's markers.
std::string linked_note(const std::string& chapter, const std::string& body) {
  return "---\ntype: note\nlinked_chapter: " + chapter + "\n---\n" + body;
}

TEST(NoteSourceLinks, MigratingOlderNotes) {
  Book b;
  b.write("manuscript/ch.md", "The mill burned down. The river rose.\n");
  b.write("notes/a.md", linked_note("manuscript/ch.md", "About [[locate:the mill]] and [[locate:the river]].\n"));
  // This file has a marker but names no linked chapter, so it is reported as skipped and left as
  // it is.
  b.write("manuscript/ch2.md", "Chapter with a [[locate:marker]] in it.\n");
  b.write("notes/crlf.md", "---\r\ntype: note\r\nlinked_chapter: manuscript/ch.md\r\n---\r\n[[locate:the mill]]\r\n");
  // A blank marker gives no link, so this note appears neither as modified nor as skipped.
  b.write("notes/blank.md", linked_note("manuscript/ch.md", "only [[locate:  ]] here\n"));
  b.write("notes/plain.md", "No markers at all.\n");

  auto r = b.ok("migrate_note_source_links", json::Value::object());
  // the note with CR LF line ends is a linked note like the others
  EXPECT_EQ(r["migratedCount"], 3);
  EXPECT_EQ(r["modifiedFiles"], json::Value({"notes/a.md", "notes/crlf.md"}));
  EXPECT_EQ(r["skippedMarkers"], json::Value({"manuscript/ch2.md"}));
  ASSERT_TRUE(r["snapshot"].is_object());
  // Only the notes that are about to change are copied.
  ASSERT_EQ(r["snapshot"]["files"].size(), 2u);
  EXPECT_EQ(r["snapshot"]["files"][0]["originalPath"], "notes/a.md");
  const fs::path copy = r["snapshot"]["files"][0]["snapshotPath"].get<std::string>();
  // The copy still holds the marker, so it was taken before the rewrite.
  EXPECT_NE(core::read_file(copy).value().find("[[locate:the mill]]"), std::string::npos);

  EXPECT_EQ(b.read("notes/a.md"), linked_note("manuscript/ch.md", "About  and .\n"));
  EXPECT_EQ(b.read("manuscript/ch2.md"), "Chapter with a [[locate:marker]] in it.\n");
  auto links = b.ok("list_note_source_links", {{"notePath", "notes/a.md"}});
  ASSERT_EQ(links.size(), 2u);
  // Note anchors count over the whole file, frontmatter included, and fall where the marker stood.
  // The text is plain ASCII, so its byte size equals the count of units.
  const long long front = std::string("---\ntype: note\nlinked_chapter: manuscript/ch.md\n---\nAbout ").size();
  EXPECT_EQ(links[0]["noteAnchorOffset"], front);
  EXPECT_EQ(links[0]["targetStartOffset"], 0);
  EXPECT_EQ(links[1]["targetSelectedText"], "the river");
  // Only the marker is cut out: the CR LF ends, that of its own line too, stay as they were.
  EXPECT_EQ(b.read("notes/crlf.md"), "---\r\ntype: note\r\nlinked_chapter: manuscript/ch.md\r\n---\r\n\r\n");
  EXPECT_EQ(b.count("SELECT count(*) FROM note_source_links WHERE migration_key LIKE 'legacy:%'"), 3);

  // With no markers left to migrate there is nothing to copy, so no snapshot is made.
  auto second = b.ok("migrate_note_source_links", json::Value::object());
  EXPECT_EQ(second["migratedCount"], 0);
  EXPECT_EQ(second["modifiedFiles"], json::Value::array());
  EXPECT_TRUE(second["snapshot"].is_null());

  // markers whose links already exist: snapshotted, not rewritten
  b.write("notes/a.md", linked_note("manuscript/ch.md", "About [[locate:the mill]] and [[locate:the river]].\n"));
  auto third = b.ok("migrate_note_source_links", json::Value::object());
  EXPECT_EQ(third["migratedCount"], 0);
  EXPECT_TRUE(third["snapshot"].is_object());
  EXPECT_EQ(third["modifiedFiles"], json::Value::array());
  EXPECT_NE(b.read("notes/a.md").find("[[locate:the mill]]"), std::string::npos);
}

// A note whose rewrite fails keeps its markers and gets no rows, so the next run migrates it;
// links committed without the rewrite would make every later run skip the note for good.
TEST(NoteSourceLinks, AFailedRewriteLeavesTheNoteToTheNextRun) {
  Book b;
  b.write("manuscript/ch.md", "The mill burned down.\n");
  const std::string note = linked_note("manuscript/ch.md", "About [[locate:the mill]].\n");
  b.write("notes/a.md", note);
  // The hook answers false just before a.md would be replaced, which breaks off that save and
  // leaves other files alone.
  core::g_before_rename_hook = [](const fs::path& target) { return target.filename() != "a.md"; };
  const std::string e = b.error("migrate_note_source_links", json::Value::object());
  // The hook is global, so it is cleared before the checks: left in place, it would also stop the
  // second run below and saves of any a.md in later tests.
  core::g_before_rename_hook = nullptr;
  EXPECT_EQ(e, "The save was interrupted before the file was replaced.");
  EXPECT_EQ(b.read("notes/a.md"), note);
  // The link rows depend on the rewrite having worked, so none may remain here.
  EXPECT_EQ(b.count("SELECT count(*) FROM note_source_links"), 0);

  auto r = b.ok("migrate_note_source_links", json::Value::object());
  EXPECT_EQ(r["migratedCount"], 1);
  EXPECT_EQ(b.read("notes/a.md"), linked_note("manuscript/ch.md", "About .\n"));
}

// A note that cannot be opened again under the name the walk reported (here: a file name that
// is not UTF-8) is reported as skipped and does not stop the other notes.
TEST(NoteSourceLinks, ANoteThatCannotBeReopenedIsSkipped) {
  Book b;
  b.write("manuscript/ch.md", "The mill burned down.\n");
  const std::string note = linked_note("manuscript/ch.md", "About [[locate:the mill]].\n");
  b.write("notes/a.md", note);
  // The lone FF byte makes a file name that isn't valid UTF-8.
  b.write("notes/\xFF.md", note);
  auto r = b.ok("migrate_note_source_links", json::Value::object());
  EXPECT_EQ(r["migratedCount"], 1);
  EXPECT_EQ(r["modifiedFiles"], json::Value({"notes/a.md"}));
  // The bytes EF BF BD are the replacement character that stands for FF in the report. A file of
  // that name does not exist, which is why the note can't be opened again.
  EXPECT_EQ(r["skippedMarkers"], json::Value({"notes/\xEF\xBF\xBD.md"}));
  EXPECT_EQ(b.read("notes/\xFF.md"), note);
}

}  // namespace
}  // namespace voz::ntest
