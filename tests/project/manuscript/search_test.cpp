// search_project_documents and the ordered manuscript units for character chat.
#include <gtest/gtest.h>

#include <map>

#include "project/manuscript/unit_texts.hpp"
#include "core/text_util.hpp"
#include "tests/project/manuscript/fixture.hpp"

namespace voz::mtest {
namespace {

// The smallest frontmatter that gets a chapter counted. Match offsets are measured from the start
// of the file, so tests add kHead.size() to a position in the body; the block is pure ASCII, so
// its byte length equals its UTF-16 length.
const std::string kHead = "---\ninclude_in_manuscript: true\n---\n";

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot be used in a
// function that returns one. A refused request yields an empty array, so callers check the size
// before indexing where a miss is possible.
json::Value search(const Book& b, json::Value req) {
  auto r = b.request("search_project_documents", std::move(req));
  EXPECT_TRUE(r.ok) << r.payload;
  return r.ok ? r.value()["results"] : json::Value::array();
}

// Both ends are included and a space follows every word, the last too, so pieces can be joined
// directly: words(11, 60) is exactly fifty words.
std::string words(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "w" + std::to_string(i) + " ";
  return s;
}

// Eight files contain the word but three are hits. The others drop out for a false flag, the act
// type, a scene name with no unit_type, the beat-sheet suffix, and a folder outside the
// manuscript. The query is trimmed and matched without regard to case.
TEST(Search, OnlyCountedChaptersInReadingOrder) {
  Book b;
  b.write("manuscript/chapter-10.md", kHead + "The Lantern again.\n");
  b.write("manuscript/chapter-2.md",
          "---\ntitle: Lantern title\ninclude_in_manuscript: TRUE\n---\n\nA lantern glowed.\n");
  b.write("manuscript/chapter-3.md", "---\ninclude_in_manuscript: false\n---\nlantern\n");
  b.write("manuscript/chapter-4.md", "---\r\ninclude_in_manuscript: true\r\n---\r\nlantern\r\n");
  b.write("manuscript/act-1.md", "---\nunit_type: act\ninclude_in_manuscript: true\n---\nlantern\n");
  b.write("manuscript/act-1/scene-1.md", kHead + "lantern\n");
  b.write("manuscript/chapter-2.beat-sheet.md", kHead + "lantern\n");
  b.write("notes/chapter-5.md", kHead + "lantern\n");
  auto results = search(b, {{"query", "  LANTERN "}});
  // chapter-4's block has CR LF line ends: it is read like any other
  ASSERT_EQ(results.size(), 3u) << results;
  // Chapters sort by number, 2, 4, 10; sorting the names as text would put chapter-10 first.
  EXPECT_EQ(results[0]["relativePath"], "manuscript/chapter-2.md");
  // The number is the chapter's place among the counted ones, not the one in its file name.
  // chapter-2 is first and has a title; chapter-10 is third and has none, which gives "Chapter 3"
  // below.
  EXPECT_EQ(results[0]["title"], "1: Lantern title");
  EXPECT_EQ(results[0]["projectPath"], b.path());
  const std::string text = b.read("manuscript/chapter-2.md");
  // The longer phrase finds the body's occurrence, and 7 is the length of "lantern", so matchEnd
  // is exclusive.
  EXPECT_EQ(results[0]["matchStart"], text.find("lantern glowed"));
  EXPECT_EQ(results[0]["matchEnd"], text.find("lantern glowed") + 7);
  EXPECT_EQ(results[0]["snippet"], "A lantern glowed. ...");
  // Snippet offsets count from the snippet's own start: "A " takes two units, so the match runs
  // from 2 to 9.
  EXPECT_EQ(results[0]["snippetMatchStart"], 2);
  EXPECT_EQ(results[0]["snippetMatchEnd"], 9);
  EXPECT_EQ(results[1]["relativePath"], "manuscript/chapter-4.md");
  EXPECT_EQ(results[1]["matchStart"], b.read("manuscript/chapter-4.md").find("lantern"));
  EXPECT_EQ(results[2]["relativePath"], "manuscript/chapter-10.md");
  EXPECT_EQ(results[2]["title"], "Chapter 3");
  EXPECT_EQ(search(b, {{"query", "title"}}).size(), 0u);  // frontmatter is not searched
  // A query that is blank after trimming succeeds with no hits instead of matching everywhere.
  EXPECT_EQ(search(b, {{"query", "  \t"}}).size(), 0u);
}

// A hit carries the title the Manuscript tree shows for its chapter, not the file's name.
TEST(Search, HitsAreTitledAsTheTreeTitlesThem) {
  Book b;
  // The order values run against the file numbers, so a title built from the file name would come
  // out as "Chapter 9" here. The act sits between chapters but takes no number, which leaves 3 for
  // the storm.
  b.unit("manuscript/chapter-9.md", "chapter", 1, "The tide came in.\n");
  b.unit("manuscript/chapter-1.md", "chapter", 2, "The tide went out.\n");
  b.unit("manuscript/act-1.md", "act", 3, "");
  b.unit("manuscript/act-1/storm.md", "chapter", 4, "# The Storm\n\nA tide of rain.\n");
  auto tree = b.tree("Manuscript");
  ASSERT_TRUE(tree.ok) << tree.payload;
  std::map<std::string, std::string> shown;
  for (const auto& row : tree.value()) shown[row["relativePath"].get<std::string>()] = row["title"].get<std::string>();

  const auto results = search(b, {{"query", "tide"}});
  ASSERT_EQ(results.size(), 3u) << results;
  std::vector<std::string> titles;
  for (const auto& r : results) {
    titles.push_back(r["title"].get<std::string>());
    // A hit missing from the tree makes operator[] insert an empty string, so it fails this
    // comparison too.
    EXPECT_EQ(r["title"], shown[r["relativePath"].get<std::string>()]) << r;
  }
  // The literal titles keep the test from passing when search and tree agree on the same wrong
  // title.
  EXPECT_EQ(titles, (std::vector<std::string>{"Chapter 1", "Chapter 2", "3: The Storm"}));
}

TEST(Search, MatchesOffsetsAndLimits) {
  Book b;
  // Matches do not overlap: the scan resumes at the end of the last hit. "aaaa aaa" gives 0, 2 and
  // 5, and the single letter left at 7 is too short.
  b.write("manuscript/chapter-1.md", kHead + "aaaa aaa\n");
  auto r = search(b, {{"query", "aa"}});
  ASSERT_EQ(r.size(), 3u);
  const std::size_t body = kHead.size();
  EXPECT_EQ(r[0]["matchStart"], body + 0);
  EXPECT_EQ(r[1]["matchStart"], body + 2);
  EXPECT_EQ(r[2]["matchStart"], body + 5);
  EXPECT_EQ(r[1]["snippetMatchStart"], 2);

  // A limit of 0 is raised to 1, and 500 is cut to 100 below although the 300 letters offer more
  // hits.
  EXPECT_EQ(search(b, {{"query", "aa"}, {"limit", 0}}).size(), 1u);
  EXPECT_EQ(search(b, {{"query", "aa"}, {"limit", 2}}).size(), 2u);
  b.write("manuscript/chapter-2.md", kHead + std::string(300, 'b') + "\n");
  EXPECT_EQ(search(b, {{"query", "b"}, {"limit", 500}}).size(), 100u);
  EXPECT_EQ(search(b, {{"query", "b"}}).size(), 100u);

  // UTF-16 offsets: an emoji counts two, an accented letter one
  Book u;
  u.write("manuscript/chapter-1.md", kHead + "\xF0\x9F\x98\x80 \xC3\xA9t\xC3\xA9 Sun\n");
  auto hit = search(u, {{"query", "sun"}});
  ASSERT_EQ(hit.size(), 1u);
  // Two units for the emoji, one for the space, three for the accented word and one more space put
  // "Sun" at 7 in the body. Its byte position would be 11.
  EXPECT_EQ(hit[0]["matchStart"], kHead.size() + 2 + 1 + 3 + 1);
  EXPECT_EQ(hit[0]["snippetMatchStart"], 7);
  EXPECT_EQ(hit[0]["snippetMatchEnd"], 10);
  auto folded = search(u, {{"query", "\xC3\x89T\xC3\x89"}});
  ASSERT_EQ(folded.size(), 1u);
  // The accented query is five bytes long, but its match spans three UTF-16 units.
  EXPECT_EQ(folded[0]["matchEnd"].get<int>() - folded[0]["matchStart"].get<int>(), 3);

  // Unlike 0, a negative limit is refused while the arguments are read. So is 10.0 below: a float
  // is rejected even when its value is whole. These call request directly because search expects
  // success.
  auto negative = b.request("search_project_documents", {{"query", "a"}, {"limit", -1}});
  EXPECT_EQ(
      negative.payload,
      "invalid args `request` for command `search_project_documents`: invalid value: integer `-1`, expected usize");
  auto fraction = b.request("search_project_documents", {{"query", "a"}, {"limit", 10.0}});
  EXPECT_EQ(fraction.payload,
            "invalid args `request` for command `search_project_documents`: invalid type: floating point `10.0`, "
            "expected usize");
}

TEST(Search, SnippetsHoldFiftyWordsEachSide) {
  Book b;
  // Sixty words before the match and seventy after leave something to cut on both sides: w11 to
  // w60 and w61 to w110 remain.
  b.write("manuscript/chapter-1.md", kHead + words(1, 60) + "TARGET " + words(61, 130) + "\n");
  auto r = search(b, {{"query", "target"}});
  ASSERT_EQ(r.size(), 1u);
  const std::string snippet = r[0]["snippet"];
  EXPECT_EQ(snippet, "... " + words(11, 60) + "TARGET " + words(61, 109) + "w110 ...");
  // The 4 is the length of the leading "... ", which counts towards the snippet offsets.
  EXPECT_EQ(r[0]["snippetMatchStart"], 4 + words(11, 60).size());

  // a word the match sits inside counts on neither side
  Book inside;
  inside.write("manuscript/chapter-1.md", kHead + words(1, 60) + "preTARGETpost " + words(61, 130) + "\n");
  EXPECT_EQ(search(inside, {{"query", "target"}})[0]["snippet"],
            "... " + words(11, 60) + "preTARGETpost " + words(61, 109) + "w110 ...");
  Book unicode;
  // Letters outside ASCII belong to the word they touch. The accented letter goes with w1, which
  // is cut, and the character before w56 adds no word of its own, so fifty words still end at
  // w105.
  unicode.write("manuscript/chapter-1.md", kHead + "\xC3\xA9" + words(1, 55) + "TARGET \xE6\x97\xA5" + words(56, 120));
  EXPECT_EQ(search(unicode, {{"query", "target"}})[0]["snippet"],
            "... " + words(6, 55) + "TARGET \xE6\x97\xA5" + words(56, 104) + "w105 ...");

  Book near;
  // Nothing is cut in front, so there is no leading mark, yet the final newline left outside the
  // snippet is enough for a trailing one. The next book shows the reverse: leading spaces are
  // dropped and marked, and with no newline the end is bare.
  near.write("manuscript/chapter-1.md", kHead + "Start TARGET end\n");
  EXPECT_EQ(search(near, {{"query", "target"}})[0]["snippet"], "Start TARGET end ...");
  Book spaced;
  spaced.write("manuscript/chapter-1.md", kHead + "  TARGET end");
  EXPECT_EQ(search(spaced, {{"query", "target"}})[0]["snippet"], "... TARGET end");
}

TEST(Search, OnlyTwoCharactersOutsideAsciiFoldIntoIt) {
  std::vector<char32_t> into_ascii;
  // Surrogates are skipped because they are not characters on their own. The full sweep makes the
  // pair below a complete list: U+0130 folds to i and U+212A, the Kelvin sign, to k.
  for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp)
    if ((cp < 0xD800 || cp > 0xDFFF) && txt::lower_first(cp) < 0x80) into_ascii.push_back(cp);
  EXPECT_EQ(into_ascii, (std::vector<char32_t>{0x130, 0x212A}));
  Book b;
  b.write("manuscript/chapter-1.md", kHead + "\xE2\x84\xAAilo and \xC4\xB0nk KILO\n");
  auto r = search(b, {{"query", "kilo"}});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]["matchStart"], kHead.size());
  // The Kelvin sign is three bytes but one UTF-16 unit, so the match is four long.
  EXPECT_EQ(r[0]["matchEnd"], kHead.size() + 4);
  // Full lower-casing of U+0130 gives i plus a combining dot, which would break this match; only
  // the first character is kept.
  EXPECT_EQ(search(b, {{"query", "ink"}}).size(), 1u);
}

