// list_tree_entries through the command table on small books.
#include <gtest/gtest.h>

#include "tests/project/manuscript/fixture.hpp"

namespace voz::mtest {
namespace {

// Keeps the order of the rows, so comparing the result checks the sequence as well as which files
// are listed.
std::vector<std::string> paths_of(const json::Value& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r["relativePath"].get<std::string>());
  return out;
}

// The pointer leads into the array passed in, so the caller must keep that array in a variable for
// as long as the row is used. An absent path gives null, which some tests below look for.
const json::Value* row(const json::Value& rows, const std::string& path) {
  for (const auto& r : rows)
    if (r["relativePath"] == path) return &r;
  return nullptr;
}

// Rows are sorted level by level, not by order across the book. Act 3 has order 1500 and chapter 1
// has 2000, yet chapter 1 comes first, because the contents of act-1/ directly follow act-1.md.
// Beat sheets, chapter notes, hidden folders, node_modules and images give no rows.
TEST(Tree, ManuscriptOrderKeepsCompanionFoldersWithTheirUnit) {
  Book b;
  b.write("manuscript/act-1.md", "---\nunit_type: act\ntitle: Act One\norder: 1000\n---\n\n# Act One\n");
  b.unit("manuscript/act-1/chapter-1.md", "chapter", 2000, "# The Storm\n\nRain fell hard.\n");
  b.unit("manuscript/act-1/chapter-2.md", "chapter", 3000, "Quiet morning here.\n", /*included=*/false);
  b.write("manuscript/act-1/chapter-1.beat-sheet.md", "---\ntype: beat_sheet\n---\n");
  b.write("manuscript/act-1/chapter-1.notes.md", "---\ntype: chapter_notes\n---\n");
  b.write("manuscript/act-1/chapter-1.notes/idea.md", "idea\n");
  b.write("manuscript/act-3.md", "---\nunit_type: act\ntitle: Act Three\norder: 1500\n---\n");
  // There is no act-2.md beside this folder, so the folder itself becomes the act's row and reads
  // its order from index.md.
  b.write("manuscript/act-2/index.md", "---\norder: 5000\n---\n\nno title line\n");
  b.unit("manuscript/act-2/chapter-5.md", "chapter", 6000, "Five words are in here.\n");
  b.write("manuscript/.hidden/x.md", "x");
  b.write("manuscript/node_modules/y.md", "y");
  b.write("manuscript/cover.png", "png");

  auto r = b.tree("Manuscript");
  ASSERT_TRUE(r.ok) << r.payload;
  const auto rows = r.value();
  EXPECT_EQ(paths_of(rows),
            (std::vector<std::string>{"manuscript/act-1.md", "manuscript/act-1/chapter-1.md",
                                      "manuscript/act-1/chapter-2.md", "manuscript/act-3.md", "manuscript/act-2",
                                      "manuscript/act-2/index.md", "manuscript/act-2/chapter-5.md"}));
  const auto& ch1 = *row(rows, "manuscript/act-1/chapter-1.md");
  // The 1 is the chapter's place among the included chapters and the rest is its first heading.
  EXPECT_EQ(ch1["title"], "1: The Storm");
  EXPECT_EQ(ch1["wordCount"], 3);  // the heading repeats the title and is not counted
  // Depth counts the folders above the file from the project root: manuscript and act-1 make 2.
  EXPECT_EQ(ch1["depth"], 2);
  EXPECT_EQ(ch1["orderIndex"], 2000);
  EXPECT_FALSE(ch1.contains("shortDescription"));
  const auto& ch2 = *row(rows, "manuscript/act-1/chapter-2.md");
  // A chapter left out of the manuscript gets no number in its title.
  EXPECT_EQ(ch2["title"], "Chapter");
  // Null, not 0: the words of an excluded chapter are not counted at all.
  EXPECT_TRUE(ch2["wordCount"].is_null());
  // The excluded chapter-2.md is skipped in the numbering, so the chapter after it is number 2,
  // whatever its file name says.
  EXPECT_EQ((*row(rows, "manuscript/act-2/chapter-5.md"))["title"], "Chapter 2");
  const auto& act2 = *row(rows, "manuscript/act-2");
  EXPECT_EQ(act2["kind"], "act");
  EXPECT_EQ(act2["isDocument"], false);
  EXPECT_EQ(act2["title"], "act-2");  // index.md exists but names nothing: the folder's stem
  // The folder takes its order from index.md even though it takes no title from it.
  EXPECT_EQ(act2["orderIndex"], 5000);
  EXPECT_EQ((*row(rows, "manuscript/act-1.md"))["wordCount"], nullptr);  // acts carry no inclusion flag
}

TEST(Tree, ManuscriptFoldersFilesAndDepthLimit) {
  Book b;
  // The title comes from prose.md, but that file has no order, so the 4 is read from the folder's
  // name.
  b.write("manuscript/act-4/prose.md", "---\ntitle: Fourth\n---\n");
  b.unit("manuscript/chapter-9/prose.md", "chapter", 1000, "One two.\n");
  // Five folders below manuscript/ are still read, but a sixth is not, so the next file gives no
  // row.
  b.write("manuscript/a/b/c/d/e/deep.md", "# Deep\n");
  b.write("manuscript/a/b/c/d/e/f/too-deep.md", "# Too deep\n");
  // The Manuscript section also takes in units under books/.
  b.write("books/book-1/scene-1.md", "# Opening\n");
  auto rows = b.tree("Manuscript").value();
  EXPECT_EQ((*row(rows, "manuscript/act-4"))["title"], "Fourth");
  EXPECT_EQ((*row(rows, "manuscript/act-4"))["orderIndex"], 4);
  // The number is the place in the reading order, so the only included chapter is 1 although its
  // folder is called chapter-9.
  EXPECT_EQ((*row(rows, "manuscript/chapter-9/prose.md"))["title"], "1: Prose");
  // a chapter folder without a unit file of its own is a row, before the file inside it
  ASSERT_NE(row(rows, "manuscript/chapter-9"), nullptr);
  EXPECT_EQ((*row(rows, "manuscript/chapter-9"))["kind"], "chapter");
  EXPECT_EQ((*row(rows, "manuscript/chapter-9"))["title"], "chapter-9");
  // The order is that of prose.md inside. The 9 in the folder's name is used only when no such
  // file gives a number.
  EXPECT_EQ((*row(rows, "manuscript/chapter-9"))["orderIndex"], 1000);
  EXPECT_NE(row(rows, "manuscript/a/b/c/d/e/deep.md"), nullptr);
  EXPECT_EQ(row(rows, "manuscript/a/b/c/d/e/f/too-deep.md"), nullptr);
  // A plain folder gets a title made from its name with a capital letter, while act and chapter
  // folders keep their names as they are.
  EXPECT_EQ((*row(rows, "manuscript/a/b"))["title"], "B");
  EXPECT_EQ((*row(rows, "books/book-1/scene-1.md"))["depth"], 2);
  EXPECT_EQ((*row(rows, "books/book-1/scene-1.md"))["kind"], "scene");
}

TEST(Tree, OtherSections) {
  Book b;
  // A character's short_description key is not used, so this entry gets the placeholder text
  // although the key is filled.
  b.write("codex/characters/ana.md", "---\nname: Ana\nshort_description: ignored\n---\n\n# Ana\n");
  // The description is the text under the Description heading, up to the next heading and with its
  // trailing spaces cut.
  b.write("codex/characters/bo.md", "---\nname: bo\n---\n\n## Description\n\nTall  \n\n## Voice\nlow\n");
  // Two folders below codex/characters is too deep for this section, so the file gives no row.
  b.write("codex/characters/x/y/deep.md", "---\nname: Deep\n---\n");
  b.write("codex/locations/port.md", "---\nname: Port\ndescription: A harbour\n---\n");
  b.write("codex/locations/hill.md", "---\nname: Hill\n---\n");
  // The extension is matched without regard to case, so .PDF is listed. The .txt file beside it is
  // not.
  b.write("exports/Final.PDF", "%PDF");
  b.write("exports/readme.txt", "text");
  b.write("exports/book.md", "# Export\n");
  b.write("notes/idea.md", "---\ntitle: Zeta idea\nlinked_chapter: \"   \"\nboard_member_id: mira\n---\n");
  b.write("notes/alpha.md", "---\ntitle: alpha\n---\n");
  b.write("manuscript/act-1/chapter-1.notes/loose.md", "# Loose\n");
  // This file is the notes companion of a chapter and stays out of Notes, even with the type note.
  // A loose file inside a companion folder, like the one above, is listed.
  b.write("manuscript/chapter-1.notes.md", "---\ntype: note\n---\n");

  auto chars = b.tree("Characters").value();
  EXPECT_EQ(paths_of(chars), (std::vector<std::string>{"codex/characters/ana.md", "codex/characters/bo.md"}));
  EXPECT_EQ(chars[0]["shortDescription"], "Needs a description.");
  EXPECT_EQ(chars[1]["shortDescription"], "Tall");
  EXPECT_EQ(chars[0]["kind"], "character");
  EXPECT_EQ(chars[0]["depth"], 0);

  auto places = b.tree("Locations").value();
  EXPECT_EQ((*row(places, "codex/locations/port.md"))["shortDescription"], "A harbour");
  // Unlike a character, a location with no description has no such key at all, so a reader of the
  // rows must allow for its absence.
  EXPECT_FALSE(row(places, "codex/locations/hill.md")->contains("shortDescription"));

  auto exports = b.tree("Exports").value();
  EXPECT_EQ(paths_of(exports), (std::vector<std::string>{"exports/book.md", "exports/Final.PDF"}));
  // A PDF has no text to take a title from, so it shows its file name, extension included.
  EXPECT_EQ(exports[1]["title"], "Final.PDF");
  EXPECT_EQ(exports[1]["kind"], "pdf");
  EXPECT_EQ(exports[0]["kind"], "export");

  auto notes = b.tree("Notes").value();
  // Sorted by title without regard to case: alpha, Loose, Zeta idea. Sorting by bytes would put
  // Loose first, and sorting by path would start with the manuscript/ file.
  EXPECT_EQ(paths_of(notes),
            (std::vector<std::string>{"notes/alpha.md", "manuscript/act-1/chapter-1.notes/loose.md", "notes/idea.md"}));
  const auto& idea = *row(notes, "notes/idea.md");
  // A link made only of spaces counts as none, and the key is left out instead of being sent
  // blank.
  EXPECT_FALSE(idea.contains("linkedChapter"));
  EXPECT_EQ(idea["boardMemberId"], "mira");
  EXPECT_EQ(idea["kind"], "note");
}

TEST(Tree, RefusalsAndEmptyAnswers) {
  Book b;
  b.unit("manuscript/chapter-1.md", "chapter", 1000);
  // Section names are matched by exact case. The book has a chapter, so the empty list comes from
  // the lower-case name, and it is an answer, not an error.
  EXPECT_EQ(b.tree("manuscript").payload, "[]");
  EXPECT_EQ(b.tree("Timeline").payload, "[]");
  auto missing = testing::call("list_tree_entries", R"({"projectPath":"/nonexistent/book","section":"Manuscript"})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.payload, "Project path is not a directory: /nonexistent/book");
  // The project path is a real book here, so the missing section is the only thing that can be
  // refused.
  auto no_section = testing::call("list_tree_entries", json::Value{{"projectPath", b.path()}}.dump());
  EXPECT_FALSE(no_section.ok);
  EXPECT_EQ(no_section.payload,
            "invalid args `section` for command `list_tree_entries`: command list_tree_entries "
            "missing required key section");
  // a file that cannot be decoded gives a row marked as such, by its name; the rest of the tree
  // is listed
  b.write("manuscript/chapter-2.md", std::string("caf\xe9\n"));
  // In UTF-8 the byte E9 must be followed by two continuation bytes. A line break follows it in
  // chapter-2.md, so that file fails to decode.
  auto bad = b.tree("Manuscript");
  ASSERT_TRUE(bad.ok) << bad.payload;
  const json::Value rows = bad.value();
  ASSERT_EQ(rows.size(), 2u);
  // The loop variable hides the row() helper inside this loop.
  for (const auto& row : rows) {
    if (row["relativePath"] == "manuscript/chapter-1.md") {
      EXPECT_FALSE(row.contains("unreadable"));
    } else {
      EXPECT_EQ(row["relativePath"], "manuscript/chapter-2.md");
      EXPECT_EQ(row["title"], "chapter-2.md");
      EXPECT_EQ(row["unreadable"], "stream did not contain valid UTF-8");
    }
  }
}

}  // namespace
}  // namespace voz::mtest

