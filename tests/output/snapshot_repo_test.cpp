// The snapshot repository set-up: the managed ignore block, the exclusion filter, opening or
// creating the repository, its managed flag and the fallback identity (checked with git).
#include <gtest/gtest.h>

#include <git2.h>

#include <fstream>

#include "core/files.hpp"
#include "output/snapshot_repo.hpp"
#include "tests/support/call.hpp"
#include "tests/support/git.hpp"

namespace voz::output {
namespace {

namespace fs = std::filesystem;

// Checks the snapshot repository set-up on real folders in a temporary home. The ignore block
// cases write a .gitignore, refresh it and compare the whole file, and the exclusion cases pass
// plain path strings. The repository cases open or create a repository through the code under
// test, then ask the git command what was stored. This helper creates missing parent folders and
// writes in binary mode, so the bytes on disk are exactly those given.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
// A failed read gives a marker text that no case expects, so a missing file shows up as a failed
// comparison.
std::string read(const fs::path& p) {
  auto r = core::read_file(p);
  return r ? *r : "<missing>";
}

std::string git(const fs::path& dir, const std::string& args) { return testing::git_output(dir, args); }

// The block is replaced only where a start marker has an end marker after it; otherwise a new one
// is appended after a blank line. A lone start marker is therefore kept as a user line, and "mine"
// below it survives. Runs of blank lines around a replaced block shrink to one on each side, and
// bytes that are not UTF-8 pass through unchanged.
TEST(SnapshotIgnoreBlock, RefreshKeepsTheUsersLines) {
  testing::TempHome home;
  const std::string block = std::string(output::kSnapshotIgnoreBlock);
  const std::string old_block = "# Vozododer snapshot ignores\nold-line\n# End Vozododer snapshot ignores\n";
  const struct {
    const char* name;
    std::optional<std::string> before;
    std::string after;
  } cases[] = {
      {"no file", std::nullopt, block},
      {"blank file", "\n  \n", block},
      {"one user line", "*.tmp\n", "*.tmp\n\n" + block},
      {"old block between user lines", "a\nb\n\n\n" + old_block + "\n\nc\n", "a\nb\n\n" + block + "\nc\n"},
      {"old block first", old_block + "c\n", block + "\nc\n"},
      {"lone start marker", "# Vozododer snapshot ignores\nmine\n", "# Vozododer snapshot ignores\nmine\n\n" + block},
      {"stray end marker before the block", "# End Vozododer snapshot ignores\nmine\n\n" + old_block,
       "# End Vozododer snapshot ignores\nmine\n\n" + block},
      {"not UTF-8", "caf\xe9/\n", "caf\xe9/\n\n" + block},
  };
  for (const auto& c : cases) {
    // Each case gets its own folder, named after it, so no .gitignore carries over from the case
    // before.
    const fs::path book = home.root / c.name;
    fs::create_directories(book);
    if (c.before) write(book / ".gitignore", *c.before);
    ASSERT_TRUE(ensure_book_snapshot_gitignore(book).ok()) << c.name;
    EXPECT_EQ(read(book / ".gitignore"), c.after) << c.name;
    // a second refresh changes nothing
    ASSERT_TRUE(ensure_book_snapshot_gitignore(book).ok()) << c.name;
    EXPECT_EQ(read(book / ".gitignore"), c.after) << c.name << " (again)";
  }
  // seventeen patterns (the project write lock file among them) between the two markers
  EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 19);
}

TEST(SnapshotIgnoreBlock, NeverWritesOutsideTheBook) {
  testing::TempHome home;
  const fs::path book = home.root / "book";
  // The target exists with known text, so a write that went through the link would change it and
  // be noticed.
  write(home.root / "outside/.gitignore", "theirs\n");
  fs::create_directories(book);
  fs::create_symlink(home.root / "outside/.gitignore", book / ".gitignore");
  EXPECT_EQ(ensure_book_snapshot_gitignore(book).error(), "Ignore file path must stay inside the project.");
  EXPECT_EQ(read(home.root / "outside/.gitignore"), "theirs\n");
}

// Folder names match as whole parts: logs and what lies under it are excluded, logs-old.txt is
// not. Database files, with their -wal and -shm companions, are excluded at any depth, but only
// below .vozododer, so notes/data.sqlite stays. The .vozododer folder itself is not excluded, as
// settings.json inside it is kept.
TEST(SnapshotExclusion, Paths) {
  const struct {
    const char* path;
    bool excluded;
  } cases[] = {
      {".vozododer/logs", true},
      {".vozododer/logs/app.jsonl", true},
      {".vozododer/build/book-preview/main.typ", true},
      {".vozododer/snapshots/1-x/snapshot.json", true},
      {".vozododer/wastebasket/items/a.md", true},
      {".vozododer/research.sqlite", true},
      {".vozododer/a/b/index.sqlite-wal", true},
      {".vozododer/index.sqlite-shm", true},
      {".vozododer/settings.json", false},
      {".vozododer/logs-old.txt", false},
      {"notes/data.sqlite", false},
      {".vozododer", false},
      {"manuscript/act-1.md", false},
  };
  for (const auto& c : cases) EXPECT_EQ(book_snapshot_path_is_excluded(c.path), c.excluded) << c.path;
}

TEST(SnapshotRepository, CreatedMarkedAndGivenAnIdentity) {
  testing::TempHome home;
  const fs::path book = home.root / "book";
  fs::create_directories(book);
  // Opening alone creates nothing. A folder without a repository gives success with an empty
  // value, which callers must tell apart from an error.
  auto none = open_book_snapshot_repo(book);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  auto repo = open_or_init_book_snapshot_repo(book);
  ASSERT_TRUE(repo.ok()) << repo.error();
  EXPECT_TRUE(book_snapshot_repo_is_managed(repo->get()));
  ASSERT_TRUE(ensure_book_snapshot_git_identity(repo->get()).ok());
  // Releases the repository handle before the git command reads the same folder.
  repo->reset();
  EXPECT_EQ(git(book, "rev-parse --is-inside-work-tree"), "true\n");
  EXPECT_EQ(git(book, "config --local --get vozododer.snapshots.managed"), "true\n");
  EXPECT_EQ(git(book, "config --local --get user.name"), "Vozododer\n");
  EXPECT_EQ(git(book, "config --local --get user.email"), std::string(kSnapshotFallbackEmail) + "\n");
  // With --verify and -q, git prints nothing when HEAD does not resolve, as in a repository
  // without commits.
  EXPECT_EQ(git(book, "rev-parse --verify -q HEAD"), "");  // no commit is made
}

TEST(SnapshotRepository, AnExistingRepositoryStaysTheUsers) {
  testing::TempHome home;
  const fs::path book = home.root / "book";
  fs::create_directories(book);
  git(book, "init -q");
  // Only the name is set. The fallback fills in each missing value by itself, so the email is
  // added while Ann Author stays.
  git(book, "config user.name 'Ann Author'");
  auto repo = open_or_init_book_snapshot_repo(book);
  ASSERT_TRUE(repo.ok()) << repo.error();
  EXPECT_FALSE(book_snapshot_repo_is_managed(repo->get()));
  ASSERT_TRUE(ensure_book_snapshot_git_identity(repo->get()).ok());
  repo->reset();
  EXPECT_EQ(git(book, "config --local --get user.name"), "Ann Author\n");
  EXPECT_EQ(git(book, "config --local --get user.email"), std::string(kSnapshotFallbackEmail) + "\n");
  // Opening a repository that was already there must not write the managed flag, and an unset key
  // prints nothing.
  EXPECT_EQ(git(book, "config --local --get vozododer.snapshots.managed"), "");

  // a .git file that points nowhere
  const fs::path broken = home.root / "broken";
  write(broken / ".git", "gitdir: /no/such/repository\n");
  auto opened = open_or_init_book_snapshot_repo(broken);
  ASSERT_FALSE(opened.ok());
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the message free.
  EXPECT_EQ(opened.error().rfind(kSnapshotRepoRefusedText, 0), 0u) << opened.error();
  // a .git folder that is no repository
  const fs::path empty = home.root / "empty";
  // An empty .git folder must lead to an error, not to a new repository being set up inside it.
  // The message differs from that for the broken .git file and carries the error class as detail.
  fs::create_directories(empty / ".git");
  opened = open_or_init_book_snapshot_repo(empty);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().rfind("Could not open this book's snapshot history: ", 0), 0u) << opened.error();
  EXPECT_NE(opened.error().find("; class="), std::string::npos) << opened.error();
}

}  // namespace
}  // namespace voz::output
