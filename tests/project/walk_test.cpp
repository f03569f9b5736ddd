// The folder walk shared by the project listings, and the parallel helper it runs on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <vector>

#include "project/book_files.hpp"
#include "core/parallel.hpp"
#include "tests/project/fixture.hpp"

namespace voz::project {
namespace {

using test::ProjectFixture;
namespace fs = std::filesystem;

// Checks which entries walk_files reports, in what order and with which error, and that
// parallel_for runs each item once. The walk tests build a folder tree with the fixture, collect
// entries in the callback and compare the whole list, so a change of order fails as surely as a
// lost entry. Seen is the owned copy of an entry that walk_all gathers, with equality over its
// three fields so that whole vectors can be compared. The parallel tests count runs in atomics,
// because items may run on different threads.
struct Seen {
  std::string relative;
  WalkEntryKind kind;
  int depth;
  bool operator==(const Seen&) const = default;
};

// Without a status pointer a failed walk fails the test here; with one, the caller receives the
// status and judges it. Either way the entries seen before the failure are returned.
std::vector<Seen> walk_all(const fs::path& root, int max_depth, Status* status = nullptr) {
  std::vector<Seen> seen;
  Status s = walk_files(root, max_depth, skip_walk_entry_name, [&](const WalkEntry& e) -> Status {
    EXPECT_EQ(e.path, (root / std::string(e.relative)).native());
    EXPECT_EQ(e.name, fs::path(std::string(e.relative)).filename().native());
    seen.push_back({std::string(e.relative), e.kind, e.depth});
    return ok_status();
  });
  if (status)
    *status = s;
  else
    EXPECT_TRUE(s.ok()) << s.error();
  return seen;
}

TEST(Walk, FolderEntriesInByteOrderThenSubfoldersWithSkipsLinksAndDepth) {
  ProjectFixture f;
  f.write("b.md", "b");
  f.write("a/x.md", "x");
  f.write("a/deep/y.md", "y");
  f.write("a/deep/deeper/z.md", "z");
  f.write("C/w.md", "w");
  f.write(".hidden/h.md", "h");
  f.write("node_modules/n.md", "n");
  f.write("a/node_modules/n.md", "n");
  f.write(".\xff", "a hidden-looking name that is not UTF-8 is kept");
  // Both links point at things that exist, yet they are reported as Other, and the folder link is
  // not entered: no link/x.md appears in any expected list.
  fs::create_directory_symlink(f.root / "a", f.root / "link");
  fs::create_symlink(f.root / "b.md", f.root / "flink.md");

  using K = WalkEntryKind;
  // Byte order puts '.' (0x2E) before 'C' (0x43) and 'C' before 'a' (0x61). Folders and files are
  // sorted together, not in separate groups.
  const std::vector<Seen> root_level = {{".\xff", K::File, 1}, {"C", K::Folder, 1},       {"a", K::Folder, 1},
                                        {"b.md", K::File, 1},  {"flink.md", K::Other, 1}, {"link", K::Other, 1}};
  std::vector<Seen> two_levels = root_level;
  // Each folder's entries come as one block, in the order their folders were listed: first those
  // of C, then those of a.
  for (const Seen& s : std::vector<Seen>{{"C/w.md", K::File, 2}, {"a/deep", K::Folder, 2}, {"a/x.md", K::File, 2}})
    two_levels.push_back(s);
  std::vector<Seen> all = two_levels;
  // C (upper case) sorts before a, so its contents come first; a's subfolder follows a's files
  for (const Seen& s : std::vector<Seen>{
           {"a/deep/deeper", K::Folder, 3}, {"a/deep/y.md", K::File, 3}, {"a/deep/deeper/z.md", K::File, 4}})
    all.push_back(s);

  EXPECT_EQ(walk_all(f.root, 1), root_level);
  EXPECT_EQ(walk_all(f.root, 2), two_levels);
  EXPECT_EQ(walk_all(f.root, -1), all);
  EXPECT_EQ(walk_all(f.root, 0), root_level);  // the root's own entries are always listed
}

TEST(Walk, ManyFoldersListedInParallelKeepTheSequentialOrder) {
  ProjectFixture f;
  for (int a = 0; a < 6; ++a)
    for (int c = 0; c < 12; ++c) {
      const std::string dir = "act-" + std::to_string(a) + "/ch-" + std::to_string(c);
      f.write(dir + ".md", "c");
      f.write(dir + "/note.md", "n");
      f.write(dir + "/sub/deep.md", "d");
    }
  // the same walk one folder at a time, with the standard library
  std::vector<std::string> expected;
  std::function<void(const fs::path&, const std::string&)> walk_one = [&](const fs::path& dir, const std::string& rel) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().native());
    std::sort(names.begin(), names.end());
    // All names of a folder are recorded before any subfolder is entered. Joining the two loops
    // would put act-0's contents ahead of act-1 and break the expected order.
    for (const auto& n : names) expected.push_back(rel.empty() ? n : rel + "/" + n);
    for (const auto& n : names)
      if (fs::is_directory(fs::symlink_status(dir / n))) walk_one(dir / n, rel.empty() ? n : rel + "/" + n);
  };
  walk_one(f.root, "");

