// Titles, headings, sections, word counts and hashes.
#include <gtest/gtest.h>

#include "project/markdown.hpp"
#include "project/word_counts.hpp"
#include "tests/project/fixture.hpp"

namespace voz::project {
namespace {

using test::ProjectFixture;

// Pins down, with literal inputs and expected results, how titles, headings, sections, word counts
// and hashes are derived from Markdown text. The checks are mostly pure text in, text or number
// out; those that read or write a document lay it out through ProjectFixture first. Titles are
// looked for in the front matter, then in a heading, then in the file name. The word count tests
// go from plain text to Markdown to very large inputs, where the total must still match a count
// done by hand.
TEST(MarkdownTitles, TitleFromMarkdown) {
  const struct {
    const char* path;
    const char* text;
    const char* title;
  } cases[] = {
      {"codex/characters/ana.md", "---\ntitle: T\nname: Ana\n---\n", "Ana"},
      {"notes/x.md", "---\nname: Only Name\n---\n", "Only Name"},
      {"notes/x.md", "---\ntitle: ''\nname: N\n---\n", "N"},
      {"notes/x.md", "## Second\n# First\n", "First"},
      {"notes/x.md", "# \nText", ""},
      {"notes/x.md", " # Indented\n", "x"},
      {"notes/ideas.md.md", "plain", "ideas"},
      {"notes/x.md.mdx", "plain", "x.md"},
  };
  // Rows go from strongest source to weakest: a filled name beats the title for the character, an
  // empty title falls through to name, and a level-one heading wins even after a level-two one. A
  // heading with no text still counts and gives an empty title, while an indented one does not and
  // leaves the file name. Repeated .md endings all go, but from x.md.mdx only .mdx does.
  for (const auto& c : cases) EXPECT_EQ(title_from_markdown(c.path, c.text), c.title) << c.path << " " << c.text;
}

TEST(MarkdownTitles, DisplayTitlesFromNames) {
  EXPECT_EQ(document_stem("a/ideas.md.md"), "ideas");
  EXPECT_EQ(capitalize("élan"), "Élan");
  // Uppercasing may turn one letter into two, so the result cannot be built by replacing a
  // character in place.
  EXPECT_EQ(capitalize("ßtraße"), "SStraße");
  EXPECT_EQ(capitalize(""), "");
  EXPECT_EQ(title_from_path_segment("manuscript/my-first-act"), "My First Act");
  // A path segment keeps its extension, whereas title_from_relative_path below drops it.
  EXPECT_EQ(title_from_path_segment("a/x.md"), "X.md");
  EXPECT_EQ(title_from_relative_path("manuscript/chapter_two.mdx"), "Chapter Two");
  // A run of hyphens counts as one separator, so no empty word appears between My and Odd.
  EXPECT_EQ(title_from_relative_path("a/my--odd_name.md"), "My Odd Name");
}

TEST(MarkdownTitles, MarkdownTitleForBookFile) {
  ProjectFixture f;
  f.write("book.md", "---\ntitle: /Users/me/Book\n---\n");
  // A title that looks like an absolute path is not taken as a title; the file's stem is used
  // instead, not the third argument.
  EXPECT_EQ(*markdown_title_for(f.root, "book.md", "Untitled Book"), "book");
  f.write("book.md", "---\ntitle: C:\\\\Books\n---\n");
  EXPECT_EQ(*markdown_title_for(f.root, "book.md", "Untitled Book"), "book");
  f.write("book.md", "no title here\n");
  EXPECT_EQ(*markdown_title_for(f.root, "book.md", "Untitled Book"), "book");
  f.write("book.md", "---\ntitle: \"The Sea\"\n---\n");
  EXPECT_EQ(*markdown_title_for(f.root, "book.md", "Untitled Book"), "The Sea");
  auto missing = markdown_title_for(f.root, "series.md", "Untitled Series");
  // A missing file is reported as an error, not covered by the default title passed in.
  EXPECT_EQ(missing.error(), "Could not read series.md: No such file or directory (os error 2)");
}

TEST(MarkdownHeadings, LeadingAtxHeading) {
  auto h = leading_atx_heading("\n  \n## Chapter One ##\r\nText");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->text, "Chapter One");
  // Offsets are bytes into the whole text: a newline, two spaces and a newline fill 0 to 3, so the
  // heading starts at 4. Its 17 characters end at 21, and line_end also passes the \r\n, giving
  // 23.
  EXPECT_EQ(h->line_start, 4u);
  EXPECT_EQ(h->line_end, 23u);
  EXPECT_EQ(leading_atx_heading("### x\n"), std::nullopt);
  EXPECT_EQ(leading_atx_heading("#x\n"), std::nullopt);
  // Only blank lines may come before the heading; any text ahead of it means there is none.
  EXPECT_EQ(leading_atx_heading("text\n# Later\n"), std::nullopt);
  EXPECT_EQ(leading_atx_heading("# Title #")->text, "Title");
}

TEST(MarkdownHeadings, BodyWithoutGeneratedHeading) {
  // The title is compared without regard to case. The heading goes together with the blank line
  // above it and one below it, so one of the two blank lines that followed remains.
  EXPECT_EQ(body_without_generated_heading("\n# the title\n\n\nText", "The Title", "scene", 0), "\nText");
  // The heading need not match the title: the kind and number together also make "Chapter 3" a
  // generated one. With kind "scene", the same heading stays, as checked below.
  EXPECT_EQ(body_without_generated_heading("# Chapter 3\r\nText", "Other", "chapter", 3), "Text");
  EXPECT_EQ(body_without_generated_heading("# Different\nText", "Title", "chapter", 3), "# Different\nText");
  EXPECT_EQ(body_without_generated_heading("# Chapter 3\nText", "Title", "scene", 3), "# Chapter 3\nText");
  EXPECT_EQ(body_without_generated_heading("No heading", "T", "chapter", 1), "No heading");
}

TEST(MarkdownHeadings, MarkdownWithTitle) {
  EXPECT_EQ(markdown_with_title("Old text\n", "New"), "---\ntitle: \"New\"\n---\n\n# New\n\nOld text\n");
  // An existing title is replaced where it stands, so id stays first, and the extra field is added
  // at the end. The blank line inside the block is dropped, and the heading is replaced even
  // though text comes before it. Quotes are escaped in the block but not in the heading.
  EXPECT_EQ(markdown_with_title("---\nid: 1\ntitle: Old\n\n---\n\nIntro\n# Old\nMore", "Say \"hi\"", {{"order", "2"}}),
            "---\nid: 1\ntitle: \"Say \\\"hi\\\"\"\norder: 2\n---\n\nIntro\n# Say \"hi\"\nMore\n");
  // a title with line breaks stays one line in the block and in the heading
  const std::string t = markdown_with_title("# A\n", "One\nstatus: final");
  // Were the line break kept, "status: final" would become a field of its own in the block.
  EXPECT_EQ(t, "---\ntitle: \"One status: final\"\n---\n\n# One status: final\n");
}

TEST(MarkdownHeadings, UpdateMarkdownTitleWritesTheFile) {
  ProjectFixture f;
  auto p = f.write("notes/a.md", "Body\n");
  ASSERT_TRUE(update_markdown_title(f.root, p, "Fresh").ok());
  EXPECT_EQ(f.read("notes/a.md"), "---\ntitle: \"Fresh\"\n---\n\n# Fresh\n\nBody\n");
  // The path is passed whole, yet the message names it relative to the root.
  EXPECT_EQ(update_markdown_title(f.root, f.root / "notes/none.md", "x").error(),
            "Could not read notes/none.md: No such file or directory (os error 2)");
}

TEST(MarkdownSections, SectionText) {
  const std::string doc = "# Top\n## Rule\n\nLine one  \n### Sub\nDeep\n#hash\n## Next\nOther\n# Rule\n";
  // A deeper heading belongs to the section and only one of the same or a higher level ends it;
  // "#hash" lacks the space and is plain text. Trailing spaces and the blank line after the
  // heading are trimmed.
  EXPECT_EQ(markdown_section(doc, "Rule", 2), "Line one\n### Sub\nDeep\n#hash");
  EXPECT_EQ(markdown_section(doc, "Next", 2), "Other");
  EXPECT_EQ(markdown_section(doc, "Missing", 2), "");
  // With duplicate headings the first one is used.
  EXPECT_EQ(markdown_section("## A\nx\n## A\ny", "A", 2), "x");
}

TEST(WordCounts, TextWordCount) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"don't rock'n'roll it\u2019s", 3},
      {"well-known", 2},
      {"it''s", 2},
      {"1,000", 2},
      {"", 0},
      {"end' 'start", 2},
      {"naïve café 東京", 3},
      {"a/b.c", 3},
  };
  // A single apostrophe between letters joins them, but two in a row, a hyphen, a comma, a slash
  // or a dot splits.
  for (const auto& [text, n] : cases) EXPECT_EQ(text_word_count(text), n) << text;
}

