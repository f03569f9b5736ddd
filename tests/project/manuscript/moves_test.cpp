// rename_manuscript_entry, move_manuscript_entry and reorder_manuscript_unit end to end.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <map>
#include <stdexcept>

#include "project/frontmatter.hpp"
#include "project/manuscript/moves.hpp"
#include "tests/project/manuscript/fixture.hpp"

namespace voz::mtest {
namespace {

// Runs the rename, move and reorder commands on real book folders and checks both the answer and
// what is on disk afterwards. The helpers send one command or read back one fact, and ActsBook
// supplies the starting state that the reorder and move tests share, with its references and
// decoys. Two guards install a global hook that runs before each rename of a chapter set, one to
// slip a file in and one to stop the move, and clear it when they go out of scope. The stopped
// moves are judged by comparing whole pictures of a book with those of an untouched and a fully
// moved one.
std::string order_of(const Book& b, const std::string& rel) {
  return project::frontmatter_value(project::parse_frontmatter(b.read(rel)).entries, "order").value_or("<none>");
}

// A file that is replaced by a new one renamed over it gets another inode, so an equal number
// before and after a command shows that the file was not replaced, which comparing the text alone
// could not show.
ino_t inode(const Book& b, const std::string& rel) {
  struct stat st {};
  ::stat((b.root / rel).c_str(), &st);
  return st.st_ino;
}

// The position is passed on as plain text, so a test can also send a value the command does not
// know. The result is returned unchecked because the refusal tests need the error payload.
testing::CallResult reorder(const Book& b, const std::string& source, const std::string& target,
                            const std::string& pos) {
  return b.request("reorder_manuscript_unit", {{"sourcePath", source}, {"targetPath", target}, {"position", pos}});
}

testing::CallResult move(const Book& b, const std::string& source, const std::string& target) {
  return b.request("move_manuscript_entry", {{"sourcePath", source}, {"targetParentPath", target}});
}

// Two acts with a chapter each, and a chapter at the manuscript root with all three planning
// companions, referenced from notes, story.yml, the manifest and a snapshot.
struct ActsBook : Book {
  // The orders run in steps of 1000 through the book: act 1, its chapter a, act 2, its chapter b,
  // then chapter z. The expected numbers in the tests below are all worked out from this sequence.
  ActsBook() {
    unit("manuscript/act-1.md", "act", 1000, "# Act One\n", false);
    unit("manuscript/act-1/chapter-a.md", "chapter", 2000);
    unit("manuscript/act-2.md", "act", 3000, "# Act Two\n", false);
    unit("manuscript/act-2/chapter-b.md", "chapter", 4000);
    unit("manuscript/chapter-z.md", "chapter", 5000, "Zed speaks.\n");
    write("manuscript/chapter-z.beat-sheet.md", "---\ntype: beat_sheet\nfor: manuscript/chapter-z.md\n---\n");
    write("manuscript/chapter-z.notes.md", "---\ntype: chapter_notes\nfor: manuscript/chapter-z.md\n---\n");
    write("manuscript/chapter-z.notes/idea.md", "an idea\n");
    // The .mdx path is a decoy: it begins with the chapter's full path, so a plain substring
    // replacement would change it too.
    write("notes/plan.md",
          "See manuscript/chapter-z.md and manuscript/chapter-z.notes/idea.md, not manuscript/chapter-z.mdx\n");
    write("notes/untouched.md", "nothing to see\n");
    // The byte e9 makes this file invalid UTF-8. It names the chapter all the same, so a test can
    // check that its bytes are left as they are.
    write("notes/latin1.txt", std::string("caf\xe9 manuscript/chapter-z.md\n"));
    write("notes/cover.csv", "manuscript/chapter-z.md\n");
    // A snapshot records an earlier state, so the old path in it has to survive a move.
    write(".vozododer/snapshots/s1/notes/plan.md", "manuscript/chapter-z.md\n");
    // The order list starts empty, so whatever paths it holds after a reorder were put there by
    // the command. The pinned key is an ordinary reference outside that list.
    write("story.yml", "schema_version: 1\npinned: manuscript/chapter-z.md\nmanuscript_order: []\n");
    // The acts and chapter b are left out of the manifest on purpose of the lookups below: only
    // listed paths can be found there. The companions have sort orders of their own, 6000 and
    // 7000.
    write("vozododer.project.json", manifest_json({{"manuscript/chapter-z.md", 5000},
                                                   {"manuscript/chapter-z.beat-sheet.md", 6000},
                                                   {"manuscript/chapter-z.notes/idea.md", 7000},
                                                   {"manuscript/act-1/chapter-a.md", 2000}}));
  }
};

TEST(Reorder, ChapterAcrossFoldersCarriesItsCompanionsAndReferences) {
  ActsBook b;
  const auto untouched = inode(b, "notes/untouched.md");
  auto r = reorder(b, "manuscript/chapter-z.md", "manuscript/act-1/chapter-a.md", "before");
  ASSERT_TRUE(r.ok) << r.payload;
  const auto v = r.value();
  EXPECT_EQ(v["oldPath"], "manuscript/chapter-z.md");
  EXPECT_EQ(v["newPath"], "manuscript/act-1/chapter-z.md");
  EXPECT_EQ(v["entry"]["relativePath"], "manuscript/act-1/chapter-z.md");
  // The chapter's text has no heading, so the title is a number, and that number follows the new
  // place: it was the third chapter of the book and is now the first.
  EXPECT_EQ(v["entry"]["title"], "Chapter 1");
  // The book is numbered again by position in steps of 1000: act 1 is 1000, chapter z takes 2000
  // and chapter a is pushed on to 3000.
  EXPECT_EQ(v["entry"]["orderIndex"], 2000);
  // The chapter comes first and its companions follow. The notes folder is mapped as one entry,
  // and the file inside it gets no mapping of its own.
  EXPECT_EQ(v["normalization"]["pathMappings"],
            json::parse(R"([{"oldPath":"manuscript/chapter-z.md","newPath":"manuscript/act-1/chapter-z.md"},
              {"oldPath":"manuscript/chapter-z.beat-sheet.md","newPath":"manuscript/act-1/chapter-z.beat-sheet.md"},
              {"oldPath":"manuscript/chapter-z.notes.md","newPath":"manuscript/act-1/chapter-z.notes.md"},
              {"oldPath":"manuscript/chapter-z.notes","newPath":"manuscript/act-1/chapter-z.notes"}])")
                .value());
  // Companions are not units of the book, so the order lists the chapter but none of its three
  // planning companions.
  EXPECT_EQ(v["normalization"]["manuscriptOrderPaths"],
            json::parse(R"(["manuscript/act-1.md","manuscript/act-1/chapter-z.md","manuscript/act-1/chapter-a.md",
              "manuscript/act-2.md","manuscript/act-2/chapter-b.md"])")
                .value());
  for (const char* gone : {"manuscript/chapter-z.md", "manuscript/chapter-z.beat-sheet.md",
                           "manuscript/chapter-z.notes.md", "manuscript/chapter-z.notes"})
    EXPECT_FALSE(b.exists(gone)) << gone;
  EXPECT_EQ(b.read("manuscript/act-1/chapter-z.notes/idea.md"), "an idea\n");
  EXPECT_EQ(order_of(b, "manuscript/act-1/chapter-a.md"), "3000");
  EXPECT_EQ(b.read("manuscript/act-1/chapter-z.beat-sheet.md"),
            "---\ntype: beat_sheet\nfor: manuscript/act-1/chapter-z.md\n---\n");
  // Both the chapter path and the path inside the notes folder are rewritten, the second by way of
  // the folder's mapping, while the .mdx decoy stays.
  EXPECT_EQ(b.read("notes/plan.md"),
            "See manuscript/act-1/chapter-z.md and manuscript/act-1/chapter-z.notes/idea.md, "
            "not manuscript/chapter-z.mdx\n");
  EXPECT_EQ(b.read(".vozododer/snapshots/s1/notes/plan.md"), "manuscript/chapter-z.md\n");
  EXPECT_EQ(b.read("notes/latin1.txt"), std::string("caf\xe9 manuscript/chapter-z.md\n"));
  EXPECT_EQ(b.read("notes/cover.csv"), "manuscript/chapter-z.md\n");
  // A file without a reference to the moved paths must not be replaced, even by the same text.
  EXPECT_EQ(inode(b, "notes/untouched.md"), untouched);
  EXPECT_EQ(b.read("story.yml"),
            "schema_version: 1\npinned: manuscript/act-1/chapter-z.md\nmanuscript_order:\n  - manuscript/act-1.md\n"
            "  - manuscript/act-1/chapter-z.md\n  - manuscript/act-1/chapter-a.md\n  - manuscript/act-2.md\n"
            "  - manuscript/act-2/chapter-b.md\n");
  EXPECT_EQ(manifest_doc(b, "manuscript/act-1/chapter-z.md")["sortOrder"], 2000);
  // The id still carries the old path, which shows that the existing record got a new path instead
  // of being dropped and created again.
  EXPECT_EQ(manifest_doc(b, "manuscript/act-1/chapter-z.beat-sheet.md")["id"],
            "doc-manuscript/chapter-z.beat-sheet.md");
  // The new numbering applies to manuscript units, so this companion's record keeps its 7000 while
  // its path changes.
  EXPECT_EQ(manifest_doc(b, "manuscript/act-1/chapter-z.notes/idea.md")["sortOrder"], 7000);
  EXPECT_EQ(manifest_doc(b, "manuscript/chapter-z.md"), nullptr);
}