// This order does not follow the order fields: both files that carry one come after chapters
// without it. Chapter 2 precedes 10, a chapter inside an act precedes the act's own file, and the
// file with no number comes last. Beat sheets, notes and the characters compilation are left out,
// while a chapter with a blank body stays in.
TEST(BoundaryUnits, ReadingOrderOfManuscriptFiles) {
  Book b;
  b.write("manuscript/act-1.md", "---\norder: 1000\n---\n# Act\n");
  b.write("manuscript/act-1/chapter-1.md", "---\norder: 1000\n---\n   \n");
  b.write("manuscript/chapter-10.md", "# Ten\n");
  b.write("manuscript/chapter-2.md", "# Two\n");
  b.write("manuscript/zeta.md", "# Zeta\n");
  b.write("manuscript/chapter-2.beat-sheet.md", "x");
  b.write("manuscript/chapter-2.notes.md", "x");
  b.write("scenes/characters-compilation.md", "x");
  b.write("books/book-1/book-1-prose-compilation.md", "# Compiled\n");
  auto units = project::manuscript_boundary_units(b.root);
  ASSERT_TRUE(units.ok()) << units.error();
  std::vector<std::string> paths;
  for (const auto& u : *units) paths.push_back(u.relative_path);
  EXPECT_EQ(paths, (std::vector<std::string>{"manuscript/chapter-2.md", "manuscript/chapter-10.md",
                                             "manuscript/act-1/chapter-1.md", "manuscript/act-1.md",
                                             "books/book-1/book-1-prose-compilation.md", "manuscript/zeta.md"}));
  // The title is taken from the heading, and the heading still stays in the markdown.
  EXPECT_EQ((*units)[0].title, "Two");
  EXPECT_EQ((*units)[0].markdown, "# Two\n");
  project::CharacterChatBoundaryUnit blank{std::nullopt, "manuscript/x.md", "   ", ""};
  // Without a usable title the label falls back to the path. A title with text in it is returned
  // as it stands, outer spaces included.
  EXPECT_EQ(project::selected_unit_label(blank), "manuscript/x.md");
  blank.title = " Spaced ";
  EXPECT_EQ(project::selected_unit_label(blank), " Spaced ");
}

}  // namespace
}  // namespace voz::mtest