TEST(WordCounts, TextWordCountAtEveryPositionOfALongText) {
  // the counter reads long ASCII stretches in blocks: put every joining rule at every offset
  const std::pair<std::string, std::uint64_t> pieces[] = {
      {"don't", 1}, {"it''s", 2}, {"rock\u2019n\u2019roll", 1}, {"end' 'start", 2}, {"a'\u00e9", 1}, {"\u00e9'a", 1},
      {"1,000", 2}, {"x'", 1},
  };
  for (const auto& [piece, n] : pieces) {
    for (std::size_t offset = 0; offset < 140; ++offset) {
      const std::string text = std::string(offset, 'w') + " " + piece + " " + std::string(150, '.') + "tail";
      // Besides the piece, "tail" is always one word and the run of w is one more unless it is
      // empty: "don't" at offset 5 gives 1 + 2 = 3, at offset 0 it gives 2.
      EXPECT_EQ(text_word_count(text), n + (offset ? 2 : 1)) << piece << " at " << offset;
      const std::string joined = std::string(offset, 'w') + "'" + std::string(70, 'v') + " x";
      EXPECT_EQ(text_word_count(joined), 2u) << offset;  // "w'v" joins; a leading apostrophe stands alone
    }
  }
}

TEST(WordCounts, MarkdownWordCount) {
  // Two words in the heading, two in the list item, three in the header row and three in the last
  // row make 10; the markers and the dashes row add nothing.
  EXPECT_EQ(markdown_word_count("# Two words\n\n- list item\n\n| a b | c |\n|---|---|\n| d | e f |\n"), 10u);
  EXPECT_EQ(markdown_word_count("See [the link](http://example.com/long/path) and `inline code` ~~gone~~"), 7u);
  EXPECT_EQ(markdown_word_count("![alt text](img/a.png) <span>html words</span>"), 2u);
  EXPECT_EQ(markdown_word_count("Note[^1].\n\n[^1]: Footnote text here.\n"), 4u);
  // Code inside the fences counts, the fences themselves do not.
  EXPECT_EQ(markdown_word_count("```\ncode block words\n```\n"), 3u);
  EXPECT_EQ(markdown_word_count(""), 0u);
}

