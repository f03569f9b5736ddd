// The in-project trash and the manuscript item wastebasket: moves that lose nothing, records
// that lead back, and paths, ids and links that cannot reach outside the book.
#include <gtest/gtest.h>

#include "tests/library/fixture.hpp"
#include "library/trash.hpp"
#include "tests/project/manuscript/fixture.hpp"

namespace voz::library::test {
namespace {

// Runs the trash commands against a book folder on disk and checks the answer, the record and the
// files together. move_to_project_trash puts the named paths into one entry folder and answers its
// trashId; restore_project_trash takes that id, reads the entry's trash.json and moves the files
// back. trash_manuscript_entry works apart from these: it moves one item into its own wastebasket
// entry and renumbers what stays. Each test builds its own Trash and goes through its ok and fails
// helpers, then reads the disk directly, since an answer alone would not show what was moved or
// left.
json::Value files_arg(const std::vector<std::string>& files) {
  json::Value a = json::Value::array();
  for (const auto& f : files) a.push_back(f);
  return a;
}

struct Trash : mtest::Book {
  // Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed
  // command the caller goes on with a default json::Value, so the first message in the output is
  // the one to read.
  json::Value ok(const std::string& command, json::Value req) const {
    auto r = request(command, std::move(req));
    EXPECT_TRUE(r.ok) << command << ": " << r.payload;
    return r.ok ? r.value() : json::Value();
  }
  // Gives back the error text for the caller to compare. If the command succeeded against
  // expectation the result is empty, so a comparison with a real message fails as well.
  std::string fails(const std::string& command, json::Value req) const {
    auto r = request(command, std::move(req));
    EXPECT_FALSE(r.ok) << command << " answered " << r.payload;
    return r.ok ? std::string() : r.payload;
  }
  json::Value move(const std::vector<std::string>& files) const {
    return ok("move_to_project_trash", {{"files", files_arg(files)}});
  }
  fs::path entry(const json::Value& moved) const {
    return root / ".vozododer/trash" / moved["trashId"].get<std::string>();
  }
};

TEST(ProjectTrash, MoveAndRestoreWithFreeNames) {
  Trash b;
  b.write("manuscript/act-1/chapter-2.md", "chapter two\n");
  b.write("notes/idea.md", "idea\n");
  b.write("research/folder/a.md", "a\n");
  // Four paths go in and three come out: missing.md is passed over without an error, the backslash
  // in notes\idea.md is turned into a slash, and the folder counts as one item, not as its files.
  const json::Value moved =
      b.move({"manuscript/act-1/chapter-2.md", "missing.md", "notes\\idea.md", "research/folder"});
  const std::string id = moved["trashId"].get<std::string>();
  ASSERT_TRUE(is_trash_id(id)) << id;
  const fs::path entry = b.entry(moved);
  ASSERT_EQ(moved["trashedFiles"].size(), 3u);
  EXPECT_EQ(moved["trashedFiles"][0]["originalPath"], "manuscript/act-1/chapter-2.md");
  // Inside the entry the item keeps its whole path from the project root, so items of one name
  // from different folders cannot clash.
  EXPECT_EQ(moved["trashedFiles"][0]["trashPath"], (entry / "manuscript/act-1/chapter-2.md").string());
  EXPECT_EQ(moved["trashedFiles"][1]["originalPath"], "notes/idea.md");
  EXPECT_EQ(moved["trashedFiles"][2]["trashPath"], (entry / "research/folder").string());
  EXPECT_FALSE(b.exists("manuscript/act-1/chapter-2.md"));
  EXPECT_FALSE(b.exists("research/folder"));
  EXPECT_EQ(LibraryFixture::read(entry / "research/folder/a.md"), "a\n");

  // the record: pretty JSON, keys in order, the files actually moved
  const std::string record = LibraryFixture::read(entry / "trash.json");
  const json::Value parsed = json::parse(record).value();
  // Parsing the record and printing it again must give the same bytes, which pins the layout and
  // the single closing line end.
  EXPECT_EQ(record, json::to_pretty(parsed) + "\n");
  EXPECT_EQ(parsed["trashId"], id);
  EXPECT_EQ(parsed["files"], moved["trashedFiles"]);
  // A length check on the time: a form such as 2026-01-01T00:00:00Z has 10 + 1 + 8 + 1 = 20
  // characters.
  EXPECT_EQ(parsed["deletedAt"].get<std::string>().size(), 20u);

  // a new file took the chapter's place meanwhile: the restored one arrives beside it
  b.write("manuscript/act-1/chapter-2.md", "a new chapter two\n");
  const json::Value restored = b.ok("restore_project_trash", {{"trashId", id}});
  EXPECT_EQ(restored["trashId"], id);
  ASSERT_EQ(restored["trashedFiles"].size(), 3u);
  // In a restore answer trashPath is the place the file came back to, not its place in the trash.
  // The number goes behind the whole name, extension included: chapter-2.md becomes
  // chapter-2.md-2.
  EXPECT_EQ(restored["trashedFiles"][0]["trashPath"], (b.root / "manuscript/act-1/chapter-2.md-2").string());
  EXPECT_EQ(restored["trashedFiles"][1]["trashPath"], (b.root / "notes/idea.md").string());
  EXPECT_EQ(b.read("manuscript/act-1/chapter-2.md"), "a new chapter two\n");
  EXPECT_EQ(b.read("manuscript/act-1/chapter-2.md-2"), "chapter two\n");
  EXPECT_EQ(b.read("notes/idea.md"), "idea\n");
  EXPECT_EQ(b.read("research/folder/a.md"), "a\n");
  // With all its files back the entry goes too, record included, which is why a second restore
  // with the same id finds nothing to read.
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(b.fails("restore_project_trash", {{"trashId", id}}), "No such file or directory (os error 2)");

  // an empty move still leaves an entry with its record; two moves, two entries
  const json::Value none = b.move({});
  EXPECT_EQ(json::parse(LibraryFixture::read(b.entry(none) / "trash.json")).value()["files"], json::Value::array());
  EXPECT_NE(b.move({})["trashId"], none["trashId"]);
}

TEST(ProjectTrash, RefusedPathsAndIdsTouchNothing) {
  Trash b;
  b.write("keep.md", "keep\n");
  const fs::path outside = b.home.root / "outside";
  LibraryFixture::write(outside / "secret.md", "secret\n");
  fs::create_directory_symlink(outside, b.root / "out");

  // The first file is a good one and the second the bad one, so a move that checked its paths one
  // at a time would already have taken keep.md.
  struct Case {
    std::vector<std::string> files;
    std::string error;
  };
  // Four ways to name a wrong place: climbing with "..", an absolute path, a path that looks
  // inside but runs through a link, and the project folder itself, which has its own message.
  const Case cases[] = {
      {{"keep.md", "../outside/secret.md"}, "Trash file path must stay inside the project."},
      {{"keep.md", outside.string() + "/secret.md"}, "Trash file path must stay inside the project."},
      {{"keep.md", "out/secret.md"}, "Trash file path must stay inside the project."},
      {{"keep.md", "."}, "Trash file path must name a file or folder inside the project."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(b.fails("move_to_project_trash", {{"files", files_arg(c.files)}}), c.error) << c.files[1];
    // checked before anything moved: the first file is still in place, no entry was made
    EXPECT_EQ(b.read("keep.md"), "keep\n");
    // fs::is_empty throws on a missing folder, so this also expects the trash folder itself to
    // exist after a refusal.
    EXPECT_TRUE(fs::is_empty(b.root / ".vozododer/trash"));
  }
  EXPECT_EQ(LibraryFixture::read(outside / "secret.md"), "secret\n");

  // the link itself can go to the trash: it moves as a link, its target stays
  const json::Value moved = b.move({"out"});
  // fs::is_symlink looks at the link and does not follow it; fs::exists would have answered for
  // the target.
  EXPECT_TRUE(fs::is_symlink(b.entry(moved) / "out"));
  EXPECT_EQ(LibraryFixture::read(outside / "secret.md"), "secret\n");

  // trash ids only in the form the back end makes them
  LibraryFixture::write(outside / "trash.json", R"({"files": [{"originalPath": "stolen.md"}]})");
  LibraryFixture::write(outside / "stolen.md", "x\n");
  // The last three are near misses of a good id: upper case letters, a good id with "/.." behind
  // it, and underscores for hyphens. The whole text has to match, not just its beginning.
  for (const std::string& id :
       std::vector<std::string>{"../..", "../../../outside", "x", "", "0B9A4C5E-1F2D-4A3B-9C8D-7E6F5A4B3C2D",
                                "0b9a4c5e-1f2d-4a3b-9c8d-7e6f5a4b3c2d/..", "0b9a4c5e_1f2d_4a3b_9c8d_7e6f5a4b3c2d"}) {
    EXPECT_EQ(b.fails("restore_project_trash", {{"trashId", id}}), "Not an in-project trash id: " + id);
  }
  EXPECT_TRUE(fs::exists(outside / "stolen.md"));
  EXPECT_FALSE(b.exists("stolen.md"));
}

TEST(ProjectTrash, RecordsLeadBackAfterInterruptions) {
  Trash b;
  // an entry whose move stopped part-way: the record lists both files, only one made it in
  const std::string id = "0b9a4c5e-1f2d-4a3b-9c8d-7e6f5a4b3c2d";
  const fs::path entry = b.root / ".vozododer/trash" / id;
  LibraryFixture::write(entry / "a.md", "a\n");
  b.write("b.md", "b stays\n");
  // The record has no trashPath, and its trashId differs from the folder name. The restore has to
  // find each file from originalPath and the id it was given.
  LibraryFixture::write(
      entry / "trash.json",
      R"({"deletedAt": "x", "files": [{"originalPath": "a.md"}, {"originalPath": "b.md"}], "trashId": "x"})");
  const json::Value restored = b.ok("restore_project_trash", {{"trashId", id}});
  // b.md is listed but not in the entry, so it is left out of the answer and the copy in the
  // project is not touched.
  ASSERT_EQ(restored["trashedFiles"].size(), 1u);
  EXPECT_EQ(b.read("a.md"), "a\n");
  EXPECT_EQ(b.read("b.md"), "b stays\n");
  EXPECT_FALSE(fs::exists(entry));

  // a record leading out of the project restores nothing at all
  LibraryFixture::write(entry / "c.md", "c\n");
  LibraryFixture::write(entry / "trash.json",
                        R"({"files": [{"originalPath": "c.md"}, {"originalPath": "../escaped.md"}]})");
  // c.md comes first in the list and is a good path, so its staying in the entry shows that the
  // whole list is checked before the first move.
  EXPECT_EQ(b.fails("restore_project_trash", {{"trashId", id}}), "Restore file path must stay inside the project.");
  EXPECT_TRUE(fs::exists(entry / "c.md"));
  EXPECT_FALSE(b.exists("c.md"));

  // elements without a text path are passed over, and the files they leave keep their entry
  LibraryFixture::write(entry / "trash.json", R"({"files": [{"originalPath": "c.md"}, {"originalPath": 3}, "x"]})");
  LibraryFixture::write(entry / "orphan.md", "orphan\n");
  // Of three elements one has a text path. orphan.md is in the entry but not in the record, so
  // deleting the entry after this restore would lose it.
  EXPECT_EQ(b.ok("restore_project_trash", {{"trashId", id}})["trashedFiles"].size(), 1u);
  EXPECT_EQ(b.read("c.md"), "c\n");
  EXPECT_EQ(LibraryFixture::read(entry / "orphan.md"), "orphan\n");

  // a record that is not JSON
  LibraryFixture::write(entry / "trash.json", "{");
  // The wording is left open; any text will do, since fails answers an empty string for a command
  // that succeeded.
  EXPECT_FALSE(b.fails("restore_project_trash", {{"trashId", id}}).empty());
}

TEST(ItemWastebasket, ActWithItsChaptersAndRenumbering) {
  Trash b;
  b.unit("manuscript/act-1.md", "act", 1000);
  b.unit("manuscript/act-1/chapter-1.md", "chapter", 1000);
  b.unit("manuscript/act-2.md", "act", 2000);
  b.unit("manuscript/act-2/chapter-1.md", "chapter", 1000);
  b.unit("manuscript/act-3.md", "act", 3000);
  b.unit("manuscript/act-3/chapter-1.md", "chapter", 1000);
  // Just the act's file is named, yet the folder of the same name beside it, act-2, has to go
  // along with its chapters.
  const json::Value r = b.ok("trash_manuscript_entry", {{"relativePath", "manuscript/act-2.md"}});
  const fs::path entry = r["trashedPath"].get<std::string>();
  EXPECT_EQ(entry.parent_path(), b.root / ".vozododer/wastebasket/items");
  // rfind with position 0 tests for a prefix; what follows depends on the clock and is not
  // compared.
  EXPECT_EQ(entry.filename().string().rfind("act-2.md-deleted-", 0), 0u);
  EXPECT_TRUE(fs::exists(entry / "act-2.md"));
  EXPECT_TRUE(fs::exists(entry / "act-2/chapter-1.md"));
  EXPECT_FALSE(b.exists("manuscript/act-2.md"));
  EXPECT_FALSE(b.exists("manuscript/act-2"));
  EXPECT_NE(r["normalization"], nullptr);
  // Each act is followed by its chapters, and act-3 keeps its file name: the gap left by act-2 is
  // not closed by renaming.
  EXPECT_EQ(r["normalization"]["manuscriptOrderPaths"],
            json::Value({"manuscript/act-1.md", "manuscript/act-1/chapter-1.md", "manuscript/act-3.md",
                         "manuscript/act-3/chapter-1.md"}));

  // The record lies in a .vozododer folder within the entry, beside the item.
  const std::string record = LibraryFixture::read(entry / ".vozododer/trashed.json");
  EXPECT_EQ(record.find('\n'), record.size() - 1);
  const json::Value rec = json::parse(record).value();
  EXPECT_EQ(json::to_compact(rec) + "\n", record);
  EXPECT_EQ(rec["app"], "vozododer");
  EXPECT_EQ(rec["itemName"], "act-2.md");
  // The type is that of the named item, so it stays "file" although a folder moved with it.
  EXPECT_EQ(rec["itemType"], "file");
  EXPECT_EQ(rec["kind"], "file_entry");
  EXPECT_EQ(rec["originalPath"], (b.root / "manuscript/act-2.md").string());
  EXPECT_EQ(rec["relativePath"], "manuscript/act-2.md");
  EXPECT_EQ(rec["trashedItemPath"], (entry / "act-2.md").string());
  EXPECT_EQ(rec["trashedAt"].get<std::string>().rfind("unix:", 0), 0u);
}

TEST(ItemWastebasket, ChaptersFoldersClashesAndRefusals) {
  Trash b;
  b.unit("manuscript/chapter-1.md", "chapter", 1000);
  // A folder named like a chapter does not belong to it. If it were taken along as an act's folder
  // is, keep.md would vanish from the manuscript.
  b.write("manuscript/chapter-1/keep.md", "not an act's folder\n");
  b.ok("trash_manuscript_entry", {{"relativePath", "manuscript/chapter-1.md"}});
  EXPECT_TRUE(b.exists("manuscript/chapter-1/keep.md"));

  b.write("drafts/a/x.md", "x\n");
  b.write("other/a/y.md", "y\n");
  const json::Value first = b.ok("trash_manuscript_entry", {{"relativePath", "drafts/a"}});
  // The closing slash must not leave the item without a name: it is "a", the same as the first.
  const json::Value second = b.ok("trash_manuscript_entry", {{"relativePath", "other/a/"}});
  const fs::path e1 = first["trashedPath"].get<std::string>();
  const fs::path e2 = second["trashedPath"].get<std::string>();
  // Two folders called "a" clash if both go in the same second, and the second name is then two
  // characters longer. If the clock ticks between the calls the lengths are equal and there is no
  // suffix to check.
  if (e1.filename().string().size() != e2.filename().string().size()) {
    EXPECT_EQ(e2.filename().string(), e1.filename().string() + "-2");
  }
  const json::Value rec = json::parse(LibraryFixture::read(e1 / ".vozododer/trashed.json")).value();
  EXPECT_EQ(rec["itemType"], "directory");
  EXPECT_EQ(rec["kind"], "directory_entry");
  // The folder brings no title of its own, so its name "a" is used with a capital.
  EXPECT_EQ(rec["title"], "A");

  const fs::path items = b.root / ".vozododer/wastebasket/items";
  // Counted before the refusals and compared at the end, so a refused call that left even an empty
  // entry behind would show.
  const auto count = std::distance(fs::directory_iterator(items), fs::directory_iterator());
  EXPECT_EQ(b.fails("trash_manuscript_entry", {{"relativePath", "manuscript/none.md"}}),
            "Item does not exist: " + (b.root / "manuscript/none.md").string());
  EXPECT_EQ(b.fails("trash_manuscript_entry", {{"relativePath", "../x.md"}}),
            "Item path must stay inside the project.");
  const fs::path outside = b.home.root / "outside";
  LibraryFixture::write(outside / "act-9.md", "x\n");
  // The text "linked/act-9.md" has no ".." in it; the path is found to lead outside once the link
  // is resolved.
  fs::create_directory_symlink(outside, b.root / "linked");
  EXPECT_EQ(b.fails("trash_manuscript_entry", {{"relativePath", "linked/act-9.md"}}),
            "Item path must stay inside the project.");
  EXPECT_TRUE(fs::exists(outside / "act-9.md"));
  EXPECT_EQ(std::distance(fs::directory_iterator(items), fs::directory_iterator()), count);
}

}  // namespace
}  // namespace voz::library::test