  std::vector<std::string> seen;
  for (const auto& s : walk_all(f.root, -1)) seen.push_back(s.relative);
  // There are 6 act folders, and each of the 72 chapters adds 5 entries: its .md file, its folder,
  // note.md, sub and sub/deep.md. That makes 366.
  EXPECT_EQ(seen.size(), 6u + 6 * 12 * 5);
  EXPECT_EQ(seen, expected);
}

TEST(Walk, FailuresEndTheWalkInVisitingOrder) {
  ProjectFixture f;
  Status s = ok_status();
  EXPECT_TRUE(walk_all(f.root / "missing", -1, &s).empty());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(),
            "IO error for operation on " + (f.root / "missing").string() + ": No such file or directory (os error 2)");

  // Starting at 100 keeps all names three digits long, so byte order matches number order and d101
  // is the second folder.
  for (int i = 0; i < 30; ++i) f.write("d" + std::to_string(100 + i) + "/f.md", "x");
  std::vector<std::string> visited;
  s = walk_files(f.root, -1, skip_walk_entry_name, [&](const WalkEntry& e) -> Status {
    // Recorded before the error is returned, so the entry that stops the walk is the last one in
    // the list.
    visited.emplace_back(e.relative);
    if (e.relative == "d101/f.md") return err("stop at d101");
    return ok_status();
  });
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "stop at d101");
  ASSERT_EQ(visited.size(), 30u + 2);  // every root entry, then d100's file and d101's file
  EXPECT_EQ(visited.back(), "d101/f.md");
}

TEST(Walk, SkipRuleForReferenceWalksKeepsTheMetadataFolder) {
  ProjectFixture f;
  f.write(".vozododer/a.png", "a");
  f.write(".git/b.png", "b");
  f.write(".cache/c.png", "c");
  f.write("img/d.png", "d");
  std::vector<std::string> files;
  ASSERT_TRUE(walk_files(f.root, -1, skip_path_reference_walk_entry_name, [&](const WalkEntry& e) -> Status {
                // Folders reach the callback as well, so they are filtered out here.
                if (e.kind == WalkEntryKind::File) files.emplace_back(e.relative);
                return ok_status();
              }).ok());
  EXPECT_EQ(files, (std::vector<std::string>{".vozododer/a.png", "img/d.png"}));
}

TEST(Parallel, EveryItemRunsOnceAlsoWhenNestedAndErrorsComeBack) {
  // The sizes cover an empty range, a single item, and both sides of the 16 passed below. A grain
  // of 7 divides none of the sizes above zero, so the last group is a short one.
  for (const std::size_t n : {0u, 1u, 15u, 16u, 1000u}) {
    for (const std::size_t grain : {1u, 7u}) {
      std::vector<std::atomic<int>> runs(n);
      core::parallel_for(
          n, [&](std::size_t i) { runs[i].fetch_add(1); }, 16, grain);
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(runs[i].load(), 1) << n << " " << grain << " " << i;
    }
  }

  // items that wait on inner loops of their own finish even when every helper is taken
  std::atomic<int> inner{0};
  // Each of the 64 outer items waits for an inner loop of 64, giving 4096 runs. If waiting items
  // merely held their threads, this could hang rather than fail.
  core::parallel_for(
      64,
      [&](std::size_t) {
        core::parallel_for(
            64, [&](std::size_t) { inner.fetch_add(1); }, 1);
      },
      1);
  EXPECT_EQ(inner.load(), 64 * 64);

  std::atomic<int> done{0};
  EXPECT_THROW(core::parallel_for(
                   200,
                   [&](std::size_t i) {
                     // Thrown before the counter is raised, so item 37 is the one missing from the
                     // 200.
                     if (i == 37) throw std::runtime_error("item 37");
                     done.fetch_add(1);
                   },
                   1),
               std::runtime_error);
  EXPECT_EQ(done.load(), 199);  // the other items still ran
}

}  // namespace
}  // namespace voz::project
