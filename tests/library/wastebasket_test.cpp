// The library wastebasket: whole books and series moved aside with a record, listed newest
// first, erased when emptied; links never followed.
#include <gtest/gtest.h>

#include <set>

#include "tests/library/fixture.hpp"

namespace voz::library::test {
namespace {

const std::string kNoArgs = "{}";

std::string trash_args(const fs::path& p) { return R"({"request": {"projectPath": )" + LibraryFixture::q(p) + "}}"; }

struct Wastebasket : LibraryFixture {
  fs::path basket = library / ".vozododer" / "wastebasket";
};

TEST(LibraryWastebasket, TrashListAndEmpty) {
  Wastebasket f;
  const fs::path first = f.book(f.library / "notes", "First Notes");
  // a book from a folder outside the default library lands in the default library's wastebasket
  const fs::path elsewhere = f.book(f.home.root / "elsewhere" / "notes", "Second Notes");
  const fs::path series = f.series(f.library / "saga", "The Saga");
  LibraryFixture::write(series / "books" / "one" / "book.md", "---\ntitle: One\n---\n");

  const json::Value a = LibraryFixture::ok("trash_library_project", trash_args(first));
  const json::Value b = LibraryFixture::ok("trash_library_project", trash_args(elsewhere));
  const std::string a_path = a["trashedPath"].get<std::string>();
  const std::string b_path = b["trashedPath"].get<std::string>();
  EXPECT_EQ(fs::path(a_path).parent_path(), f.basket);
  EXPECT_EQ(fs::path(b_path).parent_path(), f.basket);
  const std::string a_name = fs::path(a_path).filename().string();
  ASSERT_EQ(a_name.rfind("notes-deleted-", 0), 0u) << a_name;
  // two folders of one name trashed in the same second: the second takes "-2"
  if (fs::path(b_path).filename().string().size() != a_name.size()) {
    EXPECT_EQ(fs::path(b_path).filename().string(), a_name + "-2");
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(elsewhere));
  EXPECT_EQ(LibraryFixture::read(fs::path(a_path) / "book.md"), "---\ntitle: First Notes\n---\n\n# First Notes\n");

  // the record: one line of compact JSON, keys in order
  const std::string record = LibraryFixture::read(fs::path(b_path) / ".vozododer/trashed.json");
  const std::string seconds = a_name.substr(std::string("notes-deleted-").size(), 10);
  EXPECT_EQ(record.back(), '\n');
  EXPECT_EQ(record.find('\n'), record.size() - 1);
  EXPECT_EQ(record.rfind(R"({"app":"vozododer","kind":"book","originalPath":)" + LibraryFixture::q(elsewhere) +
                             R"(,"title":"Second Notes","trashedAt":"unix:)",
                         0),
            0u)
      << record;

  LibraryFixture::ok("trash_library_project", trash_args(series));
  // an entry without a record, one whose title is not text, and a stray file
  fs::create_directories(f.basket / "loose-folder");
  LibraryFixture::write(f.basket / "odd/.vozododer/trashed.json",
                        R"({"title": 7, "kind": "book", "trashedAt": "unix:1", "originalPath": "/x"})"
                        "\n");
  LibraryFixture::write(f.basket / "stray.txt", "x");

  const json::Value list = LibraryFixture::ok("list_trashed_projects", kNoArgs);
  ASSERT_EQ(list.size(), 5u) << list.dump();
  std::vector<std::string> kinds;
  for (const auto& e : list) kinds.push_back(e["kind"].get<std::string>() + ":" + e["title"].get<std::string>());
  // newest first (the three trashed now share or follow one second), "unix:1" after them,
  // the entry without a time last
  EXPECT_EQ(kinds[3], "book:odd");
  EXPECT_EQ(kinds[4], "project:loose-folder");
  EXPECT_EQ(list[4]["originalPath"], "");
  EXPECT_EQ(list[4]["trashedAt"], "");
  std::set<std::string> first_three(kinds.begin(), kinds.begin() + 3);
  EXPECT_EQ(first_three, (std::set<std::string>{"book:First Notes", "book:Second Notes", "series:The Saga"}));
  for (const auto& e : list) EXPECT_EQ(e.size(), 5u);

  // the library no longer lists what went to the wastebasket
  EXPECT_EQ(LibraryFixture::ok("list_library_projects", kNoArgs).size(), 0u);

  const json::Value emptied = LibraryFixture::ok("empty_wastebasket", kNoArgs);
  EXPECT_EQ(emptied["removedCount"], 6);
  EXPECT_TRUE(fs::is_empty(f.basket));
  EXPECT_EQ(LibraryFixture::ok("list_trashed_projects", kNoArgs).size(), 0u);
  (void)seconds;
}

TEST(LibraryWastebasket, RefusalsAndNoWastebasketYet) {
  Wastebasket f;
  // never created: an empty list and nothing to remove
  EXPECT_EQ(LibraryFixture::ok("list_trashed_projects", kNoArgs), json::Value::array());
  EXPECT_EQ(LibraryFixture::ok("empty_wastebasket", kNoArgs)["removedCount"], 0);

  const fs::path plain = f.library / "plain";
  LibraryFixture::write(plain / "notes.md", "x");
  EXPECT_EQ(LibraryFixture::fails("trash_library_project", trash_args(plain)),
            "Not a Vozododer book or series project: " + plain.string());
  EXPECT_TRUE(fs::exists(plain / "notes.md"));
  EXPECT_FALSE(fs::exists(plain / ".vozododer"));
  EXPECT_EQ(LibraryFixture::fails("trash_library_project", trash_args(f.library / "missing")),
            "Project path is not a directory: " + (f.library / "missing").string());
}

TEST(LibraryWastebasket, LinksAreNeverFollowed) {
  Wastebasket f;
  // the wastebasket itself a link to a folder elsewhere: nothing is moved there, listed or erased
  const fs::path outside = f.home.root / "precious";
  LibraryFixture::write(outside / "keep/book.md", "---\ntitle: Keep\n---\n");
  fs::create_directories(f.basket.parent_path());
  fs::create_directory_symlink(outside, f.basket);
  const fs::path book = f.book(f.library / "sea", "Sea");
  EXPECT_EQ(LibraryFixture::fails("trash_library_project", trash_args(book)),
            "The wastebasket folder is a symbolic link; Vozododer does not follow it.");
  EXPECT_TRUE(fs::exists(book / "book.md"));
  EXPECT_FALSE(fs::exists(book / ".vozododer/trashed.json"));
  EXPECT_EQ(LibraryFixture::ok("list_trashed_projects", kNoArgs), json::Value::array());
  EXPECT_EQ(LibraryFixture::ok("empty_wastebasket", kNoArgs)["removedCount"], 0);
  EXPECT_TRUE(fs::exists(outside / "keep/book.md"));

  // inside a real wastebasket, a link (at the top or deep in an entry) goes, its target stays
  fs::remove(f.basket);
  LibraryFixture::ok("trash_library_project", trash_args(book));
  const fs::path entry = *fs::directory_iterator(f.basket);
  fs::create_directory_symlink(outside, entry / "linked-folder");
  fs::create_directory_symlink(outside, f.basket / "top-link");
  EXPECT_EQ(LibraryFixture::ok("list_trashed_projects", kNoArgs).size(), 1u);
  EXPECT_EQ(LibraryFixture::ok("empty_wastebasket", kNoArgs)["removedCount"], 2);
  EXPECT_TRUE(fs::is_empty(f.basket));
  EXPECT_TRUE(fs::exists(outside / "keep/book.md"));
}

}  // namespace
}  // namespace voz::library::test
