// The manuscript a character may know at a moment of the story, through the command table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "records/json.hpp"
#include "tests/ai/features/plain_book.hpp"
#include "tests/support/call.hpp"

namespace {

namespace fs = std::filesystem;
using voz::testing::call;
using voz::testing::CallResult;
using voz::testing::TempHome;
namespace json = voz::json;

// Asks get_character_chat_manuscript_context for the text up to a moment in the story and checks
// the label, the Markdown blocks and the list of source paths. Each test writes numbered chapters,
// then names a moment and a chapter; `context` sends them unchanged and `ok` unwraps the answers
// that should succeed. The start of a chapter takes in the chapters before it, the end takes in
// that chapter too.
struct ChapterBook : voz::aitest::PlainBook {
  CallResult context(const std::string& moment, const std::string& source) const {
    return call("get_character_chat_manuscript_context", json::to_compact({{"request",
                                                                            {{"projectPath", book.string()},
                                                                             {"momentType", moment},
                                                                             {"sourcePath", source},
                                                                             {"characterName", "Ann"}}}}));
  }
  // A failure is recorded with its error text and gives a null value, so the error text is not
  // parsed as JSON.
  json::Value ok(const std::string& moment, const std::string& source) const {
    CallResult r = context(moment, source);
    EXPECT_TRUE(r.ok) << r.payload;
    return r.ok ? r.value() : json::Value();
  }
};

TEST(CharacterChatContext, MomentsAndBlocks) {
  ChapterBook b;
  b.write("manuscript/chapter-1.md", "---\ntitle: Storm\n---\n# Storm\n\nThe sea rose.\n");
  b.write("manuscript/chapter-2.md", "---\ntitle: \"  \"\n---\n\nCalm came.\n");
  // Only a heading and blank space: this chapter has a title for labels but no text to contribute.
  b.write("manuscript/chapter-3.md", "---\ntitle: Empty\n---\n# Empty\n\n   \n");

  // For the current moment the source path is not looked at: the same kind of path is refused for
  // end-of-unit below.
  json::Value v = b.ok("  current ", "../outside.md");
  EXPECT_EQ(v, (json::Value{{"storyMomentLabel", "current dossier state"},
                            {"manuscriptContextMarkdown", ""},
                            {"sourcePaths", json::Value::array()}}));

  // Nothing comes before the first chapter, so the label is "start of story" and not "start of
  // Storm".
  v = b.ok("start-of-unit", "manuscript/chapter-1.md");
  EXPECT_EQ(v["storyMomentLabel"], "start of story");
  EXPECT_EQ(v["manuscriptContextMarkdown"], "");

  // The heading that repeats the title is dropped from the fenced text, since the title has its
  // own line.
  v = b.ok("end-of-unit", "manuscript\\chapter-1.md");
  EXPECT_EQ(v["storyMomentLabel"], "end of Storm");
  EXPECT_EQ(v["manuscriptContextMarkdown"],
            "path: manuscript/chapter-1.md\ntitle: Storm\n```markdown\nThe sea rose.\n```");

  v = b.ok("start-of-unit", "manuscript/chapter-3.md");
  EXPECT_EQ(v["storyMomentLabel"], "start of Empty");
  EXPECT_EQ(v["sourcePaths"], (json::Value{"manuscript/chapter-1.md", "manuscript/chapter-2.md"}));
  EXPECT_NE(v["manuscriptContextMarkdown"].get<std::string>().find("```\n\n---\n\npath: manuscript/chapter-2.md\n"),
            std::string::npos);

  // a blank title is labelled by the path; an empty unit adds nothing
  EXPECT_EQ(b.ok("end-of-unit", "manuscript/chapter-2.md")["storyMomentLabel"], "end of manuscript/chapter-2.md");
  // Three chapters lie before this moment, but the third is empty, which leaves two paths.
  EXPECT_EQ(b.ok("end-of-unit", "manuscript/chapter-3.md")["sourcePaths"].size(), 2u);
}

TEST(CharacterChatContext, BudgetsAndTheTotalBound) {
  ChapterBook b;
  const std::string long_body(20000, 'x');
  for (int i = 1; i <= 3; ++i) b.write("manuscript/chapter-" + std::to_string(i) + ".md", "# C\n\n" + long_body + "\n");
  std::string md = b.ok("end-of-unit", "manuscript/chapter-3.md")["manuscriptContextMarkdown"];
  // The fence before and the marker after the run of x pin the cut at exactly 6000 characters. In
  // the book of 300 chapters the share for each falls to 1800.
  EXPECT_NE(md.find("```markdown\n" + std::string(6000, 'x') + "\n[truncated]\n```"), std::string::npos);

  // 300 units of 1800 characters each pass the 400,000-character bound: the units nearest
  // the moment are kept, the earliest left out
  ChapterBook big;
  for (int i = 1; i <= 300; ++i)
    big.write("manuscript/chapter-" + std::to_string(i) + ".md", "# C\n\n" + long_body + "\n");
  const json::Value v = big.ok("end-of-unit", "manuscript/chapter-300.md");
  const auto& paths = v["sourcePaths"];
  // 300 times 1800 is 540,000. About 222 such texts fit into 400,000, and the path and title lines
  // take some room as well, so the count must lie between these two limits.
  ASSERT_GT(paths.size(), 100u);
  ASSERT_LT(paths.size(), 300u);
  EXPECT_EQ(paths.back(), "manuscript/chapter-300.md");
  // Allows 8 bytes for each chapter above the bound, 402,400 in all; the separator between blocks
  // takes 7.
  EXPECT_LE(v["manuscriptContextMarkdown"].get<std::string>().size(), 400000u + 300u * 8u);
  EXPECT_NE(v["manuscriptContextMarkdown"].get<std::string>().find(std::string(1800, 'x') + "\n[truncated]"),
            std::string::npos);
}

TEST(CharacterChatContext, Refusals) {
  ChapterBook b;
  b.write("manuscript/chapter-1.md", "# One\n\nText.\n");
  struct Case {
    std::string moment, source, error;
  };
  // The moment type is matched in exact case. The last row has both an unknown moment and a
  // missing file and reports the file, so the source is looked up before the moment is judged.
  const Case cases[] = {
      {"end-of-unit", "../x.md", "Source path must stay inside the project."},
      {"end-of-unit", "/etc/passwd", "Source path must stay inside the project."},
      {"end-of-unit", "manuscript/missing.md", "Manuscript unit not found: manuscript/missing.md"},
      {"End-of-unit", "manuscript/chapter-1.md", "Unknown character chat moment type: End-of-unit"},
      {" later ", "manuscript/missing.md", "Manuscript unit not found: manuscript/missing.md"},
  };
  for (const auto& c : cases) {
    const CallResult r = b.context(c.moment, c.source);
    EXPECT_FALSE(r.ok) << c.moment << " " << c.source;
    EXPECT_EQ(r.payload, c.error);
  }
}

}  // namespace