#include "project/markdown.hpp"
#include "project/word_counts.hpp"
#include "project/manuscript/tree.hpp"
#include "tests/support/test_paths.hpp"

namespace voz::mtest {
namespace {

// Holds the quick count to the count taken from rendered Markdown. No totals are written down, so
// the test catches the two drifting apart, not both being wrong in the same way.
TEST(Tree, WordCountShortcutAgreesWithTheRenderedCount) {
  // Each body has something where raw text and rendered text can give different words: a link's
  // address, a table's rule line, list markers, a footnote, or apostrophes at the edge of a word.
  const char* bodies[] = {
      "Plain words, and more words.\nNext line don't stop.\n",
      "Rock\xE2\x80\x99n\xE2\x80\x99roll and it''s 1,000 well-known.\n",
      "## Heading here ##\n\n> quoted line\n> more\n\n- item one\n+ item two\n\n    indented code x\n",
      "1984 was a year.\nStop! Go!\n\xC3\x89lan \xE6\x97\xA5\xE6\x9C\xAC wait\n",
      "1. first\n2) second\n",
      "Some *emphasis* and _more_ and `code span` here.\n",
      "A [link](http://example.com/a-b-c) and ![img](x.png) and <b>html</b> &amp; x\n",
      "| a | b |\n|---|---|\n| c d | e |\n",
      "~~gone~~ and text[^1].\n\n[^1]: the note\n",
      "Title\n=====\n\nSetext---\n---\n\n***\n",
      "Rock'\nroll and don'\n",
  };
  for (const char* b : bodies) EXPECT_EQ(project::manuscript_body_word_count(b), project::markdown_word_count(b)) << b;
}

}  // namespace
}  // namespace voz::mtest