TEST(Reorder, WithinAFolderOnlyTheOrderChanges) {
  ActsBook b;
  // Order 2500 puts chapter c between chapter a at 2000 and act 2 at 3000, which gives the move a
  // neighbour in the same folder.
  b.unit("manuscript/act-1/chapter-c.md", "chapter", 2500);
  const auto manifest = inode(b, "vozododer.project.json");
  const auto plan = inode(b, "notes/plan.md");
  auto r = reorder(b, "manuscript/act-1/chapter-a.md", "manuscript/act-1/chapter-c.md", "after");
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.value()["newPath"], "manuscript/act-1/chapter-a.md");
  // No file changes its path, so there are no mappings and no references to rewrite; the unchanged
  // inode of the plan below confirms the latter.
  EXPECT_EQ(r.value()["normalization"]["pathMappings"], json::Value::array());
  // The two chapters trade places and the steps are laid out afresh: c goes from 2500 to 2000, and
  // a from 2000 to 3000.
  EXPECT_EQ(order_of(b, "manuscript/act-1/chapter-c.md"), "2000");
  EXPECT_EQ(order_of(b, "manuscript/act-1/chapter-a.md"), "3000");
  EXPECT_EQ(inode(b, "notes/plan.md"), plan);
  EXPECT_NE(inode(b, "vozododer.project.json"), manifest);  // sort orders follow
  EXPECT_EQ(manifest_doc(b, "manuscript/act-1/chapter-a.md")["sortOrder"], 3000);
}

