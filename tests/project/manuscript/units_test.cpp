// Unit types, order indexes, chapter titles, companion paths and the naming helpers.
#include <gtest/gtest.h>

#include <limits>

#include "project/frontmatter.hpp"
#include "project/chapter_titles.hpp"
#include "project/manuscript/create.hpp"
#include "project/manuscript/planning.hpp"
#include "project/unit_types.hpp"
#include "tests/project/manuscript/fixture.hpp"

namespace voz::project {
namespace {

// Wraps bare key lines in the --- fences the parser looks for, so that the tests can state just
// the keys. A line break in the block separates two keys.
FrontmatterEntries fm(const std::string& block) { return parse_frontmatter("---\n" + block + "\n---\n").entries; }

// A known type in the frontmatter wins, spelled exactly. An empty unit_type lets unitType speak,
// but a wrong one does not: with "bogus" the path decides. In a path, chapter goes before scene,
// and an appendix is known by its folder and not by a file called appendix.md. Letter case in the
// path does not matter, and what fits nothing is a note.
TEST(UnitTypes, InferredFromFrontmatterThenPath) {
  struct Case {
    const char* path;
    const char* block;
    const char* type;
  } cases[] = {
      {"manuscript/act-1/chapter-1.md", "unit_type: essay", "essay"},
      {"manuscript/act-1/chapter-1.md", "unit_type: Chapter", "chapter"},
      {"manuscript/misc.md", "unit_type: Chapter", "note"},
      {"manuscript/misc.md", "unit_type:\nunitType: scene", "scene"},
      {"manuscript/act-1.md", "unit_type: bogus\nunitType: scene", "act"},
      {"manuscript/act-1.md", "x: y", "act"},
      {"manuscript/act-1/chapter-1/scene-2.md", "x: y", "chapter"},
      {"manuscript/act-1/scene-2.md", "x: y", "scene"},
      {"manuscript/act-1/section-3/intro.md", "x: y", "section"},
      {"manuscript/front-matter/dedication.md", "x: y", "front_matter"},
      {"manuscript/prologue-2.md", "x: y", "prologue"},
      {"manuscript/page.md", "x: y", "page"},
      {"manuscript/page-3.md", "x: y", "page"},
      {"manuscript/pages.md", "x: y", "note"},
      {"manuscript/appendix/glossary.md", "x: y", "appendix"},
      {"manuscript/appendix.md", "x: y", "note"},
      {"manuscript/outline.md", "x: y", "note"},
      {"Manuscript/Part-2.MD", "x: y", "part"},
      {"manuscript/act-1/chapter-1.notes/idea.md", "x: y", "chapter"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(infer_manuscript_unit_type(c.path, fm(c.block)), c.type) << c.path << " / " << c.block;
}

// The three questions have separate answers: manuscript_unit can be printed but not reordered, and
// an act is not book level. Names must match in exact case, and an unknown type is rendered as a
// page.
TEST(UnitTypes, PropertiesAreExact) {
  EXPECT_TRUE(is_printable_manuscript_unit_type("manuscript_unit"));
  EXPECT_FALSE(is_printable_manuscript_unit_type("note"));
  EXPECT_FALSE(is_printable_manuscript_unit_type("Chapter"));
  EXPECT_TRUE(is_reorderable_manuscript_unit_type("copyright_page"));
  EXPECT_FALSE(is_reorderable_manuscript_unit_type("part"));
  EXPECT_FALSE(is_reorderable_manuscript_unit_type("manuscript_unit"));
  EXPECT_TRUE(is_book_level_manuscript_unit_type("appendix"));
  EXPECT_FALSE(is_book_level_manuscript_unit_type("act"));
  EXPECT_EQ(manuscript_unit_render_class("part"), "act");
  EXPECT_EQ(manuscript_unit_render_class("section"), "scene");
  EXPECT_EQ(manuscript_unit_render_class("whatever"), "page");
}

TEST(UnitTypes, InclusionAndRepairFlags) {
  EXPECT_TRUE(frontmatter_include_in_manuscript(fm("include_in_manuscript: True")));
  EXPECT_TRUE(frontmatter_include_in_manuscript(fm("includeInManuscript:  TRUE ")));
  // Only the word true counts, in any case and with spaces around it. The last block shows that
  // the first key settles the matter once present: its false is not overruled by the second
  // spelling.
  for (const char* b : {"include_in_manuscript: yes", "include_in_manuscript: 1", "x: y",
                        "include_in_manuscript: false\nincludeInManuscript: true"})
    EXPECT_FALSE(frontmatter_include_in_manuscript(fm(b))) << b;
  // The flag is repaired only where it is wholly absent and the type calls for one, so acts and
  // notes are left alone.
  EXPECT_TRUE(should_repair_missing_include_in_manuscript("manuscript/chapter-1.md", "chapter", fm("x: y")));
  EXPECT_FALSE(should_repair_missing_include_in_manuscript("manuscript/act-1.md", "act", fm("x: y")));
  EXPECT_FALSE(should_repair_missing_include_in_manuscript("manuscript/n.md", "note", fm("x: y")));
  // A key with no value still counts as present, so it is not filled in.
  EXPECT_FALSE(
      should_repair_missing_include_in_manuscript("manuscript/chapter-1.md", "chapter", fm("include_in_manuscript:")));
  // The type passed in is chapter, but the path is that of a beat sheet, and that alone rules out
  // the repair.
  EXPECT_FALSE(
      should_repair_missing_include_in_manuscript("manuscript/chapter-1.beat-sheet.md", "chapter", fm("x: y")));
}

TEST(OrderIndex, FrontmatterThenPath) {
  EXPECT_EQ(manuscript_order_index("manuscript/x.md", fm("order: 3000")), 3000);
  EXPECT_EQ(manuscript_order_index("manuscript/x.md", fm("order: \"2000\"")), 2000);
  // A first key that is not a whole number does not hand over to sort_order: the 7 is passed over
  // and the 4 comes from the file name.
  EXPECT_EQ(manuscript_order_index("manuscript/act-4.md", fm("order: 2.5\nsort_order: 7")), 4);
  EXPECT_EQ(manuscript_order_index("manuscript/x.md", fm("order: +12")), 12);
  EXPECT_EQ(manuscript_order_index("manuscript/x.md", fm("order_index: -5")), -5);
  EXPECT_EQ(manuscript_order_index("manuscript/notes.md", fm("x: y")), std::nullopt);
  // a number past the 64-bit range is not read as some other number
  EXPECT_EQ(manuscript_order_index("manuscript/x.md", fm("order: 9223372036854775808")), std::nullopt);
  // The lowest 64-bit value is still in range. It is taken from numeric_limits because
  // 9223372036854775808 without its sign does not fit a signed 64-bit literal.
  EXPECT_EQ(manuscript_order_index("manuscript/x.md", fm("order: -9223372036854775808")),
            std::numeric_limits<std::int64_t>::min());

  // Digits are read up to the first character that is not one, so the words after the number do no
  // harm.
  EXPECT_EQ(path_order_index("manuscript/chapter-12-the-storm.md"), 12);
  EXPECT_EQ(path_order_index("manuscript/chapter-one.md"), std::nullopt);
  EXPECT_EQ(path_order_index("manuscript/act-007.md"), 7);
  // Reading a number from a path depends on letter case, unlike finding the unit type, where
  // Part-2.MD is accepted.
  EXPECT_EQ(path_order_index("manuscript/Act-3.md"), std::nullopt);
  EXPECT_EQ(path_order_index("manuscript/scene-12345678901234567890.md"), std::nullopt);
  // The act's number is tried before the chapter's, so a chapter inside an act yields 2 here and
  // not 5.
  EXPECT_EQ(path_order_index("manuscript/act-2/chapter-5.md"), 2);
  // An act number too large for 64 bits is passed over and the search goes on to the chapter.
  EXPECT_EQ(path_order_index("manuscript/act-99999999999999999999/chapter-5.md"), 5);
}

TEST(ChapterTitles, DisplayAndAuthorTitles) {
  EXPECT_EQ(derived_chapter_display_title("Chapter 3: The Storm", 3), "3: The Storm");
  // With nothing after the number there is no title to show, so the text stays whole instead of
  // becoming "3: ".
  EXPECT_EQ(derived_chapter_display_title("Chapter 3", 3), "Chapter 3");
  EXPECT_EQ(derived_chapter_display_title("The Storm", std::nullopt), "The Storm");
  EXPECT_EQ(derived_chapter_display_title("", std::nullopt), "Chapter");

  // The prefix is matched in any case, and the spaces and the dash between number and title go
  // with it.
  EXPECT_EQ(author_chapter_title("  chapter 12 \u2014 The Long Night  "), "The Long Night");
  EXPECT_EQ(author_chapter_title("CHAPTER 7."), "");
  EXPECT_EQ(author_chapter_title("Chapter3: X"), "Chapter3: X");
  // The number ends at the point, which is then dropped as a separator, so the 2 becomes part of
  // the title.
  EXPECT_EQ(author_chapter_title("Chapter 1.2 Intro"), "2 Intro");
  // A name made of chapter- and eight hex digits is a generated one, not an author's title. The g
  // in the next line is no hex digit, so that text is kept.
  EXPECT_EQ(author_chapter_title("chapter-c0a1b2c3"), "");
  EXPECT_EQ(author_chapter_title("chapter-c0a1b2g3"), "chapter-c0a1b2g3");

  EXPECT_EQ(strip_generic_chapter_prefix("Chapter 9 -: Dawn"), "Dawn");
  EXPECT_EQ(strip_generic_chapter_prefix("Chapters 9"), std::nullopt);
  // An empty string means that the prefix was there with no title after it. No value at all means
  // that the text has no such prefix, and callers must keep the two apart.
  EXPECT_EQ(strip_generic_chapter_prefix("Chapter  9"), "");
  EXPECT_EQ(strip_generic_chapter_prefix("\u0413\u043b\u0430\u0432\u0430 9"), std::nullopt);
  EXPECT_EQ(strip_generic_chapter_prefix("Chapter Three: Storm"), std::nullopt);
}

// A chapter kept as prose.md in its own folder gets companions with plain names in that folder.
// Other chapters lend them their stem, with .md cut in any letter case. Another extension is not
// cut, so chapter-1.txt keeps it in front of .beat-sheet.md.
TEST(PlanningPaths, CompanionsAndTheWayBack) {
  struct Case {
    const char* chapter;
    const char* beat;
    const char* notes;
    const char* collection;
  } cases[] = {
      {"manuscript/act-1/chapter-1.md", "manuscript/act-1/chapter-1.beat-sheet.md",
       "manuscript/act-1/chapter-1.notes.md", "manuscript/act-1/chapter-1.notes"},
      {"manuscript/act-1/chapter-1/Prose.MD", "manuscript/act-1/chapter-1/beat-sheet.md",
       "manuscript/act-1/chapter-1/notes.md", "manuscript/act-1/chapter-1/notes"},
      {"manuscript/act-1/Chapter-1.MD", "manuscript/act-1/Chapter-1.beat-sheet.md",
       "manuscript/act-1/Chapter-1.notes.md", "manuscript/act-1/Chapter-1.notes"},
      {"manuscript/act-1/chapter-1.txt", "manuscript/act-1/chapter-1.txt.beat-sheet.md",
       "manuscript/act-1/chapter-1.txt.notes.md", "manuscript/act-1/chapter-1.txt.notes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(beat_sheet_path_for_manuscript_unit(c.chapter), c.beat);
    EXPECT_EQ(chapter_notes_path_for_manuscript_unit(c.chapter), c.notes);
    EXPECT_EQ(chapter_note_collection_dir_for_manuscript_unit(c.chapter), c.collection);
  }
  const std::string starter = starter_beat_sheet_markdown("manuscript/act-1/chapter-1.md");
  EXPECT_TRUE(starter.starts_with("---\nid: beat_sheet.")) << starter;
  EXPECT_TRUE(starter.ends_with("\ntype: beat_sheet\nfor: manuscript/act-1/chapter-1.md\n---\n")) << starter;
  // The id is new on every call, so two starters for the same chapter differ. For that reason only
  // the beginning and the end of the text are compared above.
  EXPECT_NE(starter, starter_beat_sheet_markdown("manuscript/act-1/chapter-1.md"));

  // A link in the frontmatter goes before the path that the file's own name would give.
  EXPECT_EQ(linked_prose_path_for_beat_sheet("manuscript/act-1/chapter-1.beat-sheet.md",
                                             fm("for: manuscript/act-1/other.md")),
            "manuscript/act-1/other.md");
  EXPECT_EQ(linked_prose_path_for_beat_sheet("manuscript/act-1/chapter-1.beat-sheet.md", {}),
            "manuscript/act-1/chapter-1.md");
  // A bare beat sheet name, in any letter case, leads back to prose.md in the same folder.
  EXPECT_EQ(linked_prose_path_for_beat_sheet("manuscript/act-1/Beat-Sheet.md", {}), "manuscript/act-1/prose.md");
  EXPECT_EQ(linked_prose_path_for_beat_sheet("notes/chapter-1.md", {}), std::nullopt);
  // Outside manuscript/ the name alone proves no link, though it ends in .notes.md. An explicit
  // target, as in the next check, is still followed.
  EXPECT_EQ(linked_prose_path_for_chapter_notes("notes/chapter-1.notes.md", {}), std::nullopt);
  EXPECT_EQ(linked_prose_path_for_chapter_notes("notes/chapter-1.notes.md", fm("target: manuscript/x.md")),
            "manuscript/x.md");
}

TEST(Naming, NumbersAndIdBackedNames) {
  EXPECT_EQ(numbered_suffix("manuscript/sections/section-3"), 3u);
  EXPECT_EQ(numbered_suffix("manuscript/chapter-12.md"), 12u);
  EXPECT_EQ(numbered_suffix("manuscript/12.md"), 12u);
  EXPECT_EQ(numbered_suffix("manuscript/prologue.md"), std::nullopt);
  // Each .md at the end is cut, not just the last, and a plus sign before the digits is accepted.
  EXPECT_EQ(numbered_suffix("manuscript/page-+4.md.md"), 4u);
  EXPECT_EQ(numbered_suffix("manuscript/page-99999999999999999999.md"), std::nullopt);

  EXPECT_TRUE(is_act_path("manuscript/act-1.md"));
  EXPECT_TRUE(is_act_path("manuscript/act-2"));
  // A chapter inside an act is not an act, though its path contains one.
  EXPECT_FALSE(is_act_path("manuscript/act-1/chapter-1.md"));

  mtest::Book book;
  const auto dir = book.root / "manuscript";
  // The file name takes the first eight hex digits of the id, after the manuscript. prefix.
  EXPECT_EQ(unique_id_backed_manuscript_path(dir, "act", "manuscript.3f2a9c1e-0000-4000-8000-000000000000"),
            dir / "act-3f2a9c1e.md");
  // Chapters put a c in front and keep seven digits, so 12345678 becomes c1234567 and the token is
  // still eight characters long.
  EXPECT_EQ(unique_id_backed_manuscript_path(dir, "chapter", "manuscript.12345678-aaaa"), dir / "chapter-c1234567.md");
  book.write("manuscript/act-deadbeef.md", "x");
  // The id is put in lower case before the name is tested, so it meets the existing
  // act-deadbeef.md and gets -2 instead of overwriting it.
  EXPECT_EQ(unique_id_backed_manuscript_path(dir, "act", "manuscript.DEADBEEF-1"), dir / "act-deadbeef-2.md");
  // fewer than eight hexadecimal digits: the token comes from the id's hash
  const auto hashed = unique_id_backed_manuscript_path(dir, "act", "manuscript.xyz").filename().string();
  // The hash is not spelled out here, so only the length is checked: act-, eight characters and
  // .md make 15.
  EXPECT_EQ(hashed.size(), std::string("act-12345678.md").size()) << hashed;
}

TEST(Naming, NextNumberedChildNeverWraps) {
  mtest::Book book;
  // A folder that does not exist is treated like an empty one, so numbering begins at 1.
  EXPECT_EQ(next_numbered_child(book.root / "missing", "note-").value(), 1u);
  book.write("notes/note-1.md", "");
  book.write("notes/note-7.md", "");
  book.write("notes/note-x.md", "");
  // Folders count too, and text after the digits is ignored, so this one stands for 12. The next
  // number is one above the highest, 13. The gap between 1 and 7 is not filled, and note-x is
  // passed over.
  book.write("notes/note-12-old/a.md", "");
  EXPECT_EQ(next_numbered_child(book.root / "notes", "note-").value(), 13u);
  // This is the largest unsigned 64-bit number. One more would wrap to 0, so the call reports an
  // error instead of giving out a number already passed.
  book.write("notes/note-18446744073709551615.md", "");
  auto r = next_numbered_child(book.root / "notes", "note-");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No free number is left for a new item in this folder.");
  // a run too long for 64 bits counts for nothing
  book.write("more/note-99999999999999999999.md", "");
  EXPECT_EQ(next_numbered_child(book.root / "more", "note-").value(), 1u);
}

TEST(UnitFile, Format) {
  // The title is trimmed, then escaped and quoted for the frontmatter, while the heading below
  // carries the plain text.
  EXPECT_EQ(
      manuscript_unit_markdown_with_id("act", "  Act \"One\"  ", 1000, "manuscript.x"),
      "---\nid: manuscript.x\ntype: manuscript_unit\nunit_type: act\ntitle: \"Act \\\"One\\\"\"\norder: 1000\n---\n\n"
      "# Act \"One\"\n\n");
  // An empty title leaves out both the title line and the heading. A chapter also gets the
  // inclusion flag, which acts and notes do not.
  EXPECT_EQ(
      manuscript_unit_markdown_with_id("chapter", "", 2000, "manuscript.y"),
      "---\nid: manuscript.y\ntype: manuscript_unit\nunit_type: chapter\norder: 2000\ninclude_in_manuscript: true\n"
      "---\n\n");
  // A note has its title in the frontmatter only, with no heading in the body.
  EXPECT_EQ(manuscript_unit_markdown_with_id("note", "Note 3", 3, "manuscript.z"),
            "---\nid: manuscript.z\ntype: manuscript_unit\nunit_type: note\ntitle: \"Note 3\"\norder: 3\n---\n\n");
  // a line break in a title cannot add a frontmatter key
  const auto text = manuscript_unit_markdown_with_id("page", "Page\nunit_type: act", 1, "manuscript.w");
  EXPECT_EQ(infer_manuscript_unit_type("manuscript/page.md", parse_frontmatter(text).entries), "page");
  // The path page.md would by itself give the type page, so the stored value is checked as well.
  EXPECT_EQ(frontmatter_value(parse_frontmatter(text).entries, "unit_type"), "page");
}

}  // namespace
}  // namespace voz::project
