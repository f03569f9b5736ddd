// Collecting the printable manuscript, the book's title and author, and the image size
// parsers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "output/printable_units.hpp"
#include "records/json.hpp"
#include "tests/output/fixture.hpp"
#include "tests/support/runner.hpp"

namespace voz::output {
namespace {

namespace fs = std::filesystem;

// Runs the manuscript collector, the book metadata reader and the two size parsers on small inputs
// and checks their exact results. The book cases build a temporary project with the fixture, call
// a function on its root and compare titles, error texts or paths. This helper pulls out the paths
// in the order returned, so one comparison checks both selection and sorting. The permission case
// goes through the command runner as an ordinary user instead, and the size parsers need no book
// at all.
std::vector<std::string> paths_of(const std::vector<BookPreviewUnit>& units) {
  std::vector<std::string> out;
  for (const auto& u : units) out.push_back(u.path);
  return out;
}

// Four of the files pass. The others fail on the include mark, the unit type, the folder, a dot
// folder, node_modules, a reserved file name or the extension. Most rejected files carry order 1,
// so one that slipped through would land at the front of the list and also shift the indexes used
// below.
TEST(PreviewUnits, OnlyMarkedPrintableFilesOfTheManuscriptFolders) {
  otest::Book book;
  book.unit("manuscript/chapter-1.md", "chapter", 1000, "One.\n", "Opening");
  book.unit("manuscript/chapter-2.md", "chapter", 2000, "Two.\n", "", /*included=*/false);
  // Written by hand because the mark itself is under test: upper case and surrounding spaces must
  // still count as true.
  book.write("manuscript/chapter-3.md",
             "---\nunit_type: chapter\norder: 3000\ninclude_in_manuscript:   TRUE  \n---\nThree.\n");
  book.unit("books/part-1.md", "part", 500, "Part.\n", "Part One");
  book.unit("scenes/scene-9.md", "scene", 9000, "Scene.\n");
  book.unit("manuscript/note.md", "note", 10, "A note.\n");
  book.unit("manuscript/.old/chapter-0.md", "chapter", 1, "Hidden.\n");
  book.unit("manuscript/node_modules/chapter-0.md", "chapter", 1, "Hidden.\n");
  book.unit("manuscript/characters-compilation.md", "chapter", 1, "x\n");
  book.unit("manuscript/Thoughts.md", "chapter", 1, "x\n");
  book.unit("manuscript/act-1-compiled.md", "chapter", 1, "x\n");
  book.unit("notes/chapter-5.md", "chapter", 1, "Not manuscript.\n");
  book.write("manuscript/picture.png", "png");

  auto units = gather_book_preview_units(book.root);
  ASSERT_TRUE(units) << units.error();
  EXPECT_EQ(paths_of(*units), (std::vector<std::string>{"books/part-1.md", "manuscript/chapter-1.md",
                                                        "manuscript/chapter-3.md", "scenes/scene-9.md"}));
  // Index 1, because the part with order 500 sorts ahead of the chapter with order 1000.
  const BookPreviewUnit& first = (*units)[1];
  EXPECT_EQ(first.title, "Opening");
  EXPECT_EQ(first.unit_type, "chapter");
  EXPECT_EQ(first.body, "One.\n");
  EXPECT_EQ((*units)[0].unit_type, "part");
}

TEST(PreviewUnits, OrderAndTitles) {
  otest::Book book;
  book.unit("manuscript/b.md", "chapter", 2000, "x\n", "Second");
  book.unit("manuscript/a.md", "chapter", 1000, "x\n", "First");
  // no order index: after the numbered ones, in natural path order
  book.write("manuscript/extra/x10.md", "---\nunit_type: chapter\ninclude_in_manuscript: true\n---\nx\n");
  book.write("manuscript/extra/x2.md", "---\nunit_type: chapter\ninclude_in_manuscript: true\n---\nx\n");
  // Of these three similar titles only chapter-c0ffee12 is dropped to an empty one. One character
  // fewer, or a d in place of the first c, and the title is kept as written.
  book.unit("manuscript/c.md", "chapter", 3000, "x\n", "chapter-c0ffee12");
  book.unit("manuscript/d.md", "chapter", 3001, "x\n", "chapter-c0ffee1");
  book.unit("manuscript/e.md", "chapter", 3002, "x\n", "chapter-d0ffee12");
  // Neither scene is given a title. The first has no heading either, so its file name is used,
  // with the dash turned into a space, a capital first letter and the extension kept: "Scene
  // 2.md". The second takes its heading without the # marks on either side.
  book.unit("manuscript/act-1/scene-2.md", "scene", 4000, "Plain words.\n");
  book.unit("manuscript/act-1/scene-3.md", "scene", 4001, "## Heading Title ##\nWords.\n");

  auto units = gather_book_preview_units(book.root);
  ASSERT_TRUE(units) << units.error();
  std::vector<std::string> titles;
  for (const auto& u : *units) titles.push_back(u.title);
  // The order index beats the path: act-1/scene-2.md has 4000 and so follows e.md with 3002.
  // Natural order compares the digits as numbers, which puts x2 before x10, where a plain text
  // comparison would reverse them.
  EXPECT_EQ(paths_of(*units),
            (std::vector<std::string>{"manuscript/a.md", "manuscript/b.md", "manuscript/c.md", "manuscript/d.md",
                                      "manuscript/e.md", "manuscript/act-1/scene-2.md", "manuscript/act-1/scene-3.md",
                                      "manuscript/extra/x2.md", "manuscript/extra/x10.md"}));
  // The last two entries are chapters with no title and no heading. They stay empty, unlike the
  // scene that falls back to its file name.
  EXPECT_EQ(titles, (std::vector<std::string>{"First", "Second", "", "chapter-c0ffee1", "chapter-d0ffee12",
                                              "Scene 2.md", "Heading Title", "", ""}));
}

TEST(PreviewUnits, AnUnreadableFileFailsTheWholeCollection) {
  otest::Book book;
  book.unit("manuscript/a.md", "chapter", 1, "x\n");
  book.unit("manuscript/b.md", "chapter", 2, "x\n");
  const std::string args =
      json::Value{{"request", {{"projectPath", book.path()}, {"settings", json::Value::object()}}}}.dump();
  // Mode 0701 lets another user pass through this folder to a known path without being able to
  // list it. Without the last bit the run would stop here and not at b.md.
  fs::permissions(book.home.root, fs::perms::owner_all | fs::perms::others_exec);
  // Root can read a file whatever its mode, so the command has to run as an ordinary user for mode
  // 0 on b.md to cause a failure.
  auto r = testing::run_as_ordinary_user(book.home.root, {"compile_book_preview", args},
                                         [&] { ::chmod((book.root / "manuscript/b.md").c_str(), 0); });
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_EQ(testing::error_line(r), "Could not read manuscript/b.md: Permission denied (os error 13)");
  // a.md is readable, yet no partial book is left behind: one bad unit stops the run before the
  // output is written.
  EXPECT_FALSE(fs::exists(book.root / ".vozododer/build/book-preview/book.typ"));
}

TEST(PreviewUnits, InvalidUtf8FailsAndLinksAreNotFollowed) {
  otest::Book book;
  book.unit("manuscript/a.md", "chapter", 1, "x\n");
  // a link to a file outside the book is not a unit, and a linked manuscript folder is not walked
  const fs::path outside = book.home.root / "outside";
  // The target has a printable type and the include mark, so only the links keep it out of the
  // result.
  otest::write_text(outside / "chapter-9.md", "---\nunit_type: chapter\ninclude_in_manuscript: true\n---\nSecret\n");
  fs::create_symlink(outside / "chapter-9.md", book.root / "manuscript/linked.md");
  fs::create_symlink(outside, book.root / "scenes");
  auto units = gather_book_preview_units(book.root);
  ASSERT_TRUE(units) << units.error();
  EXPECT_EQ(paths_of(*units), std::vector<std::string>{"manuscript/a.md"});

  // The bytes FF and FE never occur in UTF-8. The file also names no unit_type, yet it makes the
  // collection fail instead of being passed over.
  book.write("manuscript/b.md", "---\ninclude_in_manuscript: true\n---\n\xff\xfe\n");
  units = gather_book_preview_units(book.root);
  ASSERT_FALSE(units);
  EXPECT_EQ(units.error(), "Could not read manuscript/b.md: stream did not contain valid UTF-8");
}

TEST(PreviewMetadata, TitleAndAuthor) {
  {
    otest::Book book;
    // This folder has no book.md, so the title comes from its name, my-novel, with the dash as a
    // space and each word capitalised. A missing file is not an error.
    const fs::path novel = book.home.root / "my-novel";
    fs::create_directories(novel);
    auto m = book_preview_metadata(novel);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->title, "My Novel");
    EXPECT_EQ(m->author, "");
  }
  {
    otest::Book book;
    // The title in the front matter wins over the heading in the body.
    book.write("book.md", "---\ntitle: The Tower\nauthor_name: Nobody\n---\n# Other Heading\n");
    auto m = book_preview_metadata(book.root);
    EXPECT_EQ(m->title, "The Tower");
    // the key the book form writes
    EXPECT_EQ(m->author, "Nobody");
    // An author of only spaces counts as absent, so author_name is used.
    book.write("book.md", "---\nauthor_name: Nobody\nauthor: \"  \"\n---\n");
    EXPECT_EQ(book_preview_metadata(book.root)->author, "Nobody");
    // The key may appear twice. The empty first value does not hide Ann Lee, and a filled author
    // wins over author_name even though that comes earlier.
    book.write("book.md", "---\nauthor_name: Nobody\nauthor: \"\"\nauthor: Ann Lee\n---\n# From Heading\n");
    m = book_preview_metadata(book.root);
    EXPECT_EQ(m->title, "From Heading");
    EXPECT_EQ(m->author, "Ann Lee");
    // With neither a title nor a heading the result is a lower-case "book", not a capitalised name
    // as for the folder without book.md.
    book.write("book.md", "no title here\n");
    EXPECT_EQ(book_preview_metadata(book.root)->title, "book");
  }
}

TEST(ImageSizes, ParseImageSize) {
  struct Case {
    const char* text;
    const char* width;  // nullptr: none
    const char* height;
  };
  // A bare number means pixels, and a height without a unit takes the width's, so "3 in x 2" gives
  // 3in and 2in. The width is required and must not be zero. "300x" passes with no height, but an
  // unreadable height as in "300xwide" rejects the whole text.
  const Case cases[] = {
      {"300", "300px", nullptr},      {"50%", "50%", nullptr},        {"300x200", "300px", "200px"},
      {"3 in x 2", "3in", "2in"},     {"3inx2", "3in", "2in"},        {"300x200px", "300px", "200px"},
      {" 2.5 CM ", "2.5cm", nullptr}, {"x200", nullptr, nullptr},     {"0x5", nullptr, nullptr},
      {"300px", nullptr, nullptr},    {"wide", nullptr, nullptr},     {"", nullptr, nullptr},
      {"300x", "300px", nullptr},     {"300xwide", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    auto s = parse_manuscript_image_size(c.text);
    if (!c.width) {
      EXPECT_FALSE(s) << c.text;
      continue;
    }
    ASSERT_TRUE(s) << c.text;
    EXPECT_EQ(s->width, c.width) << c.text;
    // A missing height is mapped to the same marker on both sides, so one comparison covers both
    // kinds of row.
    EXPECT_EQ(s->height.value_or("<none>"), c.height ? c.height : "<none>") << c.text;
  }
  EXPECT_EQ(parse_manuscript_image_size(" 300x200 ")->spec, "300x200");
}

// The second argument is the unit for a bare number, px when left out. The digits are kept as
// typed, so ".5" and "3." gain no zero, while the unit is lower-cased.
TEST(ImageSizes, ParseDimension) {
  EXPECT_EQ(parse_manuscript_dimension("12PT").value_or("-"), "12pt");
  EXPECT_EQ(parse_manuscript_dimension(".5", "in").value_or("-"), ".5in");
  EXPECT_EQ(parse_manuscript_dimension("300").value_or("-"), "300px");
  EXPECT_EQ(parse_manuscript_dimension("3.").value_or("-"), "3.px");
  for (const char* bad : {"5em", "0", "1.2.3", ".", "-3", "", "  "})
    EXPECT_FALSE(parse_manuscript_dimension(bad)) << bad;
}

}  // namespace
}  // namespace voz::output
