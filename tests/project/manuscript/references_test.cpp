// Rewriting moved paths inside text: whole paths only, JSON and YAML kept valid.
#include <gtest/gtest.h>

#include "project/manuscript/references.hpp"
#include "records/json.hpp"

namespace voz::project {
namespace {

using records::ManuscriptPathMapping;

// The plain case shared by several tests: the new path has no character that JSON or YAML treats
// specially, so it can replace the old one in any format without quoting.
const std::vector<ManuscriptPathMapping> kChapter = {{"manuscript/chapter-3.md", "manuscript/act-1/chapter-3.md"}};

// What stands on either side of a match decides whether it is a whole path. A full stop ends the
// path when a space, another stop or the end of the text follows, but ".bak" or "-old" continues
// it into a different name. In front, "../" is accepted while "old-" makes another folder name.
// Case must match exactly.
TEST(References, WholePathsOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"See manuscript/chapter-3.md.", "See manuscript/act-1/chapter-3.md."},
      {"[x](../manuscript/chapter-3.md#scene)", "[x](../manuscript/act-1/chapter-3.md#scene)"},
      {"manuscript/chapter-3 stays", "manuscript/chapter-3 stays"},
      {"manuscript/chapter-3.mdx stays", "manuscript/chapter-3.mdx stays"},
      {"manuscript/chapter-3.md.bak stays", "manuscript/chapter-3.md.bak stays"},
      {"manuscript/chapter-3.md-old stays", "manuscript/chapter-3.md-old stays"},
      {"Manuscript/Chapter-3.md stays", "Manuscript/Chapter-3.md stays"},
      {"old-manuscript/chapter-3.md stays", "old-manuscript/chapter-3.md stays"},
      {"a manuscript/chapter-3.md, b manuscript/chapter-3.md...",
       "a manuscript/act-1/chapter-3.md, b manuscript/act-1/chapter-3.md..."},
  };
  // The input is streamed into the failure message because one assertion serves all the rows.
  for (const auto& c : cases) EXPECT_EQ(rewrite_references_in_text(c.in, kChapter, TextFormat::Plain), c.out) << c.in;
}

TEST(References, FolderMappingsOrderAndSelfContainingPaths) {
  // A folder mapping has no extension and applies where a slash follows it. The chapter file of
  // the same stem continues with ".md", so it stays until a mapping of its own names it.
  const std::vector<ManuscriptPathMapping> folder = {{"manuscript/chapter-3", "manuscript/act-1/chapter-3"}};
  EXPECT_EQ(rewrite_references_in_text("manuscript/chapter-3/note-1.md and manuscript/chapter-3.md", folder,
                                       TextFormat::Plain),
            "manuscript/act-1/chapter-3/note-1.md and manuscript/chapter-3.md");
  // The new path contains the old one. Replaced text must not be scanned again, or x/a.md would
  // grow to y/y/x/a.md.
  const std::vector<ManuscriptPathMapping> nested = {{"x/a.md", "y/x/a.md"}};
  EXPECT_EQ(rewrite_references_in_text("x/a.md x/a.md", nested, TextFormat::Plain), "y/x/a.md y/x/a.md");
  // Here "manuscript/c.notes" is a prefix of "manuscript/c.notes.md", so a plain prefix
  // replacement could apply the wrong mapping. Each of the three paths has to be changed once, by
  // its own entry.
  const std::vector<ManuscriptPathMapping> set = {{"manuscript/c.md", "manuscript/act-1/c.md"},
                                                  {"manuscript/c.notes.md", "manuscript/act-1/c.notes.md"},
                                                  {"manuscript/c.notes", "manuscript/act-1/c.notes"}};
  EXPECT_EQ(rewrite_references_in_text("manuscript/c.md manuscript/c.notes.md manuscript/c.notes/i.md", set,
                                       TextFormat::Plain),
            "manuscript/act-1/c.md manuscript/act-1/c.notes.md manuscript/act-1/c.notes/i.md");
}

