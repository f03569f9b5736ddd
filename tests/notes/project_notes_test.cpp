// Numbered notes, and the beat sheets and chapter notes opened beside a chapter.
#include <algorithm>
#include <regex>

#include "notes/project_notes.hpp"
#include "tests/notes/fixture.hpp"

namespace voz::ntest {
namespace {

json::Value note(const Book& b, json::Value req) { return b.ok("create_project_note", std::move(req))["entry"]; }

TEST(ProjectNotes, TheNoteText) {
  // The line break in the title becomes a space and its quotes are escaped. The path loses its
  // trailing line ending and is quoted because of the colon and space inside it; a plain path is
  // written without quotes, as the linked chapter test below shows.
  const std::string text = notes::note_markdown("Say \"hi\"\nthere", std::string("manuscript/a b: c.md\r\n"), 7);
  // regex_match has to cover the whole text, so an extra, missing or reordered key fails. The 4
  // and the [89ab] in the id pin a random (version 4) UUID.
  EXPECT_TRUE(std::regex_match(
      text, std::regex("---\nid: note\\.[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\n"
                       "type: note\ntitle: \"Say \\\\\"hi\\\\\" there\"\naliases: \\[\\]\nshort_description:\n"
                       "categories: \\[\\]\ntags: \\[\\]\nstatus: draft\ncreated_at: unix:[0-9]+\nupdated_at:\n"
                       "note_type: scratch\nsource:\nlinked_scene:\nlinked_chapter: \"manuscript/a b: c.md\"\n"
                       "linked_codex_entries: \\[\\]\npinned: false\nfavorite: false\ninclude_in_ai_context: false\n"
                       "ai_context:\norder: 7\n---\n\n")))
      << text;
  // Without a chapter the key stays, with a space after its colon, which the other empty keys do
  // not have.
  EXPECT_NE(notes::note_markdown("N", std::nullopt, 1).find("\nlinked_chapter: \nlinked_codex_entries"),
            std::string::npos);
}

TEST(ProjectNotes, NumberedPerFolder) {
  Book b;
  b.write("notes/note-1.md", "x");
  b.write("notes/note-7.md", "x");
  b.write("notes/note-3-old.md", "x");
  // The next number is one above the highest in the folder: 7 gives 8, not the free 2. The capital
  // N keeps this file out of the count, or the next note would be 21.
  b.write("notes/Note-20.md", "x");
  b.write("vozododer.project.json", manifest_json({}));
  // A parentPath of blanks counts as not given, so the note goes to the section's own folder.
  auto e = note(b, {{"section", "Notes"}, {"parentPath", "   "}});
  EXPECT_EQ(e, json::parse(R"({"title":"Note 8","relativePath":"notes/note-8.md","kind":"note","depth":1,)"
                           R"("isDocument":true,"orderIndex":null,"wordCount":null})")
                   .value());
  // The number in the file name is also the note's order.
  EXPECT_NE(b.read("notes/note-8.md").find("\norder: 8\n"), std::string::npos);
  EXPECT_NE(b.read("vozododer.project.json").find("\"path\": \"notes/note-8.md\""), std::string::npos);

  // A folder named like a note takes up its number too, so 12 leads to 13.
  fs::create_directories(b.root / "ideas/note-12");
  EXPECT_EQ(note(b, {{"section", "Notes"}, {"parentPath", "ideas"}})["relativePath"], "ideas/note-13.md");
  // A parent folder that does not exist yet is created, and its numbering starts at 1.
  EXPECT_EQ(note(b, {{"section", "Notes"}, {"parentPath", "fresh/folder"}})["relativePath"], "fresh/folder/note-1.md");
  // "." is the book's root, and the answer has no "./" in front.
  EXPECT_EQ(note(b, {{"section", "Notes"}, {"parentPath", "."}})["relativePath"], "note-1.md");
  EXPECT_EQ(b.error("create_project_note", {{"section", "Nowhere"}}), "No note folder is configured for Nowhere.");
  EXPECT_EQ(b.error("create_project_note", {{"section", "Notes"}, {"parentPath", "../out"}}),
            "Parent path must stay inside the project.");
}

TEST(ProjectNotes, LinkedToTheChapterTheyAreFiledUnder) {
  Book b;
  b.write("manuscript/act-1/chapter-2.md", "Prose.\n");
  b.write("manuscript/act-1/chapter-2.beat-sheet.md", "Beats.\n");
  b.write("manuscript/act-1/chapter-2.notes.md", "---\nfor: manuscript/other.md\n---\n");

  // A chapter file given as the parent stands for its notes folder, chapter-2.notes. The depth of
  // 3 counts the folders above the note: manuscript, act-1 and chapter-2.notes.
  auto from_chapter = note(b, {{"section", "Manuscript"}, {"parentPath", "manuscript/act-1/chapter-2.md"}});
  EXPECT_EQ(from_chapter["relativePath"], "manuscript/act-1/chapter-2.notes/note-1.md");
  EXPECT_EQ(from_chapter["linkedChapter"], "manuscript/act-1/chapter-2.md");
  EXPECT_EQ(from_chapter["depth"], 3);
  EXPECT_NE(
      b.read("manuscript/act-1/chapter-2.notes/note-1.md").find("\nlinked_chapter: manuscript/act-1/chapter-2.md\n"),
      std::string::npos);

  // the notes file links by its path, whatever its `for` key says
  auto from_notes = note(b, {{"section", "Manuscript"}, {"parentPath", "manuscript/act-1/chapter-2.notes.md"}});
  EXPECT_EQ(from_notes["relativePath"], "manuscript/act-1/chapter-2.notes/note-2.md");
  EXPECT_EQ(from_notes["linkedChapter"], "manuscript/act-1/chapter-2.md");

  // beside a beat sheet, unlinked
  auto beside = note(b, {{"section", "Manuscript"}, {"parentPath", "manuscript/act-1/chapter-2.beat-sheet.md"}});
  EXPECT_EQ(beside["relativePath"], "manuscript/act-1/note-1.md");
  EXPECT_FALSE(beside.contains("linkedChapter"));
  EXPECT_NE(b.read("manuscript/act-1/note-1.md").find("\nlinked_chapter: \n"), std::string::npos);
}

// A manifest that cannot take the note fails the command without leaving the note behind, so
// trying again after mending it gives one note, not two.
TEST(ProjectNotes, AFailedRegistrationLeavesNoNote) {
  Book b;
  b.write("vozododer.project.json", "{ broken");
  const std::string e = b.error("create_project_note", {{"section", "Notes"}});
  // Only the failure matters here, so the wording of the parse error is left open.
  EXPECT_FALSE(e.empty());
  EXPECT_FALSE(b.exists("notes/note-1.md"));
  b.write("vozododer.project.json", manifest_json({}));
  // Getting number 1 again shows that the failed call left no file to count.
  EXPECT_EQ(note(b, {{"section", "Notes"}})["relativePath"], "notes/note-1.md");
  EXPECT_FALSE(b.exists("notes/note-2.md"));
}

json::Value open_companion(const Book& b, const std::string& command, const std::string& chapter) {
  return b.ok(command, {{"relativePath", chapter}});
}

TEST(PlanningDocuments, CreatedOnceThenOpened) {
  Book b;
  b.write("manuscript/act-1/chapter-2.md", "Prose.\n");
  b.write("vozododer.project.json", manifest_json({}));
  const std::string beat = "open_or_create_beat_sheet_for_manuscript_unit";
  auto doc = open_companion(b, beat, "manuscript/act-1/chapter-2.md");
  EXPECT_EQ(doc["relativePath"], "manuscript/act-1/chapter-2.beat-sheet.md");
  EXPECT_EQ(doc["projectPath"], b.path());
  // The new sheet is front matter only, and its "for" key holds the path of the chapter it was
  // opened from.
  EXPECT_TRUE(std::regex_match(doc["markdown"].get<std::string>(),
                               std::regex("---\nid: beat_sheet\\.[0-9a-f-]{36}\ntype: beat_sheet\n"
                                          "for: manuscript/act-1/chapter-2\\.md\n---\n")))
      << doc;
  // Kept to compare with after the second opening.
  const std::string manifest = b.read("vozododer.project.json");
  EXPECT_NE(manifest.find("chapter-2.beat-sheet.md"), std::string::npos);
  // The file now differs from what the command would create, both in its text and in its "for"
  // key. Opening it again must return exactly this, neither rewriting it nor pointing it back at
  // the chapter.
  b.write("manuscript/act-1/chapter-2.beat-sheet.md", "---\nfor: elsewhere.md\n---\nMy beats.\n");
  EXPECT_EQ(open_companion(b, beat, "manuscript/act-1/chapter-2.md")["markdown"],
            "---\nfor: elsewhere.md\n---\nMy beats.\n");
  // Opening an existing sheet does not touch the manifest, so the sheet is not registered twice.
  EXPECT_EQ(b.read("vozododer.project.json"), manifest);

  const std::string notes = "open_or_create_chapter_notes_for_manuscript_unit";
  // A chapter kept as index.md in its own folder gets companions with plain names in that folder,
  // not index.notes.md or index.beat-sheet.md.
  b.write("manuscript/act-1/chapter-3/index.md", "Prose.\n");
  EXPECT_EQ(open_companion(b, notes, "manuscript/act-1/chapter-3/index.md")["relativePath"],
            "manuscript/act-1/chapter-3/notes.md");
  EXPECT_EQ(open_companion(b, beat, "manuscript/act-1/chapter-3/index.md")["relativePath"],
            "manuscript/act-1/chapter-3/beat-sheet.md");
  // The beat sheet command takes a notes file as a chapter and adds its suffix to the whole stem.
  // The notes command refuses the same kind of file, as the refusals below show.
  b.write("manuscript/act-1/chapter-2.notes.md", "Notes.\n");
  EXPECT_EQ(open_companion(b, beat, "manuscript/act-1/chapter-2.notes.md")["relativePath"],
            "manuscript/act-1/chapter-2.notes.beat-sheet.md");

  // In a book without a manifest the notes are still created, and no manifest is made just to
  // register them.
  Book bare;
  bare.write("manuscript/ch.md", "Prose.\n");
  open_companion(bare, notes, "manuscript/ch.md");
  EXPECT_TRUE(bare.exists("manuscript/ch.notes.md"));
  EXPECT_FALSE(bare.exists("vozododer.project.json"));
}

TEST(PlanningDocuments, Refusals) {
  Book b;
  b.write("notes/idea.md", "x");
  b.write("manuscript/act-1/chapter-2.txt", "x");
  // A folder whose name ends in .md must not pass for a chapter.
  fs::create_directories(b.root / "manuscript/ch.md");
  b.write("manuscript/real.md", "x");
  // This folder sits exactly where the beat sheet of real.md would go, so the chapter is fine but
  // its companion can be neither opened nor created.
  fs::create_directories(b.root / "manuscript/real.beat-sheet.md");
  const std::string beat = "open_or_create_beat_sheet_for_manuscript_unit";
  const std::string notes = "open_or_create_chapter_notes_for_manuscript_unit";
  // The messages repeat the path as it was given, backslashes included. Only the last one names
  // another path, that of the companion, because there the companion is what cannot be read.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {beat, "/abs.md", "Manuscript path must stay inside the project."},
      {beat, "notes/idea.md", "Beat sheets can only be linked to manuscript files."},
      {notes, "notes/idea.md", "Chapter notes can only be linked to manuscript files."},
      {beat, "manuscript/act-1/chapter-2.beat-sheet.md",
       "Select the chapter prose file before opening its beat sheet."},
      {notes, "manuscript/act-1/chapter-2.notes.md", "Select the chapter prose file before opening its notes."},
      {notes, "manuscript/act-1/chapter-2.beat-sheet.md", "Select the chapter prose file before opening its notes."},
      {beat, "manuscript\\act-1\\chapter-2.txt", "Not a Markdown source file: manuscript\\act-1\\chapter-2.txt"},
      {beat, "manuscript/act-1/chapter-9.md", "Markdown file not found: manuscript/act-1/chapter-9.md"},
      {beat, "manuscript/ch.md", "Markdown file not found: manuscript/ch.md"},
      {beat, "manuscript/real.md", "Markdown file not found: manuscript/real.beat-sheet.md"},
  };
  for (const auto& [command, path, message] : cases) EXPECT_EQ(b.error(command, {{"relativePath", path}}), message);
  // The chapter is checked before anything is written, so a missing one does not leave a lone beat
  // sheet.
  EXPECT_FALSE(b.exists("manuscript/act-1/chapter-9.beat-sheet.md"));
  EXPECT_TRUE(fs::is_directory(b.root / "manuscript/real.beat-sheet.md"));
}

}  // namespace
}  // namespace voz::ntest

