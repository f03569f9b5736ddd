// Editorial Board answers captured as notes: the note file, the chapter fingerprint, the index
// in the chapter's notes, the links of its locate markers, comparing and retitling.
#include <regex>

#include "notes/captured_notes.hpp"
#include "project/frontmatter.hpp"
#include "tests/notes/fixture.hpp"

namespace voz::ntest {
namespace {

using notes::normalize_captured_ai_note_title;
using notes::sha256_normalized_markdown_body;

// Follows an Editorial Board answer from the capture request to the files and rows it leaves.
// create_captured_ai_chapter_note cleans the title, fingerprints the chapter's body, writes the
// note, lists it in the chapter's notes file and stores its locate markers as links; without a
// chapter the note belongs to the book. Comparing and retitling later work from what the note's
// frontmatter says. The capture helper builds the request and leaves chapterPath out when the
// chapter is empty, while a text of spaces is still sent. Failing captures are checked for
// leftovers, because a note that stayed would push the next try to another file name.
json::Value capture(const std::string& chapter, const std::string& title, const std::string& content) {
  json::Value r = {{"title", title},
                   {"boardMemberId", "editor-1"},
                   {"boardMemberName", "Ada Editor"},
                   {"assistantContent", content},
                   {"aiProvider", "openai"},
                   {"aiModel", "gpt-x"}};
  if (!chapter.empty()) r["chapterPath"] = chapter;
  return r;
}

// Tests depend on this exact text: the title goes into the note, and the markers look for "the
// mill" and "Rain came" in the body.
const char* kChapter = "---\ntitle: The Storm\n---\nThe mill burned. Rain came.\n";

TEST(CapturedNotes, TitlesAndFingerprints) {
  // A title made up of nothing but quotes and marks gets the stock title. Only the first line
  // counts, and 100 letters are cut to 90. In "## **Bold move**" the opening "## " and the closing
  // stars go, while the stars behind the space stay.
  const std::pair<std::string, std::string> titles[] = {
      {"  \"'#*`  ", "Captured editorial note"},
      {"## **Bold move**", "**Bold move"},
      {"# Pace\r\nSecond line", "Pace"},
      {std::string(100, 'a'), std::string(90, 'a')},
      {"\"Quoted\"", "Quoted"},
  };
  for (const auto& [in, out] : titles) EXPECT_EQ(normalize_captured_ai_note_title(in), out) << in;

  EXPECT_EQ(sha256_normalized_markdown_body(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The two blocks differ and the bodies do not, so editing frontmatter leaves the fingerprint as
  // it is.
  EXPECT_EQ(sha256_normalized_markdown_body("---\na: 1\n---\nBody\n"),
            sha256_normalized_markdown_body("---\nb: 2\n---\nBody\n"));
  // CR LF and a lone CR both count as LF, so saving a chapter with other line ends does not make
  // it look changed.
  EXPECT_EQ(sha256_normalized_markdown_body("One\r\nTwo\rThree\n"),
            sha256_normalized_markdown_body("One\nTwo\nThree\n"));
  // a block with CR LF line ends is a block too: the fingerprint leaves it out
  EXPECT_EQ(sha256_normalized_markdown_body("---\r\na: 1\r\n---\r\nBody\r\n"),
            sha256_normalized_markdown_body("---\na: 1\n---\nBody\n"));
}

TEST(CapturedNotes, ChapterScope) {
  Book b;
  b.write("manuscript/ch.md", kChapter);
  const std::string answer = "  Look at [[locate:the mill]] and [[locate-inferred:Rain came]].  ";
  // The spaces around the chapter path are trimmed, and the "# " is taken off the title before it
  // is stored or made into a file name.
  auto r = b.ok("create_captured_ai_chapter_note", capture(" manuscript/ch.md ", "# Pacing [notes]", answer));
  // The note goes into a folder named after the chapter, and its file name keeps just the words:
  // "Pacing [notes]" becomes pacing-notes.
  const std::string note_path = "manuscript/ch.notes/pacing-notes.md";
  EXPECT_EQ(r["entry"],
            json::parse(R"({"title":"Pacing [notes]","relativePath":")" + note_path +
                        R"(","kind":"note","depth":2,"isDocument":true,"orderIndex":null,"wordCount":null,)"
                        R"("shortDescription":"Captured from Ada Editor","linkedChapter":"manuscript/ch.md",)"
                        R"("boardMemberId":"editor-1","boardMemberName":"Ada Editor"})")
                .value());
  EXPECT_EQ(r["chapterBodySha256"], sha256_normalized_markdown_body(kChapter));

  const std::string text = b.read(note_path);
  // The \1 at captured_at repeats the group caught at created_at, so both must hold the same time.
  // The markers are cut out of the body without closing the gap, hence the two spaces in "Look at
  // and".
  EXPECT_TRUE(std::regex_match(
      text,
      std::regex("---\nid: note\\.[0-9a-f-]{36}\ntype: note\ntitle: Pacing \\[notes\\]\naliases: \\[\\]\n"
                 "short_description:\ncategories: \\[\\]\ntags: \\[\\]\nstatus: draft\n"
                 "created_at: (\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ)\nupdated_at:\nnote_type: ai-output\n"
                 "source: editorial-board\ncaptured_scope: chapter\nlinked_scene:\nlinked_chapter: manuscript/ch.md\n"
                 "linked_chapter_title: The Storm\nlinked_codex_entries: \\[\\]\npinned: false\nfavorite: false\n"
                 "include_in_ai_context: false\nai_context:\nboard_member_id: editor-1\nboard_member_name: Ada Editor\n"
                 "ai_provider: openai\nai_model: gpt-x\nai_provenance_id: \nchapter_hash_algorithm: sha256\n"
                 "chapter_hash_scope: body-after-frontmatter-normalized-lf\nchapter_body_sha256: [0-9a-f]{64}\n"
                 "captured_at: \\1\n---\n\nLook at  and \\.\n")))
      << text;

  // the chapter's notes file was created from its starter and lists the note
  const std::string index = b.read("manuscript/ch.notes.md");
  // The brackets of the title are escaped, as they would otherwise end the link text early. The
  // two spaces at the end of the link line are a Markdown line break.
  EXPECT_TRUE(std::regex_match(
      index, std::regex("---\nid: chapter_notes\\.[0-9a-f-]{36}\ntype: chapter_notes\n"
                        "for: manuscript/ch.md\n---\n\n## Captured Board Notes\n\n"
                        "- \\[Pacing \\\\\\[notes\\\\\\]\\]\\(manuscript/ch.notes/pacing-notes.md\\)  \n"
                        "  From: Ada Editor\\. Captured: [0-9TZ:-]{20}\\.\n")))
      << index;

  // the markers became links; anchors count from the start of the file, frontmatter included
  auto links = b.ok("list_note_source_links", {{"notePath", note_path}});
  ASSERT_EQ(links.size(), 2u);
  // The file opens with "---" and no line break before it, so the first match is the closing line.
  // Adding its 5 characters leads to the blank line above the body.
  const long long head = static_cast<long long>(text.find("\n---\n") + 5);
  // The distance includes the two leading spaces of the answer as it was sent: 2 + 8 = 10 behind
  // head.
  EXPECT_EQ(links[0]["noteAnchorOffset"], head + std::string("  Look at ").size());
  EXPECT_EQ(text.substr(head + 1, 8), "Look at ");  // one unit before the marker's place in the file
  // The marker says "the mill" and the chapter "The mill", so case does not matter. It stands at
  // the very start of the body, 4 + 17 + 4 = 25 characters into the file.
  EXPECT_EQ(links[0]["targetStartOffset"], std::string("---\ntitle: The Storm\n---\n").size());
  // The source tells the two marker forms apart: locate-inferred is stored as "inferred".
  EXPECT_EQ(links[1]["source"], "inferred");
  EXPECT_EQ(b.count("SELECT count(*) FROM note_source_links WHERE migration_key LIKE 'captured:%'"), 2);

  // the same title again: a second file name
  auto again = b.ok("create_captured_ai_chapter_note", capture("manuscript/ch.md", "Pacing [notes]", "Short."));
  // Here the number goes before the extension, so the second note is still a .md file.
  EXPECT_EQ(again["entry"]["relativePath"], "manuscript/ch.notes/pacing-notes-2.md");
  const std::string index2 = b.read("manuscript/ch.notes.md");
  // First and last place of the heading are the same, so the second note joined the existing
  // section.
  EXPECT_EQ(index2.find("## Captured Board Notes"), index2.rfind("## Captured Board Notes"));
  EXPECT_NE(index2.find("(manuscript/ch.notes/pacing-notes-2.md)"), std::string::npos);
}

TEST(CapturedNotes, BookScopeAndRefusals) {
  Book b;
  // A chapter path of spaces counts as no chapter, and the note goes to the book's notes folder.
  auto r = b.ok("create_captured_ai_chapter_note", capture("  ", "Overall", "Whole book [[locate:x]] advice."));
  EXPECT_EQ(r["entry"]["relativePath"], "notes/overall.md");
  // The key is absent from the entry, whereas the fingerprint below is present as null.
  EXPECT_FALSE(r["entry"].contains("linkedChapter"));
  EXPECT_TRUE(r["chapterBodySha256"].is_null());
  const std::string text = b.read("notes/overall.md");
  EXPECT_NE(text.find("\ncaptured_scope: book\nlinked_scene:\nlinked_chapter: \nlinked_chapter_title: \n"),
            std::string::npos);
  EXPECT_NE(text.find("\nchapter_body_sha256: \n"), std::string::npos);
  EXPECT_TRUE(notes::is_captured_editorial_board_note_frontmatter(project::parse_frontmatter(text).entries));
  // The answer did hold a marker, but without a chapter there is no text for it to point to. No
  // row is stored and the capture still succeeds.
  EXPECT_EQ(b.count("SELECT count(*) FROM note_source_links"), 0);

  b.write("manuscript/ch.md", kChapter);
  b.write("manuscript/ch.beat-sheet.md", "x");
  // The files that accompany a chapter lie beside it in the manuscript folder but are not
  // chapters, so the folder alone does not decide. The last path has the right form and fails when
  // the chapter is read.
  const std::pair<std::string, std::string> refused[] = {
      {"manuscript/ch.beat-sheet.md", "Captured AI notes must be linked to a manuscript chapter."},
      {"manuscript/ch.notes.md", "Captured AI notes must be linked to a manuscript chapter."},
      {"notes/overall.md", "Captured AI notes must be linked to a manuscript chapter."},
      {"../ch.md", "Chapter path must stay inside the project."},
      {"manuscript/none.md", "Could not read linked chapter: No such file or directory (os error 2)"},
  };
  for (const auto& [chapter, message] : refused)
    EXPECT_EQ(b.error("create_captured_ai_chapter_note", capture(chapter, "T", "Text")), message);
  // A refused capture must not leave a notes file made from the starter.
  EXPECT_FALSE(b.exists("manuscript/ch.notes.md"));
  EXPECT_FALSE(b.exists("manuscript/ch.beat-sheet.notes.md"));
}

TEST(CapturedNotes, IndexEntries) {
  Book b;
  const fs::path file = b.root / "ch.notes.md";
  // The file does not exist yet and is created. Called directly, the function writes the section
  // alone; the frontmatter seen in the chapter test is not its work.
  ASSERT_TRUE(
      notes::append_captured_ai_note_to_chapter_notes_index(file, "T", "n/a.md", "Ada", "2026-01-01T00:00:00Z"));
  EXPECT_EQ(b.read("ch.notes.md"),
            "\n## Captured Board Notes\n\n- [T](n/a.md)  \n  From: Ada. Captured: 2026-01-01T00:00:00Z.\n");
  // The note is already listed, so the call reports success and changes nothing: the later date
  // must not appear.
  ASSERT_TRUE(
      notes::append_captured_ai_note_to_chapter_notes_index(file, "T", "n/a.md", "Ada", "2026-02-02T00:00:00Z"));
  EXPECT_EQ(b.read("ch.notes.md").find("2026-02-02"), std::string::npos);

  // A heading on the very first line is not taken for the index, so a section of its own is added
  // at the end. The unfinished line "mine" first gets its line end and a blank line.
  b.write("top.md", "## Captured Board Notes\nmine");
  ASSERT_TRUE(notes::append_captured_ai_note_to_chapter_notes_index(b.root / "top.md", "T", "x.md", "Ada", "t"));
  EXPECT_EQ(b.read("top.md"),
            "## Captured Board Notes\nmine\n\n## Captured Board Notes\n\n- [T](x.md)  \n  From: Ada. Captured: t.\n");
}

// A chapter notes file that exists but cannot be read is never replaced by a fresh index, and
// the capture stops before writing its note.
TEST(CapturedNotes, AnUnreadableChapterNotesFileIsLeftAlone) {
  Book b;
  b.write("manuscript/ch.md", kChapter);
  // The bytes FF and FE do not occur in UTF-8, so the file exists and can be opened but not read
  // as text.
  const std::string unreadable = "---\ntype: chapter_notes\n---\nMy notes \xFF\xFE about this chapter.\n";
  b.write("manuscript/ch.notes.md", unreadable);
  const std::string e = b.error("create_captured_ai_chapter_note", capture("manuscript/ch.md", "Advice", "Text."));
  EXPECT_EQ(e, "Could not read the chapter notes file " + (b.root / "manuscript/ch.notes.md").string() +
                   ": stream did not contain valid UTF-8. It was left unchanged.");
  EXPECT_EQ(b.read("manuscript/ch.notes.md"), unreadable);
  EXPECT_FALSE(b.exists("manuscript/ch.notes/advice.md"));

  // The index function called by itself must refuse too. It answers false and does not treat the
  // file as missing, which would overwrite the user's notes.
  EXPECT_FALSE(notes::append_captured_ai_note_to_chapter_notes_index(b.root / "manuscript/ch.notes.md", "T", "a.md",
                                                                     "Ada", "t"));
  EXPECT_EQ(b.read("manuscript/ch.notes.md"), unreadable);
}

// A capture that fails after its note was written takes the note (and its links) back, so
// trying again leaves one note.
TEST(CapturedNotes, AFailedCaptureLeavesNothingToDuplicate) {
  Book b;
  b.write("manuscript/ch.md", kChapter);
  // The notes file is there from the start, so its exact text can be compared after the failures.
  b.write("manuscript/ch.notes.md", "---\ntype: chapter_notes\n---\n");
  // The first failure: the links cannot be stored because the database file is plain text.
  b.write(".vozododer/affordances.sqlite", "this is not a database, just some text in the way");
  EXPECT_EQ(
      b.error("create_captured_ai_chapter_note", capture("manuscript/ch.md", "Advice", "See [[locate:the mill]].")),
      "file is not a database: " + b.db_path().string());
  EXPECT_FALSE(b.exists("manuscript/ch.notes/advice.md"));
  // Clears the way for a new database, so the next attempt fails for another reason.
  fs::remove(b.db_path());

  // The second failure comes from a project file that is not valid JSON. Note, link rows and index
  // entry must all be missing afterwards.
  b.write("vozododer.project.json", "{ broken");
  EXPECT_FALSE(
      b.error("create_captured_ai_chapter_note", capture("manuscript/ch.md", "Advice", "See [[locate:the mill]]."))
          .empty());
  EXPECT_FALSE(b.exists("manuscript/ch.notes/advice.md"));
  EXPECT_EQ(b.count("SELECT count(*) FROM note_source_links"), 0);
  EXPECT_EQ(b.read("manuscript/ch.notes.md"), "---\ntype: chapter_notes\n---\n");
  fs::remove(b.root / "vozododer.project.json");

  auto r = b.ok("create_captured_ai_chapter_note", capture("manuscript/ch.md", "Advice", "See [[locate:the mill]]."));
  // The third attempt gets the plain name and one link. A note left by either failure would have
  // made it advice-2.md.
  EXPECT_EQ(r["entry"]["relativePath"], "manuscript/ch.notes/advice.md");
  EXPECT_FALSE(b.exists("manuscript/ch.notes/advice-2.md"));
  EXPECT_EQ(b.count("SELECT count(*) FROM note_source_links"), 1);
}

TEST(CapturedNotes, ComparingAndRetitling) {
  Book b;
  b.write("manuscript/ch.md", kChapter);
  b.write("notes/plain.md", "---\ntype: note\n---\nPlain.\n");
  const std::string note =
      b.ok("create_captured_ai_chapter_note", capture("manuscript/ch.md", "Advice", "Text."))["entry"]["relativePath"];
  auto compare = [&](const std::string& path) {
    return b.ok("compare_captured_ai_chapter_note_hash", {{"notePath", path}});
  };
  // A note that was not captured is no error: the first field says so and the rest are null.
  EXPECT_EQ(compare("notes/plain.md"),
            json::parse(R"({"isCapturedAiNote":false,"linkedChapter":null,"storedHash":null,"currentHash":null,)"
                        R"("unchanged":null,"message":null})")
                .value());
  auto same = compare(note);
  EXPECT_EQ(same["unchanged"], true);
  EXPECT_EQ(same["linkedChapter"], "manuscript/ch.md");
  EXPECT_EQ(same["message"], "Linked chapter unchanged since this note was captured.");
  b.write("manuscript/ch.md", "---\ntitle: Renamed storm\nstatus: final\n---\nThe mill burned. Rain came.\n");
  // Title and status changed but the body did not, so the chapter still counts as unchanged.
  EXPECT_EQ(compare(note)["unchanged"], true);
  // One word of the body differs, "fell" for "came", and that is enough.
  b.write("manuscript/ch.md", "---\ntitle: The Storm\n---\nThe mill burned. Rain fell.\n");
  auto changed = compare(note);
  EXPECT_EQ(changed["unchanged"], false);
  EXPECT_EQ(changed["message"], "Linked chapter has changed since this note was captured.");
  EXPECT_NE(changed["storedHash"], changed["currentHash"]);
  EXPECT_EQ(b.error("compare_captured_ai_chapter_note_hash", {{"notePath", "notes/none.md"}}),
            "Could not read captured note: No such file or directory (os error 2)");

  const std::string book_note =
      b.ok("create_captured_ai_chapter_note", capture("", "Book wide", "Text."))["entry"]["relativePath"];
  auto book = compare(book_note);
  EXPECT_EQ(book["isCapturedAiNote"], true);
  // A note on the whole book is a captured one, but with no chapter to compare there is no
  // message.
  EXPECT_TRUE(book["message"].is_null());

  auto retitled = b.ok("update_captured_ai_note_title", {{"notePath", note}, {"title", "  # New title\nmore"}});
  // Retitling keeps the file name, so links to the note and its index entry still lead to it.
  EXPECT_EQ(retitled["document"]["relativePath"], note);
  const std::string text = b.read(note);
  EXPECT_NE(text.find("\ntitle: \"New title\"\n"), std::string::npos) << text;
  // The captured body began without a heading; retitling puts one in, so the title stands both in
  // the frontmatter and in the text.
  EXPECT_NE(text.find("\n# New title\n"), std::string::npos) << text;
  EXPECT_TRUE(retitled["document"]["markdown"] == text);

  const std::string plain = b.read("notes/plain.md");
  // The note exists and is readable, but its frontmatter does not mark it as captured, and it must
  // keep every byte.
  EXPECT_EQ(b.error("update_captured_ai_note_title", {{"notePath", "notes/plain.md"}, {"title", "X"}}),
            "Only captured Editorial Board notes can be retitled here.");
  EXPECT_EQ(b.read("notes/plain.md"), plain);
  // none.txt does not exist either; the message shows that the file type is checked before the
  // file is read.
  EXPECT_EQ(b.error("update_captured_ai_note_title", {{"notePath", "notes/none.txt"}, {"title", "X"}}),
            "Not a Markdown note: notes/none.txt");
}

}  // namespace
}  // namespace voz::ntest