namespace voz::mtest {
namespace {

TEST(Tree, WordCountShortcutAgreesInsideContainersAndLongBodies) {
  // ordered lists behind quote or bullet markers, after a lone carriage return or a byte order
  // mark, and markup far into a long body: the rendered count decides
  std::string long_plain, long_marked;
  // Forty lines of 47 or 48 bytes make 1910 bytes of plain text with apostrophes but no markup.
  for (int i = 0; i < 40; ++i)
    long_plain += "Rain fell on the harbour's roofs, don't stop " + std::to_string(i) + ".\n";
  // The list marker comes only after those 1910 bytes, so a check that looked at the opening of
  // the body alone would miss it.
  long_marked = long_plain + "\n> 1. quoted list\n";
  // The byte order mark is a literal of its own because a hex escape takes in every hex digit
  // after it: joined to the next literal, \xBF and 1 would be read as \xBF1.
  const std::string bodies[] = {
      "> 1. x\n",
      "- 2) b\n",
      "a\r1. x\n",
      "a\n\n> > 1. y z\n",
      "+ 1. q\n",
      "\xEF\xBB\xBF"
      "1. after a byte order mark\n",
      long_plain,
      long_marked,
      long_plain + "A *stressed* word near the end.\n",
      long_plain + "caf\xC3\xA9 na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC it\xE2\x80\x99s\n",
  };
  for (const auto& b : bodies) EXPECT_EQ(project::manuscript_body_word_count(b), project::markdown_word_count(b)) << b;
}

TEST(Tree, LargerBookGivesReadingOrderAndRenderedCounts) {
  Book b;
  const std::string bodies[] = {
      "Plain words only here.\n",
      "Some *emphasis* and a [link](http://x.y/z) here.\n",
      "> 1. quoted\n> 2. list\n",
      "It\xE2\x80\x99s caf\xC3\xA9 time, don't wait.\n",
  };
  std::vector<std::string> expected_paths;
  std::vector<std::uint64_t> expected_counts;
  // One counter runs through acts and chapters alike: act 1 gets 1000, its chapters 2000 to 13000,
  // act 2 gets 14000, and the last of the 52 units 52000.
  long long order = 0;
  for (int act = 1; act <= 4; ++act) {
    const std::string act_rel = "manuscript/act-" + std::to_string(act);
    b.write(act_rel + ".md", "---\nunit_type: act\ntitle: Act\norder: " + std::to_string(order += 1000) + "\n---\n");
    expected_paths.push_back(act_rel + ".md");
    for (int c = 1; c <= 12; ++c) {
      // Names run from chapter-101 to chapter-412, so none of them equals the number the tree must
      // put in the title.
      const std::string rel = act_rel + "/chapter-" + std::to_string(act * 100 + c) + ".md";
      // Within an act each of the four bodies is used three times, starting with the second, since
      // c begins at 1.
      const std::string& body = bodies[static_cast<std::size_t>(c) % 4];
      b.unit(rel, "chapter", order += 1000, "# Heading " + std::to_string(c) + "\n\n" + body);
      // Every chapter gets a beat sheet and a note, with the last three characters, .md, cut from
      // its name. None of them is added to the expected paths, so a companion that showed up as a
      // row would fail the comparison.
      b.write(rel.substr(0, rel.size() - 3) + ".beat-sheet.md", "- beat\n");
      b.write(rel.substr(0, rel.size() - 3) + ".notes/idea.md", "idea\n");
      expected_paths.push_back(rel);
      // Counted from the body without its heading, because the tree does not count a heading that
      // serves as the title.
      expected_counts.push_back(project::markdown_word_count(body));
    }
  }
  auto r = b.tree("Manuscript");
  ASSERT_TRUE(r.ok) << r.payload;
  const auto rows = r.value();
  EXPECT_EQ(paths_of(rows), expected_paths);
  std::size_t chapter = 0;
  for (const auto& row : rows) {
    if (row["kind"] != "chapter") continue;
    EXPECT_EQ(row["wordCount"], expected_counts[chapter]) << row["relativePath"];
    ++chapter;
    // Checked after the increment, since titles count from 1. Numbering goes on across acts while
    // the headings start again: the 13th chapter, the first of act 2, is "13: Heading 1".
    EXPECT_EQ(row["title"], std::to_string(chapter) + ": Heading " + std::to_string((chapter - 1) % 12 + 1));
  }
  // Shows that the loop really met all 4 times 12 chapters. Without it, a wrong kind on a row
  // would skip that row's checks unnoticed.
  EXPECT_EQ(chapter, 48u);
}

// The cases the editor's word count is held to as well (ui/src/lib/editor/word-count.test.ts):
// one rule, so that a chapter shows one number in the tree and under its text.
TEST(Tree, WordCountsTheEditorSharesWithTheTree) {
  std::ifstream in(std::string(VOZ_SOURCE_DIR) + "/tests/project/manuscript/word_counts.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const json::Value cases = json::Value::parse(text.str())["cases"];
  // An empty list of cases would let both loops below pass without checking anything.
  ASSERT_GT(cases.size(), 0u);
  Book b;
  b.write("book.md", "---\ntitle: Counting\ntype: book\n---\n");
  // The inclusion flag is added to every case, since a chapter without it has null for its word
  // count. All cases go into one book, so each needs a path of its own or a later one would
  // overwrite an earlier one.
  for (const auto& c : cases)
    b.write(c["path"].get<std::string>(), "---\n" + c["frontmatter"].get<std::string>() +
                                              "\ninclude_in_manuscript: true\n---\n\n" + c["body"].get<std::string>());
  auto r = b.tree("Manuscript");
  ASSERT_TRUE(r.ok) << r.payload;
  const auto rows = r.value();
  for (const auto& c : cases) {
    // Cases are looked up by path because the tree sorts its rows and does not keep the order of
    // the JSON list.
    const json::Value* found = row(rows, c["path"].get<std::string>());
    ASSERT_NE(found, nullptr) << c["what"];
    EXPECT_EQ((*found)["kind"], c["kind"]) << c["what"];
    EXPECT_EQ((*found)["orderIndex"], c["order"]) << c["what"];
    EXPECT_EQ((*found)["wordCount"], c["words"]) << c["what"];
  }
}

}  // namespace
}  // namespace voz::mtest