TEST(References, JsonStaysValid) {
  // The new path decodes to act "1"\/chapter-3.md. Pasted in raw, its first quote would close the
  // JSON string, and the backslash before the slash would vanish on decoding, since JSON reads \/
  // as a plain slash.
  const std::vector<ManuscriptPathMapping> odd = {{"manuscript/chapter-3.md", "manuscript/act \"1\"\\/chapter-3.md"}};
  const std::string in = R"({"path":"manuscript/chapter-3.md","other":"manuscript/chapter-3.mdx"})";
  const std::string out = rewrite_references_in_text(in, odd, TextFormat::Json);
  auto parsed = json::parse(out);
  // This has to be an ASSERT: the lines below dereference the parse result, which holds no value
  // on failure.
  ASSERT_TRUE(parsed.ok()) << out;
  // The decoded value is compared, not the text, so the test does not depend on how the escapes
  // are spelled.
  EXPECT_EQ((*parsed)["path"], "manuscript/act \"1\"\\/chapter-3.md");
  EXPECT_EQ((*parsed)["other"], "manuscript/chapter-3.mdx");
  // an old path that needs escaping is found in its escaped form
  const std::vector<ManuscriptPathMapping> quoted = {{"manuscript/\"q\".md", "manuscript/act-1/q.md"}};
  EXPECT_EQ(rewrite_references_in_text(R"({"p":"manuscript/\"q\".md"})", quoted, TextFormat::Json),
            R"({"p":"manuscript/act-1/q.md"})");
}

TEST(References, YamlStaysValid) {
  // A colon followed by a space is what makes this path awkward: in an unquoted YAML scalar it
  // reads as a key and its value. The rows below show the outcome by context: a plain scalar that
  // is only the path gains double quotes, a quoted one keeps the quotes it has, and a comment
  // takes the path raw.
  const std::vector<ManuscriptPathMapping> colon = {{"manuscript/chapter-3.md", "manuscript/act: 1/chapter-3.md"}};
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"for: manuscript/chapter-3.md\n", "for: \"manuscript/act: 1/chapter-3.md\"\n"},
      {"order:\n  - manuscript/chapter-3.md  # moved\n", "order:\n  - \"manuscript/act: 1/chapter-3.md\"  # moved\n"},
      {"for: \"manuscript/chapter-3.md\"\n", "for: \"manuscript/act: 1/chapter-3.md\"\n"},
      {"for: 'manuscript/chapter-3.md'\n", "for: 'manuscript/act: 1/chapter-3.md'\n"},
      // inside a longer plain scalar the new path would turn the value into a mapping
      {"note: see manuscript/chapter-3.md now\n", "note: see manuscript/chapter-3.md now\n"},
      {"# about manuscript/chapter-3.md\n", "# about manuscript/act: 1/chapter-3.md\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite_references_in_text(c.in, colon, TextFormat::Yaml), c.out) << c.in;
  // With both kinds of quote in the path, each style must escape its own and leave the other
  // alone: double quotes turn "here" into \"here\", single quotes turn it's into it''s.
  const std::vector<ManuscriptPathMapping> quote = {
      {"manuscript/chapter-3.md", "manuscript/it's \"here\"/chapter-3.md"}};
  EXPECT_EQ(rewrite_references_in_text("a: \"manuscript/chapter-3.md\"\nb: 'manuscript/chapter-3.md'\n", quote,
                                       TextFormat::Yaml),
            "a: \"manuscript/it's \\\"here\\\"/chapter-3.md\"\nb: 'manuscript/it''s \"here\"/chapter-3.md'\n");
  // ordinary paths go in as they are, wherever they stand
  EXPECT_EQ(rewrite_references_in_text("note: see manuscript/chapter-3.md now\n", kChapter, TextFormat::Yaml),
            "note: see manuscript/act-1/chapter-3.md now\n");
}

}  // namespace
}  // namespace voz::project
