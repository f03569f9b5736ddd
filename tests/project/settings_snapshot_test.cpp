// The book settings file and safety snapshots.
#include <gtest/gtest.h>

#include <regex>

#include "core/files.hpp"
#include "project/repair_backups.hpp"
#include "project/settings.hpp"
#include "records/json.hpp"
#include "tests/project/fixture.hpp"

namespace voz::project {
namespace {

using test::ProjectFixture;
namespace fs = std::filesystem;

// Checks the settings file derived from a book's front matter and the snapshot folders that hold
// copies of project files. A sync rewrites settings.json from the Markdown it is given, and
// settings_of parses that file, so it must be called after a sync has succeeded. A snapshot copies
// the listed files into a new folder under .vozododer/snapshots and describes them in
// snapshot.json. The cases look at the files on disk as well as the returned values.
json::Value settings_of(const ProjectFixture& f) { return json::parse(f.read(".vozododer/settings.json")).value(); }

TEST(BookSettings, DefaultsAndVocabularies) {
  ProjectFixture f;
  ASSERT_TRUE(sync_book_settings_json_from_markdown(f.root, "# Just a heading\n").ok());
  // Comparing the whole text also fixes the sorted key order and the final newline. Without front
  // matter, each field gets its default instead of being left out.
  EXPECT_EQ(f.read(".vozododer/settings.json"),
            "{\"app\":\"vozododer\",\"audienceAgeGroup\":\"\",\"audienceSexGender\":\"any\",\"authorName\":\"\","
            "\"bookNumber\":\"\",\"bookType\":\"fiction\",\"description\":\"\",\"genre\":\"\",\"pointOfView\":"
            "\"third_person\",\"projectFlavor\":\"fiction\",\"projectKind\":\"book\",\"seriesName\":\"\","
            "\"structure\":\"blank\",\"title\":\"Untitled Book\"}\n");

  const struct {
    // Becomes the whole front matter block of the synced Markdown; the next two fields are the
    // JSON key to look up and the value expected there.
    const char* frontmatter;
    const char* key;
    const char* value;
  } cases[] = {
      {"book_type: Nonfiction", "bookType", "fiction"},
      {"book_type: nonfiction", "projectFlavor", "nonfiction"},
      {"book_type: nonfiction\nproject_flavor: short_story", "projectFlavor", "short_story"},
      {"audience_age_group: young adult", "audienceAgeGroup", ""},
      {"audience_age_group: teen", "audienceAgeGroup", "teen"},
      {"title: \"\"", "title", "Untitled Book"},
      {"title: 'Sea Days'", "title", "Sea Days"},
      {"book_number_optional: 3", "bookNumber", "3"},
      {"point_of_view: second_person", "pointOfView", "second_person"},
      {"audience_sex_gender: Female", "audienceSexGender", "any"},
      {"author_name: Åsa Ödegård", "authorName", "Åsa Ödegård"},
  };
  // The rows share one project, since each sync rewrites the file. Values outside a fixed
  // vocabulary fall back to the default, and case matters: "Nonfiction" gives "fiction". The
  // flavor follows book_type unless project_flavor names one itself, and a number arrives as text.
  for (const auto& c : cases) {
    ASSERT_TRUE(sync_book_settings_json_from_markdown(f.root, std::string("---\n") + c.frontmatter + "\n---\n").ok());
    EXPECT_EQ(settings_of(f)[c.key], c.value) << c.frontmatter;
  }
  // Looks at the raw file because parsing would turn an escaped letter back into the same text and
  // hide the difference.
  EXPECT_NE(f.read(".vozododer/settings.json").find("Åsa"), std::string::npos);  // written unescaped
}

TEST(BookSettings, StructureCarriedOver) {
  ProjectFixture f;
  // The structure comes from the previous settings file, not from the Markdown. A value of the
  // wrong type or a file that is not JSON gives "blank", and the sync still succeeds.
  const std::pair<const char*, const char*> old_files[] = {
      {"{\"structure\":\"three_act\"}", "three_act"}, {"{\"structure\":3}", "blank"}, {"not json", "blank"}};
  for (const auto& [old_text, structure] : old_files) {
    f.write(".vozododer/settings.json", old_text);
    ASSERT_TRUE(sync_book_settings_json_from_markdown(f.root, "---\ntitle: T\n---\n").ok());
    EXPECT_EQ(settings_of(f)["structure"], structure) << old_text;
  }
  EXPECT_EQ(default_point_of_view(), "third_person");
  EXPECT_EQ(default_audience_sex_gender(), "any");
}

TEST(Snapshots, CopiesFilesAndDescribesThem) {
  ProjectFixture f;
  f.write("vozododer.project.json", "{}\n");
  f.write("manuscript/act-1.md", "act");
  fs::create_directories(f.root / "manuscript/act-1");
  // The list mixes a backslash path, a folder, a missing file and a repeat of the first path, to
  // show which of them end up in the snapshot.
  auto snap = backup_project_files(
      f.root, {"manuscript\\act-1.md", "manuscript/act-1", "missing.md", "manuscript/act-1.md"}, "before a change");
  ASSERT_TRUE(snap.ok()) << snap.error();
  const fs::path folder = snap->snapshotPath;
  // The folder is named with digits, a hyphen and the snapshot id, so it can be traced back to its
  // description.
  EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("[0-9]+-" + snap->snapshotId)));
  EXPECT_EQ(folder.parent_path(), f.root / ".vozododer/snapshots");
  // The folder and the missing file are skipped without an error, the repeated path is listed
  // again, and the project manifest is added at the end though nobody asked for it: 2 + 1 = 3.
  ASSERT_EQ(snap->files.size(), 3u);
  // Stored with forward slashes, even though the request used a backslash.
  EXPECT_EQ(snap->files[0].originalPath, "manuscript/act-1.md");
  EXPECT_EQ(snap->files[0].snapshotPath, (folder / "manuscript/act-1.md").string());
  EXPECT_EQ(snap->files[1].originalPath, "manuscript/act-1.md");
  EXPECT_EQ(snap->files[2].originalPath, "vozododer.project.json");
  EXPECT_EQ(core::read_file(folder / "manuscript/act-1.md").value(), "act");