TEST(Reorder, ActsMoveWithTheirFolderAndPagesStayTopLevel) {
  ActsBook b;
  // Two more chapters make the act's folder longer than one file, so the test can see that the
  // contents travel as a block and in their own order.
  b.unit("manuscript/act-1/chapter-a2.md", "chapter", 2100);
  b.unit("manuscript/act-1/chapter-a3.md", "chapter", 2200);
  auto r = reorder(b, "manuscript/act-1.md", "manuscript/act-2.md", "after");
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.value()["normalization"]["manuscriptOrderPaths"],
            json::parse(R"(["manuscript/act-2.md","manuscript/act-2/chapter-b.md","manuscript/act-1.md",
              "manuscript/act-1/chapter-a.md","manuscript/act-1/chapter-a2.md","manuscript/act-1/chapter-a3.md",
              "manuscript/chapter-z.md"])")
                .value());
  // Counted through the new order: act 2 is 1000, chapter b 2000, act 1 3000, then its chapters
  // take 4000, 5000 and 6000.
  EXPECT_EQ(order_of(b, "manuscript/act-1/chapter-a3.md"), "6000");

  // Order 100 places the prologue ahead of everything, so finding it further on later can only
  // come from the reorder.
  b.unit("manuscript/prologue.md", "prologue", 100);
  auto page = reorder(b, "manuscript/prologue.md", "manuscript/act-2/chapter-b.md", "after");
  EXPECT_EQ(page.payload, "Drop top-level manuscript units before or after other top-level manuscript units.");
  auto after_act = reorder(b, "manuscript/prologue.md", "manuscript/act-2.md", "after");
  ASSERT_TRUE(after_act.ok) << after_act.payload;
  // Index 2 is behind act 2 at 0 and chapter b at 1: dropping after an act means after its whole
  // contents, not directly after the act's own file.
  EXPECT_EQ(after_act.value()["normalization"]["manuscriptOrderPaths"][2], "manuscript/prologue.md");

  // a chapter dropped after a root-level act stays at the root and lands behind the act's folder
  auto chapter = reorder(b, "manuscript/act-2/chapter-b.md", "manuscript/act-1.md", "after");
  ASSERT_TRUE(chapter.ok) << chapter.payload;
  // The target decides the folder: act 1's file lies at the manuscript root, so the chapter leaves
  // act 2 and does not enter act 1.
  EXPECT_EQ(chapter.value()["newPath"], "manuscript/chapter-b.md");
  EXPECT_EQ(chapter.value()["normalization"]["manuscriptOrderPaths"],
            json::parse(R"(["manuscript/act-2.md","manuscript/prologue.md","manuscript/act-1.md",
              "manuscript/act-1/chapter-a.md","manuscript/act-1/chapter-a2.md","manuscript/act-1/chapter-a3.md",
              "manuscript/chapter-b.md","manuscript/chapter-z.md"])")
                .value());
}

