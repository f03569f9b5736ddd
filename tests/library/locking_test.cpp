// Library commands that move, rewrite or erase a whole project wait for the project's other
// writers (runner processes started while the test holds the project's write lock).
#include <gtest/gtest.h>

#include "tests/library/fixture.hpp"
#include "tests/support/locked_run.hpp"

namespace voz::library::test {
namespace {

// Nests the fields under "request", the shape the trash and migrate commands take here;
// empty_wastebasket is sent a bare "{}" instead.
std::string request(const json::Value& fields) { return json::to_compact(json::Value{{"request", fields}}); }

TEST(LibraryLocking, TrashingWaitsAndMovesTheWritersLastChange) {
  LibraryFixture f;
  const fs::path book = f.book(f.library / "novel", "Novel");
  const auto r =
      testing::run_runner_while_locked(book, {"trash_library_project", request({{"projectPath", book.string()}})}, [&] {
        // This callback runs while the test holds the lock, so a book still at its old path shows
        // that the runner has not moved it yet.
        EXPECT_TRUE(fs::exists(book / "book.md")) << "moved while locked";
        // Written under the lock, so finding this text in the trashed folder later proves the move
        // came after the writer's change.
        LibraryFixture::write(book / "manuscript/last.md", "Saved just before.\n");
      });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fs::path moved = json::parse(r.out).value()["trashedPath"].get<std::string>();
  EXPECT_FALSE(fs::exists(book));
  EXPECT_EQ(LibraryFixture::read(moved / "manuscript/last.md"), "Saved just before.\n");
}

TEST(LibraryLocking, EmptyingTheWastebasketWaitsForAWriterInATrashedBook) {
  LibraryFixture f;
  const fs::path book = f.book(f.library / "old", "Old");
  const fs::path trashed =
      LibraryFixture::ok("trash_library_project", request({{"projectPath", book.string()}}))["trashedPath"]
          .get<std::string>();
  // The lock is taken on the trashed book itself, so emptying has to wait for a writer inside an
  // item it is about to erase.
  const auto r = testing::run_runner_while_locked(trashed, {"empty_wastebasket", "{}"}, [&] {
    EXPECT_TRUE(fs::exists(trashed / "book.md")) << "erased while locked";
  });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(json::parse(r.out).value()["removedCount"], 1);
  EXPECT_FALSE(fs::exists(trashed));
}

TEST(LibraryLocking, InPlaceMigrationWaitsAndListsTheWritersFile) {
  LibraryFixture f;
  const fs::path src = f.home.root / "drafts";
  LibraryFixture::write(src / "one.md", "# One\n");
  const auto r = testing::run_runner_while_locked(
      src, {"migrate_existing_folder", request({{"sourcePath", src.string()}, {"mode", "in-place"}})}, [&] {
        // The manifest is the visible sign of a migration, so it must not exist while the lock is
        // held.
        EXPECT_FALSE(fs::exists(src / "vozododer.project.json")) << "migrated while locked";
        LibraryFixture::write(src / "two.md", "# Two\n");
      });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // One document was there before the runner started and one was added under the lock. A folder
  // listing made before the wait would give 1.
  EXPECT_EQ(json::parse(r.out).value()["manifest"]["documents"].size(), 2u);
}

}  // namespace
}  // namespace voz::library::test
