// The input of an act summary through the command table on small books.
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

// Runs build_act_summary_input_for_manuscript_unit on small books written to disk and checks which
// chapters are gathered for an act, in what order, and how they are laid out as text. A test
// writes its Markdown files first, then sends the act's relative path through `input`. On success
// the payload is parsed with value(); on refusal the payload is the bare error text and is
// compared as it stands.
struct ActBook : voz::aitest::PlainBook {
  CallResult input(const std::string& act) const {
    return call("build_act_summary_input_for_manuscript_unit",
                json::to_compact({{"request", {{"projectPath", book.string()}, {"relativePath", act}}}}));
  }
};

// Files are written out of order on purpose, so neither creation order nor plain name order gives
// the expected list. In the act's own folder `order` comes first (chapter-3 with 1), then a tie is
// settled by number: chapter-9 and chapter-10 both have 5, and 9 precedes 10 although "10" sorts
// first as text. Subfolders follow by name, so part-a with order 9 still precedes part-b with
// order 1.
TEST(ActSummaryInput, ChaptersInOrderAsNumberedBlocks) {
  ActBook b;
  b.write("manuscript/act-2/index.md", "---\ntype: act\ntitle: The Crossing\n---\n# The Crossing\n");
  b.write("manuscript/act-2/chapter-10.md",
          "---\norder: 5\ntitle: Ten\ninclude_in_manuscript: true\n---\n# Ten\n\nTen text.\n");
  b.write("manuscript/act-2/chapter-9.md",
          "---\norder: 5\ntitle: Nine\ninclude_in_manuscript: true\n---\n# Nine\n\n  Nine text.  \n");
  // With nothing after the front matter this chapter still counts and gives a block with an empty
  // body.
  b.write("manuscript/act-2/chapter-3.md", "---\norder: 1\ntitle: Crossing\ninclude_in_manuscript: true\n---\n");
  // From here to scene-1.md nothing may be picked up. Several of these files set
  // include_in_manuscript to true, so it is the name suffix, the state folder or the scene type
  // that must keep them out.
  b.write("manuscript/act-2/chapter-4.md", "---\ninclude_in_manuscript: false\n---\nLeft out.\n");
  b.write("manuscript/act-2/chapter-4.notes.md", "---\ninclude_in_manuscript: true\n---\nnotes\n");
  b.write("manuscript/act-2/chapter-4.beat-sheet.md", "beats\n");
  b.write("manuscript/act-2/state/chapter-8.md", "---\ninclude_in_manuscript: true\n---\nstate\n");
  b.write("manuscript/act-2/chapter-7.state.md", "---\ninclude_in_manuscript: true\n---\nstate\n");
  b.write("manuscript/act-2/scene-1.md", "---\ntype: scene\ninclude_in_manuscript: true\n---\nA scene.\n");
  b.write("manuscript/act-2/part-b/chapter-1.md", "---\norder: 1\ninclude_in_manuscript: true\n---\nB.\n");
  b.write("manuscript/act-2/part-a/chapter-2.md", "---\norder: 9\ninclude_in_manuscript: true\n---\nA.\n");
  b.write("manuscript/chapter-1.md", "Beside the act.\n");

  // Backslashes are accepted in the request, while the returned paths use forward slashes.
  const CallResult r = b.input("manuscript\\act-2\\index.md");
  ASSERT_TRUE(r.ok) << r.payload;
  const json::Value v = r.value();
  EXPECT_EQ(v["actTitle"], "The Crossing");
  EXPECT_EQ(v["chapterPaths"], (json::Value{"manuscript/act-2/chapter-3.md", "manuscript/act-2/chapter-9.md",
                                            "manuscript/act-2/chapter-10.md", "manuscript/act-2/part-a/chapter-2.md",
                                            "manuscript/act-2/part-b/chapter-1.md"}));
  EXPECT_EQ(v["chapterCount"], 5);
  const std::string ctx = v["chapterContext"];
  // The heading number is the position in the list, not the number in the file name: chapter-3.md
  // becomes "Chapter 1". Its empty body explains the four line breaks before the rule. In the
  // second block the trailing spaces of the body go, but the indent of its last line stays.
  EXPECT_EQ(ctx.substr(0, ctx.find("## Chapter 3")),
            "## Chapter 1: Crossing\npath: manuscript/act-2/chapter-3.md\n\n\n\n---\n\n"
            "## Chapter 2: Nine\npath: manuscript/act-2/chapter-9.md\n\n# Nine\n\n  Nine text.\n\n---\n\n");
  // Compared on the raw text, which pins the order of the keys and the compact form as well as the
  // values.
  EXPECT_EQ(r.payload.rfind(R"({"actTitle":"The Crossing","chapterCount":5,"chapterContext":)", 0), 0u) << r.payload;
}