TEST(Reorder, Refusals) {
  ActsBook b;
  // These three units exist for the refusals: a scene is not a major unit, an act inside act 1's
  // folder is part of act 1's contents, and a page belongs at the top level.
  b.unit("manuscript/act-1/scene-1.md", "scene", 2100);
  b.unit("manuscript/act-1/act-1b.md", "act", 2200);
  b.unit("manuscript/page.md", "page", 10);
  // The row that drops missing.md on itself fixes the order of the checks: the two paths are
  // compared before the command looks whether the source exists. With another target the same
  // missing source gets the Markdown file error.
  struct Case {
    const char* source;
    const char* target;
    const char* position;
    const char* error;
  } cases[] = {
      {"manuscript/chapter-z.md", "manuscript/chapter-z.md", "before",
       "Drop target must be a different manuscript unit."},
      {"manuscript/missing.md", "manuscript/missing.md", "before", "Drop target must be a different manuscript unit."},
      {"../x.md", "manuscript/act-1.md", "before", "Source path must stay inside the project."},
      {"manuscript/act-1.md", "/etc/passwd", "before", "Target path must stay inside the project."},
      {"manuscript/missing.md", "manuscript/act-1.md", "before", "Manuscript unit must be a Markdown file."},
      {"manuscript/act-1/scene-1.md", "manuscript/act-1.md", "before",
       "Only major manuscript units can be reordered by drag and drop."},
      {"manuscript/chapter-z.md", "manuscript/act-1/scene-1.md", "before",
       "Drop manuscript units before or after chapters, acts, pages, prologues, or quotes."},
      {"manuscript/act-1.md", "manuscript/act-1/act-1b.md", "after", "Drop an act outside its own contents."},
      {"manuscript/act-1.md", "manuscript/act-1/chapter-a.md", "after",
       "Drop top-level manuscript units before or after other top-level manuscript units."},
      {"manuscript/page.md", "manuscript/act-1/chapter-a.md", "before",
       "Drop top-level manuscript units before or after other top-level manuscript units."},
  };
  // The rows share one book, so a refusal that changed something on disk could upset the rows
  // after it.
  for (const auto& c : cases) {
    auto r = reorder(b, c.source, c.target, c.position);
    EXPECT_FALSE(r.ok) << c.source;
    EXPECT_EQ(r.payload, c.error) << c.source << " -> " << c.target;
  }
  // An unknown position is turned down while the arguments are decoded, which is why the message
  // speaks of the request and not of the manuscript.
  auto inside = reorder(b, "manuscript/chapter-z.md", "manuscript/act-1.md", "inside");
  EXPECT_EQ(inside.payload,
            "invalid args `request` for command `reorder_manuscript_unit`: unknown variant `inside`, expected `before` "
            "or `after`");
  EXPECT_TRUE(b.exists("manuscript/chapter-z.md"));
}

// The destination is checked for the chapter and for its companions, and the two give different
// messages.
TEST(Reorder, NeverReplacesAFileAtTheDestination) {
  ActsBook b;
  b.unit("manuscript/act-1/chapter-z.md", "chapter", 2100, "Another chapter of that name.\n");
  auto clash = reorder(b, "manuscript/chapter-z.md", "manuscript/act-1/chapter-a.md", "before");
  EXPECT_EQ(clash.payload, "A manuscript unit already exists at manuscript/act-1/chapter-z.md.");
  EXPECT_TRUE(b.exists("manuscript/chapter-z.md"));
  EXPECT_NE(b.read("manuscript/act-1/chapter-z.md").find("Another chapter"), std::string::npos);

  // A fresh book in which the chapter's own destination is free and only the beat sheet's is
  // taken. That must still stop the whole set, so the chapter is not parted from its companions.
  ActsBook s;
  s.write("manuscript/act-1/chapter-z.beat-sheet.md", "someone else's beats\n");
  auto sidecar = reorder(s, "manuscript/chapter-z.md", "manuscript/act-1/chapter-a.md", "before");
  EXPECT_EQ(sidecar.payload, "A chapter sidecar already exists at manuscript/act-1/chapter-z.beat-sheet.md.");
  EXPECT_TRUE(s.exists("manuscript/chapter-z.md"));
  EXPECT_FALSE(s.exists("manuscript/act-1/chapter-z.md"));
}

