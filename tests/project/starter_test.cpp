// Book summaries, project kinds and starter files.
#include <gtest/gtest.h>

#include <regex>

#include "app/table/command_registry.hpp"
#include "project/frontmatter.hpp"
#include "project/starter.hpp"
#include "tests/project/fixture.hpp"

namespace voz::project {
namespace {

using test::ProjectFixture;
namespace fs = std::filesystem;

// Checks the summary read from a book folder, the kind worked out from a list of Markdown paths,
// and the text of the files a project starts with. The summary tests write a real folder through
// the fixture, call library_book_project and compare its fields, rewriting or removing files
// between calls, so the order of those steps matters. The kind and starter tests need no folder:
// they pass plain values in and compare the returned paths and text, in places by parsing the
// front matter back.
std::string book_with_cover(const std::string& section) {
  // The heading line ends in \r\n while the rest ends in \n, so the heading must be found with a
  // carriage return behind it. The back cover image lies outside the section under test.
  return "---\ntitle: Sea\n---\n\n#### Front Cover\r\n" + section + "\n#### Back Cover\n![](assets/back.png)\n";
}

TEST(LibrarySummary, CoverImage) {
  ProjectFixture f;
  f.write("assets/images/cover.png", "png");
  f.write("assets/local.png", "png");
  ProjectFixture::write_at(f.home.root, "other/cover.png", "png");
  fs::create_symlink(f.home.root / "other/cover.png", f.root / "assets/linked.png");
  const auto cover = (f.root / "assets/images/cover.png").string();
  // The first reference that has a target decides. In "remote first" the local image on the second
  // line exists, yet no cover is expected, since the remote one came before it. An empty target,
  // as in ![](), is passed over, so that row does reach its second line.
  const struct {
    const char* name;
    std::string section;
    std::optional<std::string> cover;
  } cases[] = {
      {"no heading", "", std::nullopt},
      {"wiki embed with size", "Intro text.\n![[assets/images/cover.png|300]]", cover},
      {"markdown image", "![Cover]( <assets/images/cover.png> )", cover},
      {"remote first", "![x](https://example.com/c.png)\n![y](assets/local.png)", std::nullopt},
      {"unclosed wiki embed", "![[assets/images/cover.png\n![y](assets/local.png)", std::nullopt},
      {"empty target then next line", "![]()\n![y](assets/local.png)", (f.root / "assets/local.png").string()},
      {"missing file", "![y](assets/none.png)", std::nullopt},
      {"link leaving the book", "![y](assets/linked.png)", std::nullopt},
  };
  for (const auto& c : cases) {
    // The row is picked by its name, so renaming "no heading" would give it the cover template
    // instead of a bare title.
    f.write("book.md", std::string(c.name) == "no heading" ? "# Sea\n" : book_with_cover(c.section));
    auto p = library_book_project(f.root);
    ASSERT_TRUE(p.ok()) << c.name << ": " << p.error();
    EXPECT_EQ(p->coverImagePath, c.cover) << c.name;
    EXPECT_EQ(p->kind, "book");
    EXPECT_EQ(p->path, f.root.string());
    EXPECT_TRUE(p->books.empty());
  }
  f.write("book.md", book_with_cover("![y](../other/cover.png)"));
  // a reference that leaves the book is no cover, and the entry itself still lists
  ASSERT_TRUE(library_book_project(f.root).ok());
  EXPECT_EQ(library_book_project(f.root)->coverImagePath, std::nullopt);
  // Must stay last, since it removes the file the earlier checks read. A missing image costs just
  // the cover, but a missing book.md fails the whole summary.
  fs::remove(f.root / "book.md");
  EXPECT_EQ(library_book_project(f.root).error(), "Could not read book.md: No such file or directory (os error 2)");
}

TEST(LibrarySummary, Shelved) {
  ProjectFixture f;
  f.write("book.md", "---\ntitle: Sea\n---\n");
  EXPECT_FALSE(library_book_project(f.root)->shelved);
  fs::create_directories(f.root / ".vozododer/shelf.json");
  EXPECT_FALSE(is_project_shelved(f.root));  // a folder of that name does not count
  // The folder has to go first, or the file of the same name could not be written.
  fs::remove(f.root / ".vozododer/shelf.json");
  f.write(".vozododer/shelf.json", "{}");
  auto p = library_book_project(f.root);
  EXPECT_TRUE(p->shelved);
  EXPECT_EQ(p->title, "Sea");
}

TEST(ProjectKind, Detect) {
  auto files = [](std::initializer_list<const char*> paths) {
    std::vector<MarkdownFile> v;
    // Only the path is filled in, so the expected kind has to follow from paths alone.
    for (auto p : paths) v.push_back({p, "", 0, 0, {}});
    return v;
  };
  EXPECT_EQ(detect_project_kind(files({"notes/a.md", "Series.md"})), "series");
  EXPECT_EQ(detect_project_kind(files({"shared/x.md"})), "series");
  // Distinct book folders are what count: book-1 and book-2 make a series, while two files in
  // book-1 on the next line still make one book.
  EXPECT_EQ(detect_project_kind(files({"books/book-1/a.md", "books/book-2/b.md"})), "series");
  EXPECT_EQ(detect_project_kind(files({"books/book-1/a.md", "books/book-1/b.md"})), "book");
  EXPECT_EQ(detect_project_kind(files({"x/books/book-1/a.md", "y/books/Book-2/b.md"})), "series");
  EXPECT_EQ(detect_project_kind({}), "unknown");
}

TEST(StarterFiles, ManuscriptUnits) {
  auto act = starter_manuscript_file("manuscript/act-1.md", "act", "Act 1", 1000, true);
  EXPECT_EQ(act.path, "manuscript/act-1.md");
  // The id differs from call to call, so a pattern stands in for its 36 characters. regex_match
  // must cover the whole text, so any extra key or trailing line fails too.
  EXPECT_TRUE(std::regex_match(act.content,
                               std::regex("---\nid: manuscript\\.[0-9a-f-]{36}\ntype: manuscript_unit\nunit_type: act\n"
                                          "title: \"Act 1\"\norder: 1000\n---\n\n# Act 1\n\n")))
      << act.content;
  auto draft = starter_manuscript_file("manuscript/story-draft.md", "chapter", "Story \"Draft\"", 1000, false);
  EXPECT_NE(draft.content.find("title: \"Story \\\"Draft\\\"\"\n"), std::string::npos);
  EXPECT_EQ(draft.content.substr(draft.content.size() - 5), "---\n\n");
  // A title of blanks counts as none, so the title key is left out altogether. A chapter also
  // carries include_in_manuscript after order, which the act above does not.
  auto chapter = starter_manuscript_file("manuscript/act-1/chapter-1.md", "chapter", "  ", 1100, true);
  EXPECT_EQ(chapter.content.find("title:"), std::string::npos);
  EXPECT_NE(chapter.content.find("order: 1100\ninclude_in_manuscript: true\n---\n\n"), std::string::npos);
  // a title with a line break cannot add a key
  auto sneaky = starter_manuscript_file("m.md", "chapter", "A\nstatus: final", 1, true);
  EXPECT_EQ(frontmatter_value(parse_frontmatter(sneaky.content).entries, "status"), std::nullopt);
}

TEST(StarterFiles, StyleStoryAndCodexFolders) {
  auto story = starter_story_order_files();
  ASSERT_EQ(story.size(), 1u);
  EXPECT_EQ(story[0].path, "story.yml");
  EXPECT_EQ(std::count(story[0].content.begin(), story[0].content.end(), '\n'), 15);
  // The first two lines take 18 and 21 characters, so the fortieth is the first letter of the
  // third key.
  EXPECT_EQ(story[0].content.substr(0, 40), "schema_version: 1\nmanuscript_order: []\nc");

  auto style = starter_style_files();
  ASSERT_EQ(style.size(), 2u);
  EXPECT_EQ(style[0].path, "codex/style/series-style-guide.md");
  EXPECT_EQ(style[1].path, "codex/style/dialogue-rules.md");
  const std::string& d = style[1].content;
  EXPECT_EQ(d.substr(0, 75), "---\nid: style.dialogue-rules\ntype: style\nname: Dialogue Rules\naliases:\n  - ");
  EXPECT_NE(d.find("\ncreated_at:\nupdated_at:\nscope: series\nseverity: high\nrule:\nexamples: []\n"),
            std::string::npos);
  EXPECT_NE(d.find("do_not_contradict:\n  - Do not use quotation marks for internal thoughts unless the thought is "
                   "spoken aloud.\n---\n\n## Rule\n\nSpoken dialogue uses"),
            std::string::npos);
  EXPECT_NE(d.find("## Examples\n\n\"Mara, you're late.\"\n\n*She was already running out of time.*\n\n"),
            std::string::npos);
  EXPECT_EQ(style[0].content.substr(style[0].content.size() - 57),
            "when generating or revising prose.\n\n## Do Not Contradict\n");
  // Reading the template back shows that its front matter parses, which comparing pieces of text
  // would not.
  auto fm = parse_frontmatter(style[0].content);
  EXPECT_EQ(frontmatter_array_value(fm.entries, "tags"), (std::vector<std::string>{"style", "prose"}));
  EXPECT_EQ(frontmatter_value(fm.entries, "severity"), "normal");

  EXPECT_EQ(codex_folder_list(),
            (std::vector<std::string>{"codex", "codex/characters", "codex/locations", "codex/organizations",
                                      "codex/items", "codex/concepts", "codex/events", "codex/style"}));
}

}  // namespace
}  // namespace voz::project
