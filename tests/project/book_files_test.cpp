// File classifiers, codex types and the Markdown walk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "project/book_files.hpp"
#include "project/codex_types.hpp"
#include "tests/project/fixture.hpp"

namespace voz::project {
namespace {

using test::ProjectFixture;
namespace fs = std::filesystem;

// The classifiers look at the path text alone; none of these files exist. One table runs six of
// them on the same path, because the answers overlap: a chapter's notes file is also Markdown, a
// manuscript path and excluded from the preview.
TEST(FileKinds, Classifiers) {
  // The flags follow the order of the checks in the loop. Matching ignores case, and a name such
  // as Chapter-1.MD counts as manuscript even outside a manuscript folder. Notes count as chapter
  // notes under manuscript, not at the book root. Exclusion goes by whole names: Thoughts.md is
  // excluded, thoughts-on-war.md is not. A bare ".md" has no stem and is no Markdown file.
  const struct {
    const char* path;
    bool markdown, manuscript, beat, notes, collection, excluded;
  } cases[] = {
      {"manuscript/act-1/chapter-1.notes.md", true, true, false, true, false, true},
      {"manuscript/act-1/chapter-1/notes.md", true, true, false, true, false, true},
      {"notes.md", true, false, false, false, false, false},
      {"beat-sheet.md", true, false, true, false, false, true},
      {"manuscript/act-1/Chapter-1.Beat-Sheet.md", true, true, true, false, false, true},
      {"manuscript/act-1/chapter-1.notes/idea.md", true, true, false, false, true, true},
      {"manuscript/notes/idea.md", true, true, false, false, true, true},
      {"notes/idea.md", true, false, false, false, false, false},
      {"manuscript/back-cover.md", true, true, false, false, false, true},
      {"manuscript/Thoughts.md", true, true, false, false, false, true},
      {"manuscript/full-prose-compilation.md", true, true, false, false, false, true},
      {"manuscript/thoughts-on-war.md", true, true, false, false, false, false},
      {"Books/x/Chapter-1.MD", true, true, false, false, false, false},
      {"outline.mdx", true, false, false, false, false, false},
      {"notes.md.bak", false, false, false, false, false, false},
      {"README", false, false, false, false, false, false},
      {".md", false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    // Adds the path to each failure message, since the six checks below would otherwise look alike
    // for every row.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_markdown(c.path), c.markdown);
    EXPECT_EQ(is_manuscript_path(c.path), c.manuscript);
    EXPECT_EQ(is_beat_sheet_path(c.path), c.beat);
    EXPECT_EQ(is_chapter_notes_path(c.path), c.notes);
    EXPECT_EQ(is_chapter_note_collection_path(c.path), c.collection);
    EXPECT_EQ(is_book_preview_excluded_manuscript_file(c.path), c.excluded);
  }
  EXPECT_TRUE(is_manifest_excluded_markdown("state/chat.md"));
  EXPECT_TRUE(is_manifest_excluded_markdown("Scenes/Intro.Prompt.md"));
  EXPECT_TRUE(is_manifest_excluded_markdown("x.state.md"));
  // The .state.md ending needs a name before it, so a file called just state.md is kept.
  EXPECT_FALSE(is_manifest_excluded_markdown("notes/state.md"));
}

TEST(FileKinds, NoteTreeMembershipAndNoteTypes) {
  // The .prompt.md ending outweighs both the notes folder and the note type.
  EXPECT_FALSE(is_note_tree_markdown("notes/x.prompt.md", {{"type", "note"}}));
  EXPECT_TRUE(is_note_tree_markdown("research/idea.md", {{"type", "note"}}));
  // An empty unit_type counts as not given, and unitType is used instead.
  EXPECT_TRUE(is_note_tree_markdown("research/idea.md", {{"unit_type", ""}, {"unitType", "note"}}));
  // Lying under notes is enough, whatever the declared type; elsewhere the type has to be exactly
  // "note", in lower case.
  EXPECT_TRUE(is_note_tree_markdown("notes/plan.md", {{"unit_type", "chapter"}}));
  EXPECT_FALSE(is_note_tree_markdown("research/idea.md", {{"type", "Note"}}));
  EXPECT_FALSE(is_note_tree_markdown("notes/beat-sheet.md", {}));

  EXPECT_EQ(normalize_note_type("  idea \t"), "idea");
  // Outer white space is trimmed but case is not folded, so "Idea" is unknown and becomes scratch.
  for (const char* s : {"Idea", "", "brainstorm"}) EXPECT_EQ(normalize_note_type(s), "scratch") << s;
}

TEST(FileKinds, InferFileKind) {
  // The rows fix which rule wins when several could match. book.md means the book at the root but
  // is plain manuscript inside that folder; beat sheets and chapter notes win over manuscript, and
  // manuscript wins over scenes. A people folder gives character at the root and person further
  // down.
  const std::pair<const char*, const char*> cases[] = {
      {"Book.md", "book"},
      {"series.md", "series"},
      {"manuscript/book.md", "manuscript"},
      {"codex/characters/ada.md", "character"},
      {"people/ada.md", "character"},
      {"world/people/ada.md", "person"},
      {"codex/items/lamp.md", "item"},
      {"manuscript/act-1/chapter-1.beat-sheet.md", "beat_sheet"},
      {"manuscript/act-1/chapter-1.notes.md", "chapter_notes"},
      {"ideas/notes.md", "note"},
      {"archive/publishing/pitch.md", "publishing"},
      {"scenes/a.md", "scene"},
      {"manuscript/scenes/a.md", "manuscript"},
      {"x/velmont-technical-handbook/a.md", "canon"},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(infer_file_kind(path), kind) << path;
}

TEST(CodexTypes, Vocabulary) {
  // Input is trimmed and lower-cased before aliases are looked up. Whatever is not known, such as
  // "styles" or an empty string, ends up as concepts.
  const std::pair<const char*, const char*> norm[] = {
      {" People ", "characters"}, {"TIMELINE_EVENT", "events"}, {"Object", "items"},
      {"styles", "concepts"},     {"organisation", "concepts"}, {"", "concepts"},
      {"Style", "style"},         {"place", "locations"},
  };
  for (const auto& [in, out] : norm) EXPECT_EQ(normalize_codex_type(in), out) << in;
  EXPECT_EQ(codex_semantic_type("items"), "item");
  EXPECT_EQ(codex_semantic_type("concepts"), "concept");
  // Unlike normalize_codex_type this lookup does not fold case, so callers should pass a
  // normalised type: "Characters" falls back to concept.
  EXPECT_EQ(codex_semantic_type("Characters"), "concept");
  EXPECT_EQ(codex_semantic_id_prefix("organizations"), "org");
  EXPECT_EQ(codex_semantic_id_prefix("characters"), "char");

  // Leading "./" parts are removed, however many. Aliases such as people work as a top folder but
  // not below codex, and codex itself has to be the first folder. The path also needs a file
  // inside the type folder.
  const std::pair<const char*, std::optional<std::string>> paths[] = {
      {"./codex/characters/ada.md", "characters"},
      {"././codex/style/x.md", "style"},
      {"Codex/Items/sword.md", "items"},
      {"locations/harbour.md", "locations"},
      {"people/ada.md", "characters"},
      {"codex/people/ada.md", std::nullopt},
      {"world/codex/characters/ada.md", std::nullopt},
      {"codex/characters", std::nullopt},
      {"codex/readme.md", std::nullopt},
  };
  for (const auto& [p, t] : paths) EXPECT_EQ(codex_type_from_path(p), t) << p;
}

// The two folders Notes and notes need a file system that tells case apart; otherwise the second
// a.md would overwrite the first.
TEST(ProjectWalk, ListsMarkdownFilesInByteOrder) {
  ProjectFixture f;
  f.write("manuscript/act-2.md", "two");
  f.write("manuscript/act-10.md", "ten");
  f.write("manuscript/act-1.md", "one");
  f.write(".vozododer/snapshots/s1/manuscript/act-1.md", "old");
  f.write("node_modules/pkg/README.md", "pkg");
  f.write("notes/Idea.MD", "idea");
  f.write("notes/idea.mdx", "idea x");
  f.write("notes/idea.md.orig", "orig");
  f.write(".hidden.md", "hidden");
  f.write("Notes/a.md", "upper");
  f.write("notes/a.md", "lower");
  fs::create_symlink(f.root / "notes/a.md", f.root / "link.md");

  auto files = find_markdown_files(f.root);
  ASSERT_TRUE(files.ok()) << files.error();
  std::vector<std::string> paths;
  for (const auto& m : *files) paths.push_back(m.relative_path);
  // Plain byte order puts capitals first, so Notes comes before manuscript. act-1.md precedes
  // act-10.md because a full stop sorts before 0, and act-10 precedes act-2 because digits are
  // compared one by one. The hidden, node_modules, .orig and linked files are absent.
  EXPECT_EQ(paths, (std::vector<std::string>{"Notes/a.md", "manuscript/act-1.md", "manuscript/act-10.md",
                                             "manuscript/act-2.md", "notes/Idea.MD", "notes/a.md", "notes/idea.mdx"}));
  EXPECT_EQ((*files)[1].content, "one");
  EXPECT_EQ((*files)[1].size, 3u);
  // The bound also checks the unit: a present-day time in seconds would be far below it.
  EXPECT_GT((*files)[1].modified_ms, 1600000000000u);
}

TEST(ProjectWalk, HiddenRootOldFilesAndFailures) {
  ProjectFixture f;
  f.write(".drafts/a.md", "a");
  auto p = f.write(".drafts/old.md", "b");
  // Both times lie 100 seconds before 1970. The modification time is unsigned in the result, so it
  // has to be clamped to 0 and not wrap round to a huge number.
  struct utimbuf old_time {
    - 100, -100
  };
  ASSERT_EQ(::utime(p.c_str(), &old_time), 0);
  // The walk starts in a hidden folder, which must not be skipped when it is the root itself.
  auto files = find_markdown_files(f.root / ".drafts");
  ASSERT_TRUE(files.ok()) << files.error();
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[1].modified_ms, 0u);

  // The bytes ff and fe never occur in valid UTF-8, so this file cannot be decoded.
  f.write("notes/bad.md", "ok \xff\xfe");
  f.write("notes/good.md", "fine");
  // a file that cannot be decoded is passed over; the others are listed
  auto without_bad = find_markdown_files(f.root);
  ASSERT_TRUE(without_bad.ok()) << without_bad.error();
  // The two files in .drafts are not counted now, because that hidden folder is an ordinary entry
  // below this root.
  ASSERT_EQ(without_bad->size(), 1u);
  EXPECT_EQ((*without_bad)[0].relative_path, "notes/good.md");
  EXPECT_EQ((*without_bad)[0].path, f.root / "notes/good.md");
  f.write("notes/bad.md", "fine now");
  EXPECT_EQ(find_markdown_files(f.root)->size(), 2u);

  auto missing = find_markdown_files(f.root / "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos);
}

// Nothing exists at this path: the rules judge an entry by its name and by whether it is the root.
// The hidden root name shows that the exemption covers the root and not what lies in it.
TEST(ProjectWalk, SkipRules) {
  const fs::path root = "/p/.hidden";
  EXPECT_FALSE(should_skip_walk_entry(root, root));
  EXPECT_TRUE(should_skip_walk_entry(root / ".git", root));
  EXPECT_TRUE(should_skip_walk_entry(root / "a/node_modules", root));
  EXPECT_FALSE(should_skip_walk_entry(root / "notes", root));
  EXPECT_FALSE(should_skip_path_reference_walk_entry(root, root));
  // The walk for path references goes into .vozododer although other names with a leading dot are
  // skipped, while the Markdown walk leaves that folder out.
  EXPECT_FALSE(should_skip_path_reference_walk_entry(root / ".vozododer", root));
  for (const char* n : {".git", "node_modules", ".DS_Store", ".cache"})
    EXPECT_TRUE(should_skip_path_reference_walk_entry(root / n, root)) << n;
  EXPECT_FALSE(should_skip_path_reference_walk_entry(root / "notes", root));
}

}  // namespace
}  // namespace voz::project