// Something appears at a destination after the checks and before the rename.
struct Intruder {
  // The hook is given the destination of the coming rename. The name is captured by value, since
  // the hook outlives this constructor, and it is compared with the file name alone, so the folder
  // does not matter.
  explicit Intruder(std::string name) {
    project::g_before_chapter_set_rename_hook = [name](const fs::path& to) {
      if (to.filename() == name) std::ofstream(to) << "arrived in between\n";
    };
  }
  // The hook is global, so leaving it set would plant files during later tests.
  ~Intruder() { project::g_before_chapter_set_rename_hook = nullptr; }
};

TEST(Reorder, AFileThatAppearsInBetweenIsKeptAndTheSetMovesBack) {
  {
    ActsBook b;
    // The chapter is the first of the set to move, so here the clash comes before anything has
    // changed place.
    Intruder in("chapter-z.md");
    auto r = reorder(b, "manuscript/chapter-z.md", "manuscript/act-1/chapter-a.md", "before");
    EXPECT_EQ(r.payload, "A manuscript unit already exists at manuscript/act-1/chapter-z.md.");
    EXPECT_EQ(b.read("manuscript/act-1/chapter-z.md"), "arrived in between\n");
    EXPECT_NE(b.read("manuscript/chapter-z.md").find("Zed speaks."), std::string::npos);
  }
  {
    ActsBook b;
    // Both texts are kept from before the move, to show that references and manifest are not
    // rewritten when the set fails.
    const std::string plan = b.read("notes/plan.md");
    const std::string manifest = b.read("vozododer.project.json");
    // The notes file is third in the set, after the chapter and the beat sheet, so the clash comes
    // with part of the set already at the destination and has to be undone.
    Intruder in("chapter-z.notes.md");
    auto r = reorder(b, "manuscript/chapter-z.md", "manuscript/act-1/chapter-a.md", "before");
    EXPECT_EQ(r.payload, "A chapter sidecar already exists at manuscript/act-1/chapter-z.notes.md.");
    EXPECT_EQ(b.read("manuscript/act-1/chapter-z.notes.md"), "arrived in between\n");
    // the chapter and the beat sheet that had already moved are back; nothing was rewritten
    EXPECT_NE(b.read("manuscript/chapter-z.md").find("Zed speaks."), std::string::npos);
    EXPECT_TRUE(b.exists("manuscript/chapter-z.beat-sheet.md"));
    EXPECT_FALSE(b.exists("manuscript/act-1/chapter-z.md"));
    EXPECT_FALSE(b.exists("manuscript/act-1/chapter-z.beat-sheet.md"));
    EXPECT_TRUE(b.exists("manuscript/chapter-z.notes.md"));
    EXPECT_EQ(b.read("notes/plan.md"), plan);
    EXPECT_EQ(b.read("vozododer.project.json"), manifest);
  }
}

// Stops a move where a killed process would stop it: right before the chapter lands at its new
// place (1) or before its n-th companion moves (2, 3, 4). Nothing written so far is undone.
struct StopAt {
  // The counter lives inside the stored lambda, so it starts at 0 for each guard. It is raised
  // before the comparison: with 2, the first call passes and the second throws, just before the
  // first companion moves.
  explicit StopAt(int at) {
    project::g_before_chapter_set_rename_hook = [at, n = 0](const fs::path&) mutable {
      if (++n == at) throw std::runtime_error("stopped");
    };
  }
  ~StopAt() { project::g_before_chapter_set_rename_hook = nullptr; }
};

// The book as the author sees it: every file outside the metadata folder, and what the manifest
// lists with its order.
std::map<std::string, std::string> picture(const Book& b) {
  // Metadata is kept out of the picture because a stopped move may leave its own record there; the
  // test checks that file separately.
  auto files = b.files(".vozododer/");
  // The raw manifest would also bring fields such as updatedAt into the comparison, so it is
  // replaced by the entries built below.
  files.erase("vozododer.project.json");
  const json::Value manifest = json::parse(b.read("vozododer.project.json")).value();
  // Each document becomes an entry such as "manifest: manuscript/act-1/chapter-a.md" holding
  // "2000". The prefix keeps these keys apart from those of real files.
  for (const auto& d : manifest["documents"])
    files["manifest: " + d["path"].get<std::string>()] = json::to_compact(d["sortOrder"]);
  return files;
}

