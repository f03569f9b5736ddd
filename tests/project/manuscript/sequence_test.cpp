// Renumbering the manuscript: unit frontmatter, story.yml and the manifest.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/files.hpp"
#include "project/manuscript/sequence.hpp"
#include "tests/project/manuscript/fixture.hpp"

namespace voz::mtest {
namespace {

// Gives a number that tells whether a file was replaced. Writes here go to a temporary file that
// is renamed over the target, so a rewritten file has a new inode, while an equal inode means that
// nothing was written. The struct is zeroed first, so a failed stat yields 0 instead of leftover
// memory.
ino_t inode(const Book& b, const std::string& rel) {
  struct stat st {};
  ::stat((b.root / rel).c_str(), &st);
  return st.st_ino;
}

// Numbers run through the whole book in steps of 1000, with an act before its own chapters. The
// old orders only sort: act-2 (2), act-1 (5), act-3 (30). That gives act-2 1000, act-1 2000,
// chapter-a 3000, chapter-b 4000 and act-3 5000.
TEST(Sequence, RenumbersUnitsStoryAndManifest) {
  Book b;
  b.write("manuscript/act-1.md", "---\nunit_type: act\norder: 5\n---\n");
  b.unit("manuscript/act-1/chapter-a.md", "chapter", 7);
  b.unit("manuscript/act-1/chapter-b.md", "chapter", 9);
  b.write("manuscript/act-2.md", "# Act Two\n");  // no frontmatter: order 2 from its name, none written
  b.write("manuscript/act-3.md", "---\r\nunit_type: act\r\norder: 30\r\n---\r\n");
  // This file has the lowest order of all, yet its name and frontmatter give no unit type, so it
  // takes no number and is not rewritten.
  b.write("manuscript/outline.md", "---\norder: 1\n---\nnot a unit\n");
  b.write("story.yml", "schema_version: 1\r\ntitle: Book\r\nmanuscript_order: []\r\n\r\ncharacters:\r\n  - ana\r\n");
  // One entry per outcome: chapter-b holds a stale 3000, act-2 already holds the 1000 it will be
  // given, and the note is no part of the sequence.
  b.write(
      "vozododer.project.json",
      manifest_json({{"manuscript/act-1/chapter-b.md", 3000}, {"notes/other.md", 42}, {"manuscript/act-2.md", 1000}}));

  auto r = b.request("normalize_manuscript_sequence", json::Value::object());
  ASSERT_TRUE(r.ok) << r.payload;
  // Acts and chapters share one flat list in reading order. No file is renamed by this run, so
  // pathMappings is empty.
  EXPECT_EQ(r.payload, R"({"pathMappings":[],"manuscriptOrderPaths":["manuscript/act-2.md","manuscript/act-1.md",)"
                       R"("manuscript/act-1/chapter-a.md","manuscript/act-1/chapter-b.md","manuscript/act-3.md"]})");
  EXPECT_EQ(b.read("manuscript/act-2.md"), "# Act Two\n");
  EXPECT_EQ(b.read("manuscript/act-1.md"), "---\nunit_type: act\norder: 2000\n---\n");
  // The line breaks on both sides make this match the whole line, so a value such as 30001 would
  // not pass.
  EXPECT_NE(b.read("manuscript/act-1/chapter-a.md").find("\norder: 3000\n"), std::string::npos);
  // a CRLF unit's block is read (order 30 puts it last), and its order line is patched with
  // its own line ends kept
  EXPECT_EQ(b.read("manuscript/act-3.md"), "---\r\nunit_type: act\r\norder: 5000\r\n---\r\n");
  EXPECT_EQ(b.read("manuscript/outline.md"), "---\norder: 1\n---\nnot a unit\n");
  // The old text had CRLF line ends, an inline empty list and a blank line after it. The result
  // has plain line feeds, one item per line and no blank line before the next key.
  EXPECT_EQ(b.read("story.yml"),
            "schema_version: 1\ntitle: Book\nmanuscript_order:\n  - manuscript/act-2.md\n  - manuscript/act-1.md\n"
            "  - manuscript/act-1/chapter-a.md\n  - manuscript/act-1/chapter-b.md\n  - manuscript/act-3.md\n"
            "characters:\n  - ana\n");
  // Fourth in reading order, so 4000 replaces 3000, and the entry's date moves with it.
  EXPECT_EQ(manifest_doc(b, "manuscript/act-1/chapter-b.md")["sortOrder"], 4000);
  EXPECT_NE(manifest_doc(b, "manuscript/act-1/chapter-b.md")["updatedAt"], "2020-01-01T00:00:00Z");
  EXPECT_EQ(manifest_doc(b, "manuscript/act-2.md")["sortOrder"], 1000);
  // The number was right already, so the entry keeps its old date. A date that moved here would
  // report a change that never took place.
  EXPECT_EQ(manifest_doc(b, "manuscript/act-2.md")["updatedAt"], "2020-01-01T00:00:00Z");
  EXPECT_EQ(manifest_doc(b, "notes/other.md")["sortOrder"], 42);
  // The manifest's own date moves because at least one of its entries changed.
  EXPECT_NE(json::parse(b.read("vozododer.project.json")).value()["updatedAt"], "2020-01-01T00:00:00Z");
}

TEST(Sequence, SecondRunWritesOnlyStoryYml) {
  Book b;
  b.unit("manuscript/chapter-1.md", "chapter", 10);
  b.unit("manuscript/chapter-2.md", "chapter", 20);
  // Chapter 1 has to go from 5 to 1000, while chapter 2 already has its 2000, so the first run
  // dates only the former anew.
  b.write("vozododer.project.json", manifest_json({{"manuscript/chapter-1.md", 5}, {"manuscript/chapter-2.md", 2000}}));
  ASSERT_TRUE(b.request("normalize_manuscript_sequence", json::Value::object()).ok);
  EXPECT_EQ(manifest_doc(b, "manuscript/chapter-1.md")["sortOrder"], 1000);
  EXPECT_NE(manifest_doc(b, "manuscript/chapter-1.md")["updatedAt"], "2020-01-01T00:00:00Z");
  EXPECT_EQ(manifest_doc(b, "manuscript/chapter-2.md")["updatedAt"], "2020-01-01T00:00:00Z");
  // The inodes are taken after the first run, when every number is settled, so the second run has
  // nothing left to correct.
  const auto before_unit = inode(b, "manuscript/chapter-1.md");
  const auto before_manifest = inode(b, "vozododer.project.json");
  const auto before_story = inode(b, "story.yml");
  ASSERT_TRUE(b.request("normalize_manuscript_sequence", json::Value::object()).ok);
  EXPECT_EQ(inode(b, "manuscript/chapter-1.md"), before_unit);
  EXPECT_EQ(inode(b, "vozododer.project.json"), before_manifest);
  // story.yml is written on each run, even with the same text. The old file still holds its inode
  // while the new one is being made, so the two numbers must differ.
  EXPECT_NE(inode(b, "story.yml"), before_story);
}

TEST(Sequence, EmptyManuscriptAndMissingStory) {
  Book b;
  auto r = b.request("normalize_manuscript_sequence", json::Value::object());
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.payload, R"({"pathMappings":[],"manuscriptOrderPaths":[]})");
  // With no story.yml to start from, one is made with a schema version and a bare key. An empty
  // list is written as no items, not as [].
  EXPECT_EQ(b.read("story.yml"), "schema_version: 1\n\nmanuscript_order:\n");
  // The request object is there but lacks its path, so the message names both the argument and the
  // missing field.
  auto bad = testing::call("normalize_manuscript_sequence", R"({"request":{}})");
  EXPECT_EQ(bad.payload,
            "invalid args `request` for command `normalize_manuscript_sequence`: missing field `projectPath`");
}

TEST(Sequence, AnInterruptedWriteLeavesTheOldFileWhole) {
  Book b;
  b.unit("manuscript/chapter-1.md", "chapter", 10);
  b.write("story.yml", "schema_version: 1\nmanuscript_order: []\n");
  // The hook is asked before each rename, and false stops that one. Only story.yml is refused, so
  // the chapter written before it goes through.
  core::g_before_rename_hook = [](const fs::path& target) { return target.filename() != "story.yml"; };
  auto r = b.request("normalize_manuscript_sequence", json::Value::object());
  // The hook is a global. Left set, it would make writes of story.yml in later tests fail as well.
  core::g_before_rename_hook = nullptr;
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(b.read("story.yml"), "schema_version: 1\nmanuscript_order: []\n");
  // The run is not undone as a whole: the chapter keeps its new number though the command failed.
  // What holds is that each single file is either old or new, never half written.
  EXPECT_NE(b.read("manuscript/chapter-1.md").find("\norder: 1000\n"), std::string::npos);
  // A refused rename must also remove its temporary file. Only the book's top folder is searched,
  // which is where story.yml lives.
  for (const auto& e : fs::directory_iterator(b.root))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// If the key is found, its indented items and the blank lines after them give way to the new list.
// If not, the block goes at the end after exactly one blank line, so "title: x" with and without
// trailing line breaks gives the same text. An empty file gets the block with no blank line before
// it.
TEST(Sequence, StoryBlockReplacement) {
  using project::story_yaml_with_manuscript_order;
  const std::vector<std::string> two = {"manuscript/a: b.md", "'q.md"};
  // Each result is the complete text, so a change to the lines around the block fails the test
  // too.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"title: x", "title: x\n\nmanuscript_order:\n  - manuscript/a: b.md\n  - 'q.md\n"},
      {"title: x\n\n", "title: x\n\nmanuscript_order:\n  - manuscript/a: b.md\n  - 'q.md\n"},
      {"manuscript_order:\n  - old.md\n\nnext: 1\n", "manuscript_order:\n  - manuscript/a: b.md\n  - 'q.md\nnext: 1\n"},
      {"manuscript_order:\n- old.md\n- other.md\n",
       "manuscript_order:\n  - manuscript/a: b.md\n  - 'q.md\n- old.md\n- other.md\n"},
      // only a top-level key is the block: not one indented under another key, nor a line of a
      // block scalar or of a quoted scalar that runs over lines
      {"  manuscript_order: []  \ntail: 2",
       "  manuscript_order: []  \ntail: 2\n\nmanuscript_order:\n  - manuscript/a: b.md\n  - 'q.md\n"},
      {"draft:\n  manuscript_order:\n    - keep.md\nmanuscript_order:\n  - old.md\n",
       "draft:\n  manuscript_order:\n    - keep.md\nmanuscript_order:\n  - manuscript/a: b.md\n  - 'q.md\n"},
      {"notes: |\n  manuscript_order:\n  - keep.md\nend: 1\n",
       "notes: |\n  manuscript_order:\n  - keep.md\nend: 1\n\nmanuscript_order:\n  - manuscript/a: b.md\n  - 'q.md\n"},
      {"--- |\nmanuscript_order:\n  - keep.md\n",
       "--- |\nmanuscript_order:\n  - keep.md\n\nmanuscript_order:\n  - manuscript/a: b.md\n  - 'q.md\n"},
      {"note: \"two\nmanuscript_order: lines\"\nmanuscript_order: []\n",
       "note: \"two\nmanuscript_order: lines\"\nmanuscript_order:\n  - manuscript/a: b.md\n  - 'q.md\n"},
      {"# manuscript_order:\nmanuscript_order_old: 1\n",
       "# manuscript_order:\nmanuscript_order_old: 1\n\nmanuscript_order:\n  - manuscript/a: b.md\n  - 'q.md\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(story_yaml_with_manuscript_order(c.in, two), c.out) << c.in;
  // a line break in a path cannot start a new line of the file
  EXPECT_EQ(story_yaml_with_manuscript_order("", {"manuscript/a\nb.md"}),
            "manuscript_order:\n  - \"manuscript/a\\nb.md\"\n");
}

}  // namespace
}  // namespace voz::mtest
