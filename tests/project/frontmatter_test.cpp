// Frontmatter reading and the small YAML writers.
#include <gtest/gtest.h>

#include "project/frontmatter.hpp"
#include "records/json.hpp"

namespace voz::project {
namespace {

using Entries = FrontmatterEntries;

// One row of the parse table. When no block is recognised, entries is empty and body must equal
// text byte for byte; a recognised but empty block also has no entries, so body is what tells the
// two apart.
struct ParseCase {
  const char* name;
  std::string text;
  // Compared in order and with repeats, since a key may occur twice: the row with k listed two
  // times expects the filled entry first and the empty one second.
  Entries entries;
  std::string body;
};

// The rows fix where a block starts and ends. The closing hyphens match as a prefix, so "----"
// closes the block and leaves "-" in the body, while markers on adjacent lines form no block until
// at least an empty line stands between them.
TEST(Frontmatter, ParsesTheBlockSubset) {
  // List items are folded into the value of their key, joined with a comma and a space: "- one", "
  // - two" and "- \"three\"" under tags become "one, two, three". An empty line stops the folding,
  // so a later "- b: c" is read as an ordinary entry with the key "- b".
  const ParseCase cases[] = {
      {"crlf block",
       "---\r\ntitle: A\r\nid: book.1\r\n---\r\nBody\r\n",
       {{"title", "A"}, {"id", "book.1"}},
       "Body\r\n"},
      {"crlf block list", "---\r\ntags:\r\n- a\r\n- 'b'\r\n---\r\n", {{"tags", "a, b"}}, ""},
      {"crlf block closed right away is none", "---\r\n---\r\nBody", {}, "---\r\n---\r\nBody"},
      {"crlf opening, lf inside", "---\r\ntitle: A\n---\nBody", {{"title", "A"}}, "Body"},
      {"lf opening, crlf inside", "---\ntitle: A\r\n---\r\nBody", {{"title", "A"}}, "Body"},
      {"a lone carriage return opens no block", "---\rtitle: A\r---\rBody", {}, "---\rtitle: A\r---\rBody"},
      {"closing line with a word", "---\ntitle: A\n--- more\nBody", {{"title", "A"}}, " more\nBody"},
      {"four hyphens leave one in the body", "---\ntitle: A\n----\nBody", {{"title", "A"}}, "-\nBody"},
      {"no closing line", "---\ntitle: A\nBody", {}, "---\ntitle: A\nBody"},
      {"opening directly followed by closing", "---\n---\nBody", {}, "---\n---\nBody"},
      {"one empty line between the markers", "---\n\n---\nBody", {}, "Body"},
      {"quotes of both kinds removed", "---\na: \"One\"\nb: 'Two'\n---\n", {{"a", "One"}, {"b", "Two"}}, ""},
      {"escaped final quote keeps its backslash", "---\na: \"say \\\"hi\\\"\"\n---\n", {{"a", "say \\\"hi\\"}}, ""},
      {"block list folded with indentation and quotes",
       "---\ntags:\n- one\n  - two\n- \"three\"\n---\nx",
       {{"tags", "one, two, three"}},
       "x"},
      {"empty flow list then one item", "---\ntags: []\n- solo\n---\n", {{"tags", "solo"}}, ""},
      {"an empty line ends the list", "---\ntags:\n- a\n\n- b: c\n- d\n---\n", {{"tags", "a"}, {"- b", "c"}}, ""},
      {"items of a repeated key go to its first entry", "---\nk: \nk:\n- x\n---\n", {{"k", "x"}, {"k", ""}}, ""},
      {"indented map keys are ordinary entries", "---\nmeta:\n  inner: 1\n---\n", {{"meta", ""}, {"inner", "1"}}, ""},
      {"body loses leading line breaks only", "---\na: 1\n---\n\r\n\n  Text", {{"a", "1"}}, "  Text"},
      {"comments stay in the value", "---\na: b # note\n---\n", {{"a", "b # note"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Frontmatter fm = parse_frontmatter(c.text);
    EXPECT_EQ(fm.entries, c.entries);
    // Line breaks directly after the block are dropped, but indentation is not: "\r\n\n  Text"
    // must come back as "  Text" with its two spaces.
    EXPECT_EQ(fm.body, c.body);
  }
}

TEST(Frontmatter, ValueArrayAndFlagReaders) {
  // Built by hand rather than parsed, so the readers are checked apart from the parser. The key
  // title occurs twice, first with an empty value.
  Entries e = {{"title", ""},
               {"title", "x"},
               {"flag", "TRUE"},
               {"flag2", "True"},
               {"no", "yes"},
               {"one", "1"},
               {"list", "[\"one\", 'two', , three]"}};
  // An empty value does not count as found, so the lookup passes the first title and returns "x"
  // from the second. Keys are matched with their case, which is why "Title" finds nothing.
  EXPECT_EQ(frontmatter_value(e, "title"), "x");
  EXPECT_EQ(frontmatter_value(e, "Title"), std::nullopt);
  // Flags ignore the case of the value, unlike key lookup, and accept the word true; "yes", "1"
  // and an absent key all read as false.
  EXPECT_TRUE(frontmatter_bool_value(e, "flag"));
  EXPECT_TRUE(frontmatter_bool_value(e, "flag2"));
  EXPECT_FALSE(frontmatter_bool_value(e, "no"));
  EXPECT_FALSE(frontmatter_bool_value(e, "one"));
  EXPECT_FALSE(frontmatter_bool_value(e, "absent"));
  // The reader takes off the brackets, splits at commas, trims and unquotes the parts and drops
  // empty ones, so the gap between the two commas yields no item.
  EXPECT_EQ(frontmatter_array_value(e, "list"), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(frontmatter_array_value(e, "absent").empty());
  // Parser and reader have to agree on the folded form: the block list is stored as "a, b" without
  // brackets, and the reader must split that as well.
  EXPECT_EQ(frontmatter_array_value(parse_frontmatter("---\ntags:\n- a\n- b\n---\n").entries, "tags"),
            (std::vector<std::string>{"a", "b"}));
}

TEST(Frontmatter, PatchScalar) {
  // The key is found despite its indentation and the whole line is rewritten, so the two leading
  // spaces disappear while the other lines and the body stay.
  EXPECT_EQ(patch_frontmatter_scalar("---\nid: 1\n  title: Old\n---\nBody\n", "title", "New"),
            "---\nid: 1\ntitle: New\n---\nBody\n");
  // A key that is not there yet goes in as the last line before the closing marker, and a body
  // without a final line break does not gain one.
  EXPECT_EQ(patch_frontmatter_scalar("---\nid: 1\n---\nBody", "title", "New"), "---\nid: 1\ntitle: New\n---\nBody");
  // Without a closing marker there is no block to patch, so the plain patch returns its input
  // unchanged instead of guessing where the block ends.
  EXPECT_EQ(patch_frontmatter_scalar("---\nid: 1\nBody\n", "title", "New"), "---\nid: 1\nBody\n");
  EXPECT_EQ(patch_frontmatter_scalar("No block\n", "title", "New"), "No block\n");
  // The creating variant differs just where no block exists: it puts one in front, followed by an
  // empty line. With a block present it patches that one, as the next check shows.
  EXPECT_EQ(patch_frontmatter_scalar_or_create("Body", "title", "T"), "---\ntitle: T\n---\n\nBody");
  EXPECT_EQ(patch_frontmatter_scalar_or_create("---\na: 1\n---\n", "a", "2"), "---\na: 2\n---\n");
}

// A file written with CR LF line ends keeps them, and every byte the patch does not change.
TEST(Frontmatter, PatchKeepsCarriageReturnLineEnds) {
  struct Case {
    const char* name;
    std::string text, key, value, patched;
  };
  // An added line takes the line end of the block, not of the body. For a new block the first line
  // break of the text decides: "Body\nMore\r\n" gets LF, "Body\r\nMore\r\n" gets CR LF.
  const Case cases[] = {
      {"replaced line", "---\r\nid: 1\r\n---\r\nBody\r\n", "id", "2", "---\r\nid: 2\r\n---\r\nBody\r\n"},
      {"inserted line", "---\r\nid: 1\r\n---\r\nBody\r\n", "title", "T", "---\r\nid: 1\r\ntitle: T\r\n---\r\nBody\r\n"},
      {"mixed line ends of the body stay", "---\r\nid: 1\r\n---\r\nA\nB\r\nC\r", "id", "2",
       "---\r\nid: 2\r\n---\r\nA\nB\r\nC\r"},
      {"crlf closing without a final line end", "---\r\nid: 1\r\n---", "title", "T", "---\r\nid: 1\r\ntitle: T\r\n---"},
      {"or-create patches a crlf block", "---\r\na: 1\r\n---\r\n", "title", "T", "---\r\na: 1\r\ntitle: T\r\n---\r\n"},
      {"or-create adds a crlf block to a crlf text", "Body\r\nMore\r\n", "title", "T",
       "---\r\ntitle: T\r\n---\r\n\r\nBody\r\nMore\r\n"},
      {"or-create adds an lf block to an lf text", "Body\nMore\r\n", "title", "T",
       "---\ntitle: T\n---\n\nBody\nMore\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row name picks the function: rfind with position 0 tests for the prefix "or-create".
    // Renaming a row can therefore change what it tests.
    const std::string out = std::string(c.name).rfind("or-create", 0) == 0
                                ? patch_frontmatter_scalar_or_create(c.text, c.key, c.value)
                                : patch_frontmatter_scalar(c.text, c.key, c.value);
    EXPECT_EQ(out, c.patched);
    // Reading the result back shows that the patched text still parses and that no carriage return
    // ends up in the value.
    EXPECT_EQ(frontmatter_value(parse_frontmatter(out).entries, c.key), c.value);
  }
}

TEST(Frontmatter, WrittenValuesNeverAddLines) {
  // A value with line breaks must not create a second key.
  const std::string patched = patch_frontmatter_scalar("---\ntitle: a\n---\n", "title", "x\nstatus: final\r\ny");
  Frontmatter fm = parse_frontmatter(patched);
  // Stops the test here if the count is off, because the next check indexes entry 0. A second
  // entry would mean that "status: final" had become a key of its own.
  ASSERT_EQ(fm.entries.size(), 1u);
  EXPECT_EQ(fm.entries[0].value, "x status: final y");

  // The three writers append to the same list, in which each element stands for one output line; a
  // line break inside an element would break that rule.
  std::vector<std::string> lines;
  upsert_frontmatter_line(lines, "title", "a\nb: c");
  append_yaml_array(lines, "tags", {"one\ntwo: 3"});
  // In the raw string \n is a JSON escape, so it is the parser that turns it into the real line
  // break handed to the writer.
  append_yaml_json_value(lines, "obj", json::parse(R"({"k":"v\nw: 1"})").value(), 0);
  for (const auto& l : lines) EXPECT_EQ(l.find('\n'), std::string::npos) << l;
  // U+2028, the Unicode line separator, counts as a line break too and becomes a space.
  EXPECT_EQ(yaml_scalar("Line one\u2028line two"), "Line one line two");
}

TEST(Frontmatter, YamlScalar) {
  // Text is trimmed first and quoted only when needed, with backslashes and double quotes escaped
  // inside the quotes. "  # tag " is quoted because a bare # would start a comment; a leading
  // dash, the word true and single quotes are left as they are.
  const std::pair<std::string, std::string> cases[] = {
      {"Part One", "Part One"},
      {"Part: One", "\"Part: One\""},
      {"a\\b: \"c\"", "\"a\\\\b: \\\"c\\\"\""},
      {"  # tag ", "\"# tag\""},
      {"   ", ""},
      {"true", "true"},
      {"- dash", "- dash"},
      {"'quoted'", "'quoted'"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(yaml_scalar(in), out) << in;
}

TEST(Frontmatter, ArraysAndJsonValues) {
  std::vector<std::string> lines;
  // Blank items are dropped before writing, and a list with nothing left is written as [] on the
  // key's own line.
  append_yaml_array(lines, "tags", {" ", ""});
  EXPECT_EQ(lines, std::vector<std::string>{"tags: []"});
  lines.clear();
  append_yaml_array(lines, "tags", {" a ", "", "b: c"});
  EXPECT_EQ(lines, (std::vector<std::string>{"tags:", "  - a", "  - \"b: c\""}));

  lines.clear();
  auto v = json::parse(
      R"({"z":null,"b":true,"n":1.5,"s":"x: y","e":[],"a":[1,"t",null,{"k":1},false],"o":{"y":2,"x":"q"}})");
  // The last argument is the nesting depth: 1 indents the root key by two spaces, and each level
  // below adds two more.
  append_yaml_json_value(lines, "root", v.value(), 1);
  // Keys come out sorted, not in the order of the JSON text. A null under a key leaves the value
  // blank, but as a list item it is written as null, and an object inside a list becomes one
  // quoted string of compact JSON.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "  root:",
                       "    a:",
                       "      - 1",
                       "      - t",
                       "      - null",
                       "      - \"{\\\"k\\\":1}\"",
                       "      - false",
                       "    b: true",
                       "    e: []",
                       "    n: 1.5",
                       "    o:",
                       "      x: q",
                       "      y: 2",
                       "    s: \"x: y\"",
                       "    z:",
                   }));
}

TEST(Frontmatter, CleanMultiline) {
  // CR LF becomes LF and spaces at line ends go. The empty line between the two words stays, while
  // blank lines at the end are removed.
  EXPECT_EQ(clean_multiline("  first  \r\n\r\nthird \r\n  \r\n"), "first\n\nthird");
  EXPECT_EQ(clean_multiline(""), "");
}

}  // namespace
}  // namespace voz::project