// A chapter move stopped part-way never leaves a path holding anything but its old or its new
// text, and the next run of the same command, or the book's next opening, puts the book where
// the whole move would have: taken back and done again before the chapter's old file went,
// finished after it.
TEST(MoveStoppedPartWay, IsTakenBackOrFinished) {
  // Both commands carry the same chapter with its companions, one to a place before a given
  // chapter and one into an act, so the same stops apply to both.
  const struct {
    const char* command;
    std::function<testing::CallResult(const Book&)> run;
  } commands[] = {
      {"reorder", [](const Book& b) { return reorder(b, "manuscript/chapter-z.md", "manuscript/act-1/chapter-a.md",
                                                     "before"); }},
      {"move", [](const Book& b) { return move(b, "manuscript/chapter-z.md", "manuscript/act-2.md"); }},
  };
  for (const auto& c : commands) {
    // A run without a stop supplies the expected final state and answer for this command.
    ActsBook whole;
    auto done = c.run(whole);
    ASSERT_TRUE(done.ok) << c.command << ": " << done.payload;
    ActsBook untouched;
    // The books are comparable because ActsBook writes the same files every time and the keys are
    // relative paths.
    const auto before = picture(untouched), after = picture(whole);
    for (int stop : {1, 2, 3, 4, 5}) {  // 5: every companion moved and the old file gone
      for (const bool by_opening : {false, true}) {
        const std::string where = std::string(c.command) + " stopped at " + std::to_string(stop) +
                                  (by_opening ? ", then opened" : ", then run again");
        ActsBook b;
        {
          // The set has four renames, so a guard set to 5 would never throw. Stop 5 therefore
          // stops at the fourth, and the block below carries out the remaining steps by hand.
          StopAt s(stop == 5 ? 4 : stop);
          EXPECT_FALSE(c.run(b).ok) << where;
        }
        if (stop == 5) {
          // as a stop after the last companion and the old file's removal leaves it
          const std::string to = done.value()["newPath"].get<std::string>();
          // Cutting the three characters of ".md" from the new path gives the folder's name:
          // manuscript/act-1/chapter-z.md becomes manuscript/act-1/chapter-z.notes.
          fs::rename(b.root / "manuscript/chapter-z.notes", b.root / (to.substr(0, to.size() - 3) + ".notes"));
          // Removing the old chapter file is the turning point: while it exists recovery takes the
          // move back, and once it is gone recovery completes it.
          fs::remove(b.root / "manuscript/chapter-z.md");
        }
        // A half-done book may hold a mix of old and new paths, so each entry is judged alone. A
        // path known to neither picture fails as well, which would expose leftover temporary files
        // outside the metadata folder.
        for (const auto& [rel, text] : picture(b))
          EXPECT_TRUE((before.count(rel) && before.at(rel) == text) || (after.count(rel) && after.at(rel) == text))
              << where << ": " << rel << " holds neither its old nor its new text";
        if (by_opening) {
          ASSERT_TRUE(testing::call("open_vozododer_project", json::Value{{"projectPath", b.path()}}.dump()).ok)
              << where;
          // Opening alone must repair the book: stops 1 to 4 return it to the start, and stop 5
          // brings it to the finished state.
          EXPECT_EQ(picture(b), stop == 5 ? after : before) << where;
          if (stop == 5) {  // finished: the chapter is no longer where the move starts
            // The finished move has left nothing at the source path, so the command is refused,
            // and the refusal must not disturb the result. The checks after this block expect
            // success and are skipped.
            EXPECT_FALSE(c.run(b).ok) << where;
            EXPECT_EQ(picture(b), after) << where;
            continue;
          }
        }
        // Without an opening in between, the command itself has to deal with the stopped move. At
        // stop 5 it must even succeed although the chapter's old file is gone, and give the same
        // answer as a run that was never stopped.
        auto again = c.run(b);
        ASSERT_TRUE(again.ok) << where << ": " << again.payload;
        EXPECT_EQ(again.value()["newPath"], done.value()["newPath"]) << where;
        EXPECT_EQ(again.value()["normalization"]["manuscriptOrderPaths"],
                  done.value()["normalization"]["manuscriptOrderPaths"])
            << where;
        EXPECT_EQ(picture(b), after) << where;
        // The picture leaves out the metadata folder, so the record of the move needs its own
        // check. If it stayed behind, a later opening could take the move for an unfinished one.
        EXPECT_FALSE(b.exists(".vozododer/manuscript-move.json")) << where;
      }
    }
  }
}