  const std::string description = core::read_file(folder / "snapshot.json").value();
  EXPECT_EQ(description.back(), '\n');
  auto v = json::parse(description).value();
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"createdAt", "files", "reason", "snapshotId"}));
  // Order is checked in the raw text too, as a parsed object may arrange its keys by itself and
  // say nothing about the file.
  EXPECT_LT(description.find("\"createdAt\""), description.find("\"files\""));
  EXPECT_LT(description.find("\"reason\""), description.find("\"snapshotId\""));
  EXPECT_EQ(v["reason"], "before a change");
  EXPECT_EQ(v["files"].size(), 3u);
}

TEST(Snapshots, ManifestListedOnceAndEmptyLists) {
  ProjectFixture f;
  auto empty = backup_project_files(f.root, {}, "r");
  ASSERT_TRUE(empty.ok());
  // No manifest exists yet, so none is added; an empty list still yields a snapshot with its
  // description.
  EXPECT_TRUE(empty->files.empty());
  EXPECT_TRUE(fs::exists(fs::path(empty->snapshotPath) / "snapshot.json"));
  // Taking a snapshot also sets up the other metadata folders.
  for (const char* d : {".vozododer/trash", ".vozododer/logs", "research/attachments"})
    EXPECT_TRUE(fs::is_directory(f.root / d)) << d;

  f.write("vozododer.project.json", "{}\n");
  f.write("a.md", "a");
  auto once = backup_project_files(f.root, {"vozododer.project.json", "a.md"}, "r");
  ASSERT_TRUE(once.ok());
  // A manifest that was asked for is not added a second time, and it keeps its place in the list.
  ASSERT_EQ(once->files.size(), 2u);
  EXPECT_EQ(once->files[0].originalPath, "vozododer.project.json");
  EXPECT_EQ(once->files[1].originalPath, "a.md");
}

TEST(Snapshots, RefusesPathsOutsideTheProject) {
  ProjectFixture f;
  f.write("a.md", "a");
  ProjectFixture::write_at(f.home.root, "outside/secret.md", "secret");
  // The link lies inside the project, so its path text looks harmless; only following it shows
  // that the file is outside.
  fs::create_symlink(f.home.root / "outside/secret.md", f.root / "leak.md");
  for (const char* bad : {"../book.md", "/etc/passwd", "leak.md"}) {
    // The good path comes first, so a copy has already been made when the bad one is refused.
    auto r = backup_project_files(f.root, {"a.md", bad}, "r");
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), "Snapshot path must stay inside the project.");
  }
  // files of earlier elements were copied; no snapshot.json was written
  for (const auto& e : fs::directory_iterator(f.root / ".vozododer/snapshots")) {
    EXPECT_TRUE(fs::exists(e.path() / "a.md"));
    // The description is written after the copies, so a folder without it holds a snapshot that
    // was not finished.
    EXPECT_FALSE(fs::exists(e.path() / "snapshot.json"));
  }
}

}  // namespace
}  // namespace voz::project