// Tables of every shape count the words of their cells: a table too wide or too long for the
// table reader is counted as the paragraph of the same words.
TEST(WordCounts, TablesNarrowWideAndLong) {
  auto table = [](int columns, int rows, const std::string& cell) {
    std::string t = "|", d = "|";
    for (int c = 0; c < columns; ++c) {
      t += " " + cell + " |";
      d += "---|";
    }
    std::string out = t + "\n" + d + "\n";
    for (int r = 0; r < rows; ++r) out += t + "\n";
    return out;
  };
  const struct { int columns, rows; } shapes[] = {{3, 2}, {128, 2}, {129, 2}, {600, 3}, {2, 5000}};
  for (const auto& s : shapes) {
    // The header row holds cells too, hence rows + 1. Each cell has two words, as the link target
    // is not counted: 3 columns and 2 rows make 9 cells and 18 words.
    const std::uint64_t cells = static_cast<std::uint64_t>(s.columns) * (s.rows + 1);
    EXPECT_EQ(markdown_word_count(table(s.columns, s.rows, "*two* [words](http://x.y/z)")), 2 * cells)
        << s.columns << " x " << s.rows;
  }
  // rows shorter than the header add no words, however many there are
  EXPECT_EQ(markdown_word_count(table(300, 0, "a") + "| b |\n| c |\n"), 302u);
  std::string short_rows = table(100, 0, "a");
  for (int r = 0; r < 3000; ++r) short_rows += "x\n";
  // The header gives 100 words and each short row one, with nothing for the 99 cells it lacks.
  EXPECT_EQ(markdown_word_count(short_rows), 3100u);
  // a paragraph or a line far longer than any real one counts its words like a short one
  std::string long_paragraph, long_line;
  for (int r = 0; r < 3000; ++r) {
    long_paragraph += "*two* [words](http://x.y/z)\n";
    long_line += "*two* [words](http://x.y/z) ";
  }
  EXPECT_EQ(markdown_word_count(long_paragraph), 6000u);
  EXPECT_EQ(markdown_word_count(long_line), 6000u);
}

TEST(Hashes, ContentHashAndFirstChars) {
  EXPECT_EQ(content_hash(""), "cbf29ce484222325");
  EXPECT_EQ(content_hash("a"), "af63dc4c8601ec8c");
  EXPECT_EQ(content_hash("foobar"), "85944171f73967e8");
  // The limit counts characters, not bytes: "hé" takes three bytes in UTF-8.
  EXPECT_EQ(first_chars("héllo", 2), "hé");
  EXPECT_EQ(first_chars("ab", 5), "ab");
}

}  // namespace
}  // namespace voz::project