TEST(Move, ChapterIntoAnActAndBackCarriesCompanions) {
  ActsBook b;
  auto r = move(b, "manuscript/chapter-z.md", "manuscript/act-2.md");
  ASSERT_TRUE(r.ok) << r.payload;
  auto v = r.value();
  EXPECT_EQ(v["newPath"], "manuscript/act-2/chapter-z.md");
  EXPECT_EQ(v["entry"]["kind"], "chapter");
  // Chapter z follows chapter b inside act 2, which makes it the fifth unit again: 1000, 2000,
  // 3000 and 4000 lie before it, so its number stays 5000.
  EXPECT_EQ(v["entry"]["orderIndex"], 5000);
  EXPECT_EQ(v["entry"]["depth"], 2);
  EXPECT_TRUE(v["entry"]["wordCount"].is_null());
  // The mappings are the chapter, its beat sheet, its notes file and its notes folder.
  EXPECT_EQ(v["normalization"]["pathMappings"].size(), 4u);
  EXPECT_TRUE(b.exists("manuscript/act-2/chapter-z.notes/idea.md"));
  EXPECT_EQ(b.read("notes/plan.md"),
            "See manuscript/act-2/chapter-z.md and manuscript/act-2/chapter-z.notes/idea.md, "
            "not manuscript/chapter-z.mdx\n");
  EXPECT_EQ(manifest_doc(b, "manuscript/act-2/chapter-z.md")["sortOrder"], 5000);

  // The manuscript root is named by its folder, as it has no unit file that could stand for it.
  auto back = move(b, "manuscript/act-2/chapter-z.md", "manuscript");
  ASSERT_TRUE(back.ok) << back.payload;
  EXPECT_EQ(back.value()["newPath"], "manuscript/chapter-z.md");
  EXPECT_TRUE(b.exists("manuscript/chapter-z.beat-sheet.md"));

  // an act folder that exists takes the chapter as the act file would; a missing one does not
  auto folder = move(b, "manuscript/chapter-z.md", "manuscript/act-1");
  ASSERT_TRUE(folder.ok) << folder.payload;
  EXPECT_EQ(folder.value()["newPath"], "manuscript/act-1/chapter-z.md");
}

TEST(Move, Refusals) {
  ActsBook b;
  b.unit("manuscript/act-1/scene-1.md", "scene", 2100);
  b.unit("manuscript/prologue.md", "prologue", 10);
  // This chapter occupies the destination for the last row, and the extras folder below is one
  // that exists without being an act.
  b.unit("manuscript/act-2/chapter-z.md", "chapter", 4100);
  b.write("manuscript/extras/x.md", "x");
  // The rows "manuscript/" and "Manuscript" show that neither a trailing slash nor other capitals
  // are taken for the root. The target "manuscript/../x" is refused for its "..", although it
  // would resolve to a path inside the project.
  struct Case {
    const char* source;
    const char* target;
    const char* error;
  } cases[] = {
      {"/abs/chapter.md", "manuscript", "Source path must stay inside the project."},
      {"manuscript/act-1", "manuscript", "Only Markdown chapter files can be moved in this version."},
      {"manuscript/missing.md", "manuscript", "Only Markdown chapter files can be moved in this version."},
      {"manuscript/act-1/scene-1.md", "manuscript", "Only chapters can be moved into or out of acts right now."},
      {"manuscript/prologue.md", "manuscript/act-1.md", "Only chapters can be moved into or out of acts right now."},
      {"manuscript/chapter-z.md", "manuscript/../x", "Target parent path must stay inside the project."},
      {"manuscript/chapter-z.md", "manuscript/", "Move chapters to the Manuscript root or into an act."},
      {"manuscript/chapter-z.md", "Manuscript", "Move chapters to the Manuscript root or into an act."},
      {"manuscript/chapter-z.md", "manuscript/extras", "Move chapters to the Manuscript root or into an act."},
      {"manuscript/chapter-z.md", "manuscript/act-9", "Move chapters to the Manuscript root or into an act."},
      {"manuscript/chapter-z.md", "manuscript", "Chapter is already in that location."},
      {"manuscript/chapter-z.md", "manuscript/act-2.md", "A chapter already exists at manuscript/act-2/chapter-z.md."},
  };
  for (const auto& c : cases) {
    auto r = move(b, c.source, c.target);
    EXPECT_FALSE(r.ok) << c.source << " -> " << c.target;
    EXPECT_EQ(r.payload, c.error) << c.source << " -> " << c.target;
  }
  EXPECT_TRUE(b.exists("manuscript/chapter-z.md"));
}

