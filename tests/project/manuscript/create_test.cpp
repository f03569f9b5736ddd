// create_manuscript_unit: folders, names, titles, orders and refusals.
#include <gtest/gtest.h>

#include <regex>

#include "project/frontmatter.hpp"
#include "tests/project/manuscript/fixture.hpp"

namespace voz::mtest {
namespace {

// Sends create_manuscript_unit requests to a fresh book and checks both the answer and the files
// it leaves. One helper expects success and hands back the new entry, or a null value after
// recording the failure; another expects a refusal and hands back its message; a third reads an
// order key from disk, to show which neighbours were shifted. Within a test the calls build on
// each other: numbers, titles and orders depend on the units made before.
json::Value create(const Book& b, json::Value req) {
  auto r = b.request("create_manuscript_unit", std::move(req));
  EXPECT_TRUE(r.ok) << r.payload;
  return r.ok ? r.value()["entry"] : json::Value();
}

// An unexpected success is recorded without ending the test, and its payload then also fails the
// caller's comparison of the text.
std::string create_error(const Book& b, json::Value req) {
  auto r = b.request("create_manuscript_unit", std::move(req));
  EXPECT_FALSE(r.ok) << r.payload;
  return r.payload;
}

std::string order_of(const Book& b, const std::string& rel) {
  return project::frontmatter_value(project::parse_frontmatter(b.read(rel)).entries, "order").value_or("<none>");
}

TEST(Create, ChaptersInAnEmptyBook) {
  Book b;
  auto first = create(b, {{"unitType", "chapter"}});
  EXPECT_TRUE(std::regex_match(first["relativePath"].get<std::string>(),
                               std::regex("manuscript/chapter-[0-9a-f]{8}\\.md|manuscript/chapter-c[0-9]{7}\\.md")))
      << first;
  EXPECT_EQ(first["title"], "Chapter 1");
  EXPECT_EQ(first["orderIndex"], 1000);
  EXPECT_EQ(first["wordCount"], 0);
  EXPECT_EQ(first["depth"], 1);
  EXPECT_EQ(first["kind"], "chapter");
  const std::string text = b.read(first["relativePath"]);
  // The whole text must match: the body is empty and there is no title key, although the entry is
  // titled "Chapter 1".
  EXPECT_TRUE(std::regex_match(
      text, std::regex("---\nid: manuscript\\.[0-9a-f-]{36}\ntype: manuscript_unit\nunit_type: chapter\n"
                       "order: 1000\ninclude_in_manuscript: true\n---\n\n")))
      << text;
  // A blank parent and an empty after path count as not given, so the chapter goes to the end:
  // 1000 + 1000 = 2000.
  auto second = create(b, {{"unitType", "chapter"}, {"parentPath", "   "}, {"afterPath", ""}});
  EXPECT_EQ(second["orderIndex"], 2000);
  EXPECT_EQ(second["title"], "Chapter 2");
  EXPECT_FALSE(b.exists("story.yml"));
}

TEST(Create, InsertionAfterAUnitShiftsLaterOrders) {
  Book b;
  b.unit("manuscript/act-1.md", "act", 1000);
  b.unit("manuscript/act-1/chapter-1.md", "chapter", 2000);
  b.unit("manuscript/act-1/chapter-2.md", "chapter", 3000);
  b.unit("manuscript/act-2.md", "act", 4000);
  b.write("manuscript/act-1/chapter-1.beat-sheet.md", "---\norder: 5000\n---\n");
  // The new chapter takes 3000, the place of chapter-2, which moves to 4000 and pushes act-2 from
  // 4000 to 5000. Units up to the chosen one keep their orders.
  auto e = create(b, {{"unitType", "chapter"}, {"afterPath", "manuscript/act-1/chapter-1.md"}});
  EXPECT_EQ(e["orderIndex"], 3000);
  EXPECT_EQ(e["relativePath"].get<std::string>().rfind("manuscript/act-1/chapter-", 0), 0u) << e;
  EXPECT_EQ(order_of(b, "manuscript/act-1/chapter-1.md"), "2000");
  EXPECT_EQ(order_of(b, "manuscript/act-1/chapter-2.md"), "4000");
  EXPECT_EQ(order_of(b, "manuscript/act-2.md"), "5000");
  EXPECT_EQ(order_of(b, "manuscript/act-1/chapter-1.beat-sheet.md"), "5000");  // not a unit
  EXPECT_EQ(e["title"], "Chapter 2");

  // after an act: into the act's own folder
  auto in_act = create(b, {{"unitType", "chapter"}, {"afterPath", "manuscript/act-2.md"}});
  EXPECT_EQ(in_act["relativePath"].get<std::string>().rfind("manuscript/act-2/chapter-", 0), 0u) << in_act;
  EXPECT_EQ(in_act["orderIndex"], 6000);
}

TEST(Create, InsertionStepsAndMissingOrders) {
  Book b;
  b.unit("manuscript/chapter-a.md", "chapter", 1);
  b.unit("manuscript/chapter-b.md", "chapter", 2);
  b.unit("manuscript/chapter-c.md", "chapter", 3);
  // With neighbours only 1 apart the shift is 1 as well: the page takes 3 and chapter-c goes from
  // 3 to 4.
  auto e = create(b, {{"unitType", "page"}, {"afterPath", "manuscript/chapter-b.md"}});
  EXPECT_EQ(e["orderIndex"], 3);
  EXPECT_EQ(e["relativePath"], "manuscript/page.md");
  EXPECT_EQ(order_of(b, "manuscript/chapter-c.md"), "4");
  EXPECT_EQ(order_of(b, "manuscript/chapter-b.md"), "2");

  // The prologue has no order and is treated here as if it stood at 0: the new chapter gets 1,
  // chapter-x makes room by moving from 1 to 2, and chapter-y at 0 is not later, so it stays.
  Book p;
  p.write("manuscript/prologue.md", "---\nunit_type: prologue\n---\n");
  p.unit("manuscript/chapter-x.md", "chapter", 1);
  p.unit("manuscript/chapter-y.md", "chapter", 0);
  auto after_prologue = create(p, {{"unitType", "chapter"}, {"afterPath", "manuscript/prologue.md"}});
  EXPECT_EQ(after_prologue["orderIndex"], 1);
  EXPECT_EQ(order_of(p, "manuscript/chapter-x.md"), "2");
  EXPECT_EQ(order_of(p, "manuscript/chapter-y.md"), "0");

  // orders at the top of the range saturate instead of wrapping to negative numbers
  Book top;
  // The first order lies 807 below the largest signed 64-bit value and the second is that value.
  // The new chapter is capped there and chapter-b cannot move further, so the two share an order,
  // as does the chapter appended afterwards.
  top.unit("manuscript/chapter-a.md", "chapter", 9223372036854775000LL);
  top.unit("manuscript/chapter-b.md", "chapter", 9223372036854775807LL);
  auto high = create(top, {{"unitType", "chapter"}, {"afterPath", "manuscript/chapter-a.md"}});
  EXPECT_EQ(high["orderIndex"], 9223372036854775807LL);
  EXPECT_EQ(order_of(top, "manuscript/chapter-b.md"), "9223372036854775807");
  EXPECT_EQ(create(top, {{"unitType", "chapter"}})["orderIndex"], 9223372036854775807LL);
}

TEST(Create, FoldersForChaptersSectionsAndPages) {
  Book b;
  b.unit("manuscript/act-1.md", "act", 1000);
  // An act can be named as parent by its file or by its folder; both lead into the folder.
  auto into_act = create(b, {{"unitType", "chapter"}, {"parentPath", "manuscript/act-1.md"}});
  EXPECT_EQ(into_act["relativePath"].get<std::string>().rfind("manuscript/act-1/chapter-", 0), 0u);
  auto into_folder = create(b, {{"unitType", "chapter"}, {"parentPath", "manuscript/act-1"}});
  EXPECT_EQ(into_folder["relativePath"].get<std::string>().rfind("manuscript/act-1/chapter-", 0), 0u);
  // A chapter as parent does not lead into its act's folder: the single slash in the path means
  // the new file lies directly under manuscript.
  auto beside = create(b, {{"unitType", "chapter"}, {"parentPath", into_act["relativePath"]}});
  const std::string beside_path = beside["relativePath"];
  EXPECT_EQ(std::count(beside_path.begin(), beside_path.end(), '/'), 1) << beside_path;

  // Each section gets a numbered folder of its own with an index.md in it; naming the sections
  // folder as parent continues the same numbering.
  auto sec = create(b, {{"unitType", "section"}});
  EXPECT_EQ(sec["relativePath"], "manuscript/sections/section-1/index.md");
  EXPECT_EQ(sec["title"], "Section 1");
  auto sec2 = create(b, {{"unitType", "section"}, {"parentPath", "manuscript/sections"}});
  EXPECT_EQ(sec2["relativePath"], "manuscript/sections/section-2/index.md");

  // The first file of such a type has no number and the second gets -2. The title of a prologue
  // stays bare even then, while a second page is titled "Page 2".
  EXPECT_EQ(create(b, {{"unitType", "prologue"}})["relativePath"], "manuscript/prologue.md");
  auto p2 = create(b, {{"unitType", "prologue"}});
  EXPECT_EQ(p2["relativePath"], "manuscript/prologue-2.md");
  EXPECT_EQ(p2["title"], "Prologue");
  create(b, {{"unitType", "page"}});
  auto page2 = create(b, {{"unitType", "page"}});
  EXPECT_EQ(page2["relativePath"], "manuscript/page-2.md");
  EXPECT_EQ(page2["title"], "Page 2");
  // The underscore of the type becomes a dash in the file name but stays in the frontmatter.
  auto copyright = create(b, {{"unitType", "copyright_page"}});
  EXPECT_EQ(copyright["relativePath"], "manuscript/copyright-page.md");
  EXPECT_EQ(copyright["title"], "Copyright");
  EXPECT_NE(b.read("manuscript/copyright-page.md").find("\nunit_type: copyright_page\ntitle: \"Copyright\"\n"),
            std::string::npos);
  EXPECT_EQ(create(b, {{"unitType", "quotation"}})["title"], "Quote");

  // A note takes its order from its own number, not from the units around it, and its word count
  // is null rather than 0.
  auto note = create(b, {{"unitType", "note"}, {"parentPath", "manuscript/act-1"}});
  EXPECT_EQ(note["relativePath"], "manuscript/act-1/note-1.md");
  EXPECT_EQ(note["title"], "Note 1");
  EXPECT_EQ(note["orderIndex"], 1);
  EXPECT_TRUE(note["wordCount"].is_null());

  // note numbers past the signed range keep their name and title; the order saturates
  b.write("manuscript/act-1/note-9223372036854775808.md", "x");
  // The next number is one past the highest in the folder, not the first gap: note-2 is free, yet
  // ...808 leads to ...809.
  auto far = create(b, {{"unitType", "note"}, {"parentPath", "manuscript/act-1"}});
  EXPECT_EQ(far["relativePath"], "manuscript/act-1/note-9223372036854775809.md");
  EXPECT_EQ(far["title"], "Note 9223372036854775809");
  EXPECT_EQ(far["orderIndex"], 9223372036854775807LL);
  // This is the largest unsigned 64-bit number, so one more would wrap to 0; the command refuses
  // instead. Pages follow the same rule below, although page-3 is free.
  b.write("manuscript/act-1/note-18446744073709551615.md", "x");
  EXPECT_EQ(create_error(b, {{"unitType", "note"}, {"parentPath", "manuscript/act-1"}}),
            "No free number is left for a new item in this folder.");
  b.write("manuscript/page-18446744073709551615.md", "x");
  EXPECT_EQ(create_error(b, {{"unitType", "page"}}), "No free number is left for a new item in this folder.");
}

TEST(Create, ActsAreNumberedAndRegisteredInTheManifest) {
  Book b;
  b.write("vozododer.project.json", manifest_json({}));
  b.unit("manuscript/act-1.md", "act", 1000);
  b.unit("manuscript/act-1/chapter-1.md", "chapter", 2000);
  auto act = create(b, {{"unitType", "act"}});
  EXPECT_EQ(act["title"], "Act 2");
  EXPECT_EQ(act["orderIndex"], 3000);
  const std::string rel = act["relativePath"];
  EXPECT_TRUE(std::regex_match(rel, std::regex("manuscript/act-(c[0-9]{7}|[0-9a-f]{8})\\.md"))) << rel;
  const std::string text = b.read(rel);
  EXPECT_EQ(text.find("include_in_manuscript"), std::string::npos);
  EXPECT_TRUE(text.ends_with("title: \"Act 2\"\norder: 3000\n---\n\n# Act 2\n\n")) << text;
  // Cutting the three characters of ".md" gives the folder's path; it is absent as long as the act
  // has no chapters.
  EXPECT_FALSE(b.exists(rel.substr(0, rel.size() - 3)));  // no companion folder yet
  // the id-named act counts towards the next title as well
  EXPECT_EQ(create(b, {{"unitType", "act"}})["title"], "Act 3");
  // The manifest counts separately from the frontmatter: the same act has order 3000 in its file
  // and sortOrder 1000 here.
  EXPECT_EQ(manifest_doc(b, rel)["sortOrder"], 1000);
  EXPECT_EQ(manifest_doc(b, rel)["type"], "act");
}

TEST(Create, Refusals) {
  Book b;
  b.unit("manuscript/act-1/scene-1.md", "scene", 1000);
  fs::create_directories(b.home.root / "outside");
  // The link's own path lies within the book, so only following it shows that a note put there
  // would land outside.
  fs::create_symlink(b.home.root / "outside", b.root / "manuscript" / "escape");
  const std::string type_text =
      "Manuscript unit type must be act, chapter, section, note, prologue, quotation, dedication, copyright_page, or "
      "page.";
  // Types are matched by case, and a scene cannot be created although the book holds one.
  EXPECT_EQ(create_error(b, {{"unitType", "Chapter"}}), type_text);
  EXPECT_EQ(create_error(b, {{"unitType", "scene"}}), type_text);
  EXPECT_EQ(create_error(b, {{"unitType", "chapter"}, {"afterPath", "../x.md"}}),
            "After path must stay inside the project.");
  EXPECT_EQ(create_error(b, {{"unitType", "note"}, {"parentPath", "/tmp"}}),
            "Parent path must stay inside the project.");
  EXPECT_EQ(create_error(b, {{"unitType", "note"}, {"parentPath", "manuscript/escape"}}),
            "Parent path must stay inside the project.");
  EXPECT_FALSE(fs::exists(b.home.root / "outside" / "note-1.md"));
  EXPECT_EQ(create_error(b, {{"unitType", "chapter"}, {"afterPath", "manuscript/missing.md"}}),
            "The selected manuscript unit could not be found.");
  // The scene file exists, so this is refused for its type, unlike the missing file above.
  EXPECT_EQ(create_error(b, {{"unitType", "chapter"}, {"afterPath", "manuscript/act-1/scene-1.md"}}),
            "Add after can only target a major manuscript unit.");
  // A request given as a list is judged by its length, here 2 where 4 fields are expected.
  auto array_form = testing::call("create_manuscript_unit", json::Value{{"request", {b.path(), nullptr}}}.dump());
  EXPECT_EQ(array_form.payload,
            "invalid args `request` for command `create_manuscript_unit`: invalid length 2, "
            "expected struct CreateManuscriptUnitRequest with 4 elements");
  // unit_type is the spelling in the frontmatter; a request must say unitType, so the field counts
  // as missing.
  auto missing = testing::call("create_manuscript_unit",
                               json::Value{{"request", {{"projectPath", b.path()}, {"unit_type", "act"}}}}.dump());
  EXPECT_EQ(missing.payload, "invalid args `request` for command `create_manuscript_unit`: missing field `unitType`");
}

}  // namespace
}  // namespace voz::mtest
