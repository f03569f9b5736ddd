// Turning existing folders into books (as a copy or in place) and safety snapshots.
#include <gtest/gtest.h>

#include "tests/library/fixture.hpp"

namespace voz::library::test {
namespace {

// Adds a loose folder to the library fixture and two ways to run a command on it, one expecting a
// result and one an error. src is just a path until a test writes into it, so tests that need the
// sample tree must call lay_out first.
struct Migration : LibraryFixture {
  fs::path src = home.root / "drafts";
  // Nests the request under "request" before the call, so tests pass the inner fields and get the
  // command's parsed result back.
  static json::Value req(const std::string& command, json::Value request) {
    return ok(command, json::Value({{"request", std::move(request)}}).dump());
  }
  static std::string req_fails(const std::string& command, json::Value request) {
    return fails(command, json::Value({{"request", std::move(request)}}).dump());
  }
  // The four chapter and note files differ in where a title can come from: a title field, a name
  // field, a heading, or nothing but the file name. With the two images they give the counts of 4
  // documents and 2 assets checked below, while .git and node_modules must not be counted. Adding
  // a file here changes those expectations.
  void lay_out() const {
    write(src / "chapter-one.md", "---\ntitle: The Start\nid: c.1\n---\nText\n");
    write(src / "people/anna.md", "---\nname: Anna\n---\n");
    write(src / "plain.md", "# A Heading\n");
    write(src / "untitled.md", "no heading\n");
    write(src / "art/map.png", "png");
    write(src / "cover.jpg", "jpg");
    write(src / ".git/config", "x");
    write(src / "node_modules/pkg/readme.md", "x");
  }
};

TEST(Migration, ScanPreviewsWithoutWriting) {
  Migration f;
  f.lay_out();
  const json::Value plan = Migration::req("scan_folder_for_migration", {{"folderPath", f.src.string()}});
  EXPECT_EQ(plan["folderPath"], f.src.string());
  std::vector<std::string> rows;
  for (const auto& m : plan["markdownFiles"]) {
    // The scan proposes no renames: a file keeps its path relative to the folder.
    EXPECT_EQ(m["currentPath"], m["proposedPath"]);
    // Joins the fields into one row, with "-" for a null id, so a failure prints the whole entry.
    // The later comparison also fixes the order of the files.
    rows.push_back(m["currentPath"].get<std::string>() + " | " + m["title"].get<std::string>() + " | " +
                   m["metadataAction"].get<std::string>() + " | " +
                   (m["id"].is_null() ? "-" : m["id"].get<std::string>()));
  }
  // The titles show the fallbacks in turn: "The Start" from the title field, "Anna" from the name
  // field, "A Heading" from the text and "untitled" from the file name. The one file with an id is
  // also the one whose metadata is kept.
  EXPECT_EQ(rows, (std::vector<std::string>{"chapter-one.md | The Start | Keep existing metadata | c.1",
                                            "people/anna.md | Anna | Add missing Vozododer metadata | -",
                                            "plain.md | A Heading | Add missing Vozododer metadata | -",
                                            "untitled.md | untitled | Add missing Vozododer metadata | -"}));
  EXPECT_EQ(plan["assets"], json::Value({"art/map.png", "cover.jpg"}));
  // The files under .git and node_modules are in neither list above, and they are not reported as
  // unknown either.
  EXPECT_EQ(plan["unknownFiles"], json::Value::array());
  EXPECT_EQ(plan["issues"], json::Value::array());
  EXPECT_FALSE(fs::exists(f.src / ".vozododer"));
  EXPECT_FALSE(fs::exists(f.src / "vozododer.project.json"));
}

TEST(Migration, CopyLeavesHiddenFilesAndLinksBehind) {
  Migration f;
  f.lay_out();
  // The target elsewhere.md is not created, so this link dangles.
  fs::create_symlink(f.home.root / "elsewhere.md", f.src / "link.md");
  const fs::path dest = f.library / "Drafts Book";
  // The blanks around the mode and the title are trimmed before use. Letter case still matters, as
  // "Copy" is refused in the next test.
  const json::Value r = Migration::req("migrate_existing_folder", {{"sourcePath", f.src.string()},
                                                                   {"destinationPath", dest.string()},
                                                                   {"mode", "  copy "},
                                                                   {"title", " My Drafts "}});
  EXPECT_EQ(r["projectPath"], dest.string());
  // A copy leaves the source untouched, so there is no snapshot to report; an in-place migration
  // returns an object here.
  EXPECT_EQ(r["snapshot"], nullptr);
  EXPECT_EQ(r["manifest"]["title"], "My Drafts");
  EXPECT_EQ(r["manifest"]["documents"].size(), 4u);
  EXPECT_EQ(LibraryFixture::read(dest / "people/anna.md"), "---\nname: Anna\n---\n");
  EXPECT_TRUE(fs::exists(dest / "art/map.png"));
  EXPECT_FALSE(fs::exists(dest / ".git"));
  EXPECT_FALSE(fs::exists(dest / "node_modules"));
  // symlink_status looks at the link itself. A plain exists would follow a dangling link and
  // answer false even if the link had been copied.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "link.md")));
  EXPECT_FALSE(fs::exists(f.src / "vozododer.project.json"));
  // Both sides are compared as parsed JSON, so this checks that the returned manifest is the
  // stored one whatever its layout on disk.
  EXPECT_EQ(json::parse(LibraryFixture::read(dest / "vozododer.project.json")).value(), r["manifest"]);

  const fs::path report = r["reportPath"].get<std::string>();
  EXPECT_EQ(report.parent_path(), dest / ".vozododer/logs");
  EXPECT_EQ(report.filename().string().rfind("migration-", 0), 0u);
  const std::string text = LibraryFixture::read(report);
  const json::Value body = json::parse(text).value();
  // Printing the parsed report again must give the same bytes, which fixes the pretty layout and
  // the final newline.
  EXPECT_EQ(text, json::to_pretty(body) + "\n");
  EXPECT_EQ(body["filesImported"], 4);
  EXPECT_EQ(body["assetsImported"], 2);
  EXPECT_EQ(body["errors"], json::Value::array());
  // Leaving out the hidden folder, node_modules and the link does not count as a warning.
  EXPECT_EQ(body["warnings"], json::Value::array());

  // a second copy onto the same place is refused
  EXPECT_EQ(
      Migration::req_fails("migrate_existing_folder",
                           {{"sourcePath", f.src.string()}, {"destinationPath", dest.string()}, {"mode", "copy"}}),
      "Refusing to overwrite existing destination: " + dest.string());
}

TEST(Migration, RefusalsBeforeAnythingIsWritten) {
  Migration f;
  f.lay_out();
  struct Case {
    json::Value request;
    std::string error;
  };
  // The first request has a usable destination, so the mode alone is at fault. In the third, the
  // folder inner does not exist yet, so the check must work for paths still to be created.
  const Case cases[] = {
      {{{"sourcePath", f.src.string()}, {"mode", "Copy"}, {"destinationPath", (f.library / "x").string()}},
       "Migration mode must be copy or in-place."},
      {{{"sourcePath", f.src.string()}, {"mode", "copy"}}, "Choose a destination folder for copy migration."},
      {{{"sourcePath", f.src.string()}, {"mode", "copy"}, {"destinationPath", (f.src / "inner/copy").string()}},
       "The destination folder lies inside the folder being copied: " + (f.src / "inner/copy").string()},
  };
  for (const auto& c : cases) EXPECT_EQ(Migration::req_fails("migrate_existing_folder", c.request), c.error);
  // a destination reached through a link into the source is inside it too
  fs::create_directory_symlink(f.src, f.home.root / "via");
  // As text this path lies outside the source; resolving "via" shows it would land in drafts/copy.
  // The message quotes the path as it was given, not the resolved one.
  EXPECT_EQ(Migration::req_fails("migrate_existing_folder", {{"sourcePath", f.src.string()},
                                                             {"mode", "copy"},
                                                             {"destinationPath", (f.home.root / "via/copy").string()}}),
            "The destination folder lies inside the folder being copied: " + (f.home.root / "via/copy").string());
  // A refusal must come before any folder is created. The copy folder checked next is where the
  // linked destination would have ended up.
  EXPECT_FALSE(fs::exists(f.src / "inner"));
  EXPECT_FALSE(fs::exists(f.src / "copy"));
  EXPECT_FALSE(fs::exists(f.library / "x"));
  EXPECT_FALSE(fs::exists(f.src / ".vozododer"));
}

TEST(Migration, InPlaceTakesASnapshotFirst) {
  Migration f;
  f.lay_out();
  // A manifest left from before, which the migration has to replace and therefore has to save
  // first.
  f.write(f.src / "vozododer.project.json", "{\"old\": true}\n");
  // "inPlace" is accepted as well as the "in-place" used further down.
  const json::Value r = Migration::req("migrate_existing_folder",
                                       {{"sourcePath", f.src.string()}, {"mode", "inPlace"}, {"title", "   "}});
  EXPECT_EQ(r["projectPath"], f.src.string());
  ASSERT_TRUE(r["snapshot"].is_object());
  std::vector<std::string> saved;
  for (const auto& s : r["snapshot"]["files"]) saved.push_back(s["originalPath"].get<std::string>());
  // The snapshot holds the Markdown files and the old manifest. The two images are not in it.
  EXPECT_EQ(saved, (std::vector<std::string>{"chapter-one.md", "people/anna.md", "plain.md", "untitled.md",
                                             "vozododer.project.json"}));
  const fs::path snap = r["snapshot"]["snapshotPath"].get<std::string>();
  // The old bytes show that the snapshot was taken before the new manifest was written.
  EXPECT_EQ(LibraryFixture::read(snap / "vozododer.project.json"), "{\"old\": true}\n");
  EXPECT_EQ(json::parse(LibraryFixture::read(snap / "snapshot.json")).value()["reason"], "migration");
  // the files themselves are not rewritten; the title comes from the folder when blank
  EXPECT_EQ(LibraryFixture::read(f.src / "untitled.md"), "no heading\n");
  EXPECT_EQ(r["manifest"]["title"], "drafts");
  // Migrates the same folder again. The first run left Markdown copies in its snapshot under
  // .vozododer, and the count staying at 4 shows they are not taken for documents.
  EXPECT_EQ(Migration::req("migrate_existing_folder",
                           {{"sourcePath", f.src.string()}, {"mode", "in-place"}})["manifest"]["documents"]
                .size(),
            4u);

  // an empty folder migrates to a manifest without documents
  fs::create_directories(f.home.root / "empty");
  const json::Value e = Migration::req("migrate_existing_folder",
                                       {{"sourcePath", (f.home.root / "empty").string()}, {"mode", "in-place"}});
  EXPECT_EQ(e["manifest"]["documents"], json::Value::array());
  // Even with nothing to import, a report is written and an empty snapshot is returned rather than
  // null.
  EXPECT_EQ(json::parse(LibraryFixture::read(e["reportPath"].get<std::string>())).value()["filesImported"], 0);
  EXPECT_EQ(e["snapshot"]["files"], json::Value::array());
}

TEST(SafetySnapshot, CopiesChosenFilesOnly) {
  Migration f;
  const fs::path b = f.book(f.library / "sea", "Sea");
  f.write(b / "manuscript/one.md", "one\n");
  fs::create_directories(b / "folder");
  // Of the three names, one is a file, one a directory and one does not exist. The last two are
  // dropped without an error, so the result has one entry.
  const json::Value s = Migration::req(
      "create_project_snapshot",
      {{"projectPath", b.string()}, {"files", {"manuscript/one.md", "folder", "gone.md"}}, {"reason", "before edit"}});
  ASSERT_EQ(s["files"].size(), 1u);
  EXPECT_EQ(s["files"][0]["originalPath"], "manuscript/one.md");
  const fs::path folder = s["snapshotPath"].get<std::string>();
  EXPECT_EQ(folder.parent_path(), b / ".vozododer/snapshots");
  // The folder name has ten characters, then a dash and the snapshot id, so the search finds the
  // dash at position 10.
  EXPECT_EQ(folder.filename().string().find("-" + s["snapshotId"].get<std::string>()), 10u);
  EXPECT_EQ(LibraryFixture::read(folder / "manuscript/one.md"), "one\n");
  const json::Value record = json::parse(LibraryFixture::read(folder / "snapshot.json")).value();
  EXPECT_EQ(record["reason"], "before edit");
  EXPECT_EQ(record["files"], s["files"]);

  const fs::path outside = f.home.root / "outside";
  // The file really exists, so the refusal below cannot come from a missing file; those are
  // dropped silently, as gone.md was above.
  f.write(outside / "secret.md", "secret\n");
  fs::create_directory_symlink(outside, b / "out");
  // Three ways out of the project: a parent step, a link inside the project that points elsewhere,
  // and an absolute path. One such path fails the whole request instead of being left out.
  for (const std::string& bad : std::vector<std::string>{"../x.md", "out/secret.md", outside.string() + "/secret.md"})
    EXPECT_EQ(Migration::req_fails("create_project_snapshot",
                                   {{"projectPath", b.string()}, {"files", {bad}}, {"reason", "r"}}),
              "Snapshot path must stay inside the project.")
        << bad;
}

}  // namespace
}  // namespace voz::library::test