TEST(Rename, FilesAndFoldersKeepTheirNames) {
  Book b;
  b.write("manuscript/act-1/chapter-1.md", "---\nid: x\norder: 1000\n---\n\n# Old\n\nText.\n");
  auto r = b.request("rename_manuscript_entry",
                     {{"relativePath", "manuscript/act-1/chapter-1.md"}, {"title", "  The \"Storm\"  "}});
  ASSERT_TRUE(r.ok) << r.payload;
  // The whole answer is compared as text, which also fixes the order of its keys. Here orderIndex
  // is 1 while the file says order 1000, unlike the reorder and move answers, which give 2000 or
  // 5000.
  EXPECT_EQ(r.payload,
            R"({"entry":{"title":"The \"Storm\"","relativePath":"manuscript/act-1/chapter-1.md","kind":"chapter",)"
            R"("depth":2,"isDocument":true,"orderIndex":1,"wordCount":null}})");
  // The title is trimmed, and its quotes are escaped in the frontmatter but written plainly in the
  // heading. Keys already present keep their place and values, and the missing ones are added
  // after them.
  EXPECT_EQ(b.read("manuscript/act-1/chapter-1.md"),
            "---\nid: x\norder: 1000\ntype: manuscript_unit\nunit_type: chapter\ntitle: \"The \\\"Storm\\\"\"\n---\n\n"
            "# The \"Storm\"\n\nText.\n");

  b.write("manuscript/prologue.md", "---\nunit_type: prologue\n---\n\nOnce.\n");
  ASSERT_TRUE(
      b.request("rename_manuscript_entry", {{"relativePath", "manuscript/prologue.md"}, {"title", "Before"}}).ok);
  // Without a heading to replace, one is inserted above the text, which is kept. The unit_type is
  // already there and stays as it was.
  EXPECT_EQ(b.read("manuscript/prologue.md"),
            "---\nunit_type: prologue\ntitle: \"Before\"\n---\n\n# Before\n\nOnce.\n");

  // The folder has no file that could hold a title, so the rename has to create one, while the
  // answer still describes the folder and not a document.
  fs::create_directories(b.root / "manuscript/act-2");
  auto folder = b.request("rename_manuscript_entry", {{"relativePath", "manuscript/act-2"}, {"title", "Second"}});
  ASSERT_TRUE(folder.ok) << folder.payload;
  EXPECT_EQ(folder.value()["entry"]["isDocument"], false);
  EXPECT_EQ(folder.value()["entry"]["kind"], "act");
  EXPECT_EQ(folder.value()["entry"]["orderIndex"], 2);
  const std::string index = b.read("manuscript/act-2/index.md");
  EXPECT_NE(index.find("\nunit_type: act\n"), std::string::npos) << index;
  // The order comes from the number in the folder's name: act-2 gives 2 times 1000.
  EXPECT_NE(index.find("\norder: 2000\n"), std::string::npos) << index;
  EXPECT_NE(index.find("title: \"Second\""), std::string::npos) << index;

  fs::create_directories(b.root / "manuscript/chapter-7");
  ASSERT_TRUE(b.request("rename_manuscript_entry", {{"relativePath", "manuscript/chapter-7"}, {"title", "Seven"}}).ok);
  // A chapter folder keeps its title in prose.md, where an act folder uses index.md.
  EXPECT_TRUE(b.exists("manuscript/chapter-7/prose.md"));

  // a number too large for an order of its own saturates instead of wrapping
  fs::create_directories(b.root / "manuscript/act-9999999999999999");
  ASSERT_TRUE(
      b.request("rename_manuscript_entry", {{"relativePath", "manuscript/act-9999999999999999"}, {"title", "Far"}}).ok);
  // The number itself fits in 64 bits, but times 1000 it is about 1.0e19, above the largest signed
  // value of about 9.2e18, so that largest value is written.
  EXPECT_NE(b.read("manuscript/act-9999999999999999/index.md").find("\norder: 9223372036854775807\n"),
            std::string::npos);
  // A title of nothing but spaces is empty after trimming and counts as missing.
  EXPECT_EQ(b.request("rename_manuscript_entry", {{"relativePath", "manuscript/act-2"}, {"title", "   "}}).payload,
            "Title is required.");
  EXPECT_EQ(b.request("rename_manuscript_entry", {{"relativePath", "../x"}, {"title", "x"}}).payload,
            "Manuscript path must stay inside the project.");
  // the rename takes the file as it is, whatever its extension
  b.write("manuscript/draft.txt", "Plain words.\n");
  auto txt = b.request("rename_manuscript_entry", {{"relativePath", "manuscript/draft.txt"}, {"title", "Draft"}});
  ASSERT_TRUE(txt.ok) << txt.payload;
  // A file with no frontmatter gets a new block holding the title alone, with no type or unit_type
  // added for this name.
  EXPECT_EQ(b.read("manuscript/draft.txt"), "---\ntitle: \"Draft\"\n---\n\n# Draft\n\nPlain words.\n");
  // This message gives the full path on disk, while the other refusals here name no path.
  EXPECT_EQ(b.request("rename_manuscript_entry", {{"relativePath", "manuscript/nope.md"}, {"title", "x"}}).payload,
            "Manuscript item does not exist: " + (b.root / "manuscript/nope.md").string());
}

}  // namespace
}  // namespace voz::mtest