namespace voz::ntest {
namespace {

// Folders are listed as well as files, so even an empty metadata folder would show up. The paths
// are sorted because directory iteration has no fixed order, and two listings could otherwise
// differ without any change on disk.
std::vector<std::string> everything_below(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
    out.push_back(it->path().lexically_relative(dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

// A refused call checks the request before it takes the project's write lock, so it leaves no
// lock file (nor metadata folder) in a folder that is not a book yet.
TEST(ProjectNotes, RefusedCallsLeaveTheFolderAsItWas) {
  // With book false the folder gets no book.md. An empty error means that the call must fail but
  // its wording is not checked here.
  struct Case {
    bool book;
    const char* command;
    json::Value request;
    std::string error;
  };
  const Case cases[] = {
      {false, "create_section_item", {{"section", "Nope"}}, "No item creator is configured for Nope."},
      {false, "create_project_note", {{"section", "Nope"}}, "No note folder is configured for Nope."},
      {false, "create_project_note", {{"section", "Notes"}, {"parentPath", "../out"}}, ""},
      {false,
       "open_or_create_chapter_notes_for_manuscript_unit",
       {{"relativePath", "manuscript/missing.md"}},
       "Markdown file not found: manuscript/missing.md"},
      {false, "open_or_create_beat_sheet_for_manuscript_unit", {{"relativePath", "notes/idea.md"}}, ""},
      {true, "create_codex_entry", {{"entryType", "character"}, {"name", "  "}}, "Title is required."},
      {true,
       "update_captured_ai_note_title",
       {{"notePath", "notes/x.txt"}, {"title", "T"}},
       "Not a Markdown note: notes/x.txt"},
      {true,
       "create_captured_ai_chapter_note",
       {{"chapterPath", "notes/idea.md"},
        {"title", "T"},
        {"boardMemberId", "m"},
        {"boardMemberName", "M"},
        {"assistantContent", "text"}},
       "Captured AI notes must be linked to a manuscript chapter."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Each case gets a fresh folder, so nothing left by one call can hide in the listing taken
    // before the next.
    Book b(c.book);
    // Several cases name this file. It exists, so they are refused for where it lies and not
    // because it is missing.
    b.write("notes/idea.md", "# Idea\n");
    const auto before = everything_below(b.root);
    const std::string error = b.error(c.command, c.request);
    if (!c.error.empty()) {
      EXPECT_EQ(error, c.error);
    }
    // Equal lists mean that nothing was added and nothing removed; file contents are not compared.
    EXPECT_EQ(everything_below(b.root), before);
  }
}

}  // namespace
}  // namespace voz::ntest