// An act may be a file with its chapters in a folder of the same name: act-1.md owns act-1/. With
// neither a title nor a heading, the act is called by its file name without the extension.
TEST(ActSummaryInput, AnActFileBesideItsFolder) {
  ActBook b;
  b.write("manuscript/act-1.md", "---\ntype: act\n---\n");
  b.write("manuscript/act-1/chapter-1.md", "---\ninclude_in_manuscript: true\n---\n# One\n\nText.\n");
  b.write("manuscript/chapter-5.md", "Beside.\n");
  const json::Value v = b.input("manuscript/act-1.md").value();
  EXPECT_EQ(v["chapterPaths"], (json::Value{"manuscript/act-1/chapter-1.md"}));
  EXPECT_EQ(v["actTitle"], "act-1");
}

TEST(ActSummaryInput, Refusals) {
  ActBook b;
  b.write("manuscript/act-1.md", "---\ntype: act\n---\n# Act\n");
  b.write("manuscript/act-3.md", "---\ntype: act\n---\n# Act\n");
  b.write("manuscript/act-3/scene-1.md", "---\ntype: scene\ninclude_in_manuscript: true\n---\nA scene.\n");
  b.write("manuscript/act-1/chapter-1.md", "# One\n");
  b.write("manuscript/act-1/chapter-1.beat-sheet.md", "beats\n");
  b.write("notes/idea.md", "# Idea\n");
  struct Case {
    std::string path, error;
  };
  // The order of the checks shows here. act-1.txt is not on disk, yet it is refused for its
  // extension, so that check precedes the search for the file. notes/idea.md does exist and is
  // refused for its place alone.
  const Case cases[] = {
      {"../x.md", "Act path must stay inside the project."},
      {"notes/idea.md", "Act summaries can only be generated from manuscript act files."},
      {"manuscript/act-1/chapter-1.beat-sheet.md", "Select the act manuscript file before drafting an act summary."},
      {"manuscript/act-1.txt", "Not a Markdown source file: manuscript/act-1.txt"},
      {"manuscript/act-9.md", "Markdown file not found: manuscript/act-9.md"},
      {"manuscript/act-1/chapter-1.md", "Select an act file before drafting an act summary."},
      {"manuscript/act-3.md", "No included child chapters were found under this act."},
  };
  for (const auto& c : cases) {
    const CallResult r = b.input(c.path);
    EXPECT_FALSE(r.ok) << c.path;
    EXPECT_EQ(r.payload, c.error) << c.path;
  }
  // an act whose folder is missing has no chapters either
  b.write("manuscript/act-4.md", "---\ntype: act\n---\n");
  EXPECT_EQ(b.input("manuscript/act-4.md").payload, "No included child chapters were found under this act.");
  // an act folder that is a link out of the book is not walked
  const fs::path outside = b.home.root / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "chapter-1.md") << "Secret.\n";
  b.write("manuscript/act-5.md", "---\ntype: act\n---\n");
  // The link's own path lies inside the book; only following it shows that it leads out. The
  // message differs from that of a missing folder.
  fs::create_directory_symlink(outside, b.book / "manuscript/act-5");
  EXPECT_EQ(b.input("manuscript/act-5.md").payload, "Act folder must stay inside the project.");
}

}  // namespace
