// Chapter numbers count through the whole book, from what the manuscript index keeps of every
// file between calls; whatever another program does to the files behind it, the numbers (and
// the tree's rows) are those the files give.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <thread>

#include "project/manuscript/index.hpp"
#include "tests/project/manuscript/fixture.hpp"

namespace voz::mtest {
namespace {

constexpr std::int64_t kSettleNanos = 50'000'000;

std::int64_t now_ns() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The chapter file of a large book: a hundred to a folder.
std::string rel(int i) {
  char name[64];
  std::snprintf(name, sizeof name, "manuscript/part-%d/chapter-%04d.md", i / 100, i);
  return name;
}

// Writes `chapters` chapters with fixed-width order keys (so moving a chapter in place keeps its
// file's size), the one at `storm` headed "Storm"; answers a reader of that chapter's title.
std::function<std::string()> large_book(const Book& b, int chapters, int storm) {
  for (int i = 0; i < chapters; ++i) b.unit(rel(i), "chapter", 100000 + 10 * i, i == storm ? "# Storm\n" : "Words.\n");
  return [&b, storm] {
    auto r = testing::call("read_markdown_document",
                           json::Value{{"projectPath", b.path()}, {"relativePath", rel(storm)}}.dump());
    return r.ok ? r.value()["title"].get<std::string>() : r.payload;
  };
}

// Waits until every file and folder of the book has stayed unchanged for the settle time.
void wait_until_settled(const Book& b) {
  std::int64_t newest = 0;
  auto note = [&](const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return;
    newest = std::max({newest, static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec,
                       static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec});
  };
  note(b.root);
  for (const auto& e : fs::recursive_directory_iterator(b.root)) note(e.path());
  while (now_ns() <= newest + kSettleNanos) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Rewrites a chapter with another order key of the same width and puts its modification time
// back: only its change time tells.
void reorder_in_place(const Book& b, const std::string& rel, long long order) {
  const std::string file = b.path() + "/" + rel;
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  b.unit(rel, "chapter", order, "Words.\n");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Each test runs twice: in a process that keeps its books current from the kernel's change
// notices (as the application does), and in one that checks every file's stamp on each call.
// By stamps, the index trusts what it saw of a file only once the file has stayed unchanged for
// a while (shortened here); the tests wait until that time has passed since the last change, so
// that the index holds the book's files and only their stamps tell it of a change.
class ChapterNumbers : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    project::set_manuscript_index_settle_time(kSettleNanos);
    project::watch_manuscript_books(GetParam());
  }
  void TearDown() override {
    project::set_manuscript_index_settle_time(2'000'000'000);
    project::watch_manuscript_books(false);
  }

  static project::ManuscriptIndexWay expected_way() {
    return GetParam() ? project::ManuscriptIndexWay::Watching : project::ManuscriptIndexWay::Stamps;
  }

  // Waits until every file and folder of the book has settled, then looks at the book once so
  // that the index holds all of it; answers how many files the next look reads.
  static std::size_t settle(const Book& b) {
    wait_until_settled(b);
    EXPECT_TRUE(project::manuscript_index(b.root).ok());
    return files_read(b);
  }

  static std::size_t files_read(const Book& b) {
    auto view = project::manuscript_index(b.root);
    return view.ok() ? view.value()->files_read : 9999;
  }
};

TEST_P(ChapterNumbers, FollowEveryChangeBetweenCalls) {
  Book b;
  b.unit("manuscript/chapter-1.md", "chapter", 1000);
  b.unit("manuscript/chapter-2.md", "chapter", 2000);
  b.unit("manuscript/chapter-3.md", "chapter", 3000, "# Storm\n\nRain.\n");
  b.unit("manuscript/chapter-4.md", "chapter", 4000);
  // folders left alone until the last steps
  b.unit("manuscript/part-a/chapter-5.md", "chapter", 6000);
  b.write("manuscript/part-b/draft.txt", b.read("manuscript/part-a/chapter-5.md"));
  b.unit("manuscript/part-c/chapter-6.md", "chapter", 7000);
  auto title = [&] {
    auto r = testing::call("read_markdown_document",
                           json::Value{{"projectPath", b.path()}, {"relativePath", "manuscript/chapter-3.md"}}.dump());
    return r.ok ? r.value()["title"].get<std::string>() : r.payload;
  };
  auto tree_title = [&] {
    auto r = b.tree("Manuscript");
    if (!r.ok) return r.payload;
    for (const auto& row : r.value())
      if (row["relativePath"] == "manuscript/chapter-3.md") return row["title"].get<std::string>();
    return std::string("no row");
  };
  // a second name of chapter 2 outside the book, and a folder of chapters outside it
  fs::create_hard_link(b.root / "manuscript/chapter-2.md", b.home.root / "chapter-2-alias.md");
  b.unit("../part-d/chapter-0d.md", "chapter", 1300);
  EXPECT_EQ(title(), "3: Storm");
  ASSERT_EQ(settle(b), 0u) << "unchanged files are not read again";
  EXPECT_EQ(project::manuscript_index_way(b.root), expected_way());

  const std::string chapter2 = b.path() + "/manuscript/chapter-2.md";
  struct stat before {};
  ASSERT_EQ(::stat(chapter2.c_str(), &before), 0);
  struct Step {
    std::string what;
    std::function<void()> change;
    std::string expected;
  } steps[] = {
      // same size, and the old modification time put back: only the change time tells
      {"chapter 2 moved after chapter 3 in place",
       [&] {
         b.unit("manuscript/chapter-2.md", "chapter", 5000);
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, chapter2.c_str(), times, 0), 0);
       },
       "2: Storm"},
      {"a chapter added first", [&] { b.unit("manuscript/chapter-0.md", "chapter", 500); }, "3: Storm"},
      {"a chapter taken out of the manuscript",
       [&] { b.unit("manuscript/chapter-0.md", "chapter", 500, "Words here.\n", false); }, "2: Storm"},
      {"a chapter deleted", [&] { std::filesystem::remove(b.root / "manuscript/chapter-1.md"); }, "1: Storm"},
      {"the chapter taken back into the manuscript", [&] { b.unit("manuscript/chapter-0.md", "chapter", 500); },
       "2: Storm"},
      {"that chapter made undecodable",
       [&] { b.write("manuscript/chapter-0.md", b.read("manuscript/chapter-0.md") + "\xff"); }, "1: Storm"},
      // only the folder's own stamp tells of an entry added, renamed in or made below it
      {"a chapter added to a folder left alone", [&] { b.unit("manuscript/part-a/chapter-0a.md", "chapter", 1000); },
       "2: Storm"},
      {"a chapter renamed into a folder left alone",
       [&] {
         b.unit("manuscript/part-b/draft.txt", "chapter", 1100);
         std::filesystem::rename(b.root / "manuscript/part-b/draft.txt", b.root / "manuscript/part-b/chapter-0b.md");
       },
       "3: Storm"},
      {"a folder with a chapter made in a folder left alone",
       [&] { b.unit("manuscript/part-c/deeper/chapter-0c.md", "chapter", 1200); }, "4: Storm"},
      {"a chapter rewritten in place through its second name outside the book",
       [&] {
         std::string text = b.read("manuscript/chapter-2.md");
         text.replace(text.find("order: 5000"), 11, "order: 2000");
         std::ofstream(b.home.root / "chapter-2-alias.md", std::ios::binary | std::ios::in) << text;
       },
       "5: Storm"},
      {"a folder of chapters moved into the book",
       [&] { std::filesystem::rename(b.home.root / "part-d", b.root / "manuscript/part-d"); }, "6: Storm"},
      {"that folder renamed within the book",
       [&] { std::filesystem::rename(b.root / "manuscript/part-d", b.root / "manuscript/part-e"); }, "6: Storm"},
      // its files keep their stamps, but a link is no folder of the book
      {"a folder left alone moved out of the book and linked back in",
       [&] {
         std::filesystem::rename(b.root / "manuscript/part-a", b.home.root / "part-a");
         std::filesystem::create_directory_symlink(b.home.root / "part-a", b.root / "manuscript/part-a");
       },
       "5: Storm"},
  };
  for (auto& s : steps) {
    s.change();
    EXPECT_EQ(title(), s.expected) << s.what;
    EXPECT_EQ(tree_title(), s.expected) << s.what << " (tree)";
    settle(b);
  }
  // an unchanged file whose stamp holds is not read; one changed in place is
  EXPECT_EQ(files_read(b), 0u);
  const std::string chapter3 = b.path() + "/manuscript/chapter-3.md";
  struct stat three {};
  ASSERT_EQ(::stat(chapter3.c_str(), &three), 0);
  b.unit("manuscript/chapter-3.md", "chapter", 3000, "# Gale\n\nRain.\n");
  const struct timespec times[2] = {three.st_atim, three.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, chapter3.c_str(), times, 0), 0);
  EXPECT_EQ(files_read(b), 1u);
  EXPECT_EQ(tree_title(), "5: Gale");
}

// A book large enough that its files are checked on several threads: a change in place to a
// chapter on either side of the one read (same size, old modification time put back) still
// moves its number, whichever folder and thread the changed file falls to.
TEST_P(ChapterNumbers, LargeBooksSeeEveryChangeInPlaceOnEitherSide) {
  Book b;
  const auto title = large_book(b, 1200, 600);
  ASSERT_EQ(title(), "601: Storm");
  ASSERT_EQ(settle(b), 0u);
  auto reorder_in_place = [&](int i, long long order) { mtest::reorder_in_place(b, rel(i), order); };
  struct Step {
    std::string what;
    std::function<void()> change;
    std::string expected;
  } steps[] = {
      {"a chapter far after it moved before it", [&] { reorder_in_place(1150, 100005); }, "602: Storm"},
      {"a chapter after it in its own folder moved before it", [&] { reorder_in_place(650, 100001); }, "603: Storm"},
      {"a chapter before it moved after it", [&] { reorder_in_place(3, 199999); }, "602: Storm"},
      {"a chapter before it taken out of the manuscript",
       [&] { b.unit(rel(40), "chapter", 100400, "Words.\n", false); }, "601: Storm"},
  };
  for (auto& s : steps) {
    s.change();
    EXPECT_EQ(title(), s.expected) << s.what;
  }
  EXPECT_EQ(title(), "601: Storm");
  settle(b);

  // a save counts the same way: in-place changes on either side, then the chapter saved with a
  // later order
  reorder_in_place(1100, 100002);  // after it, moved before it
  reorder_in_place(1101, 100003);  // after it, moved before it
  reorder_in_place(5, 199998);     // before it, moved after it
  const std::string storm = "---\nid: manuscript." + rel(600) +
                            "\ntype: manuscript_unit\nunit_type: chapter\norder: 106005\n"
                            "include_in_manuscript: true\n---\n\n# Storm\n";
  auto saved = b.request("save_markdown_document", {{"relativePath", rel(600)}, {"markdown", storm}});
  ASSERT_TRUE(saved.ok) << saved.payload;
  EXPECT_EQ(saved.value()["document"]["title"], "602: Storm");
  EXPECT_EQ(title(), "602: Storm");

  // a manuscript file that is no chapter
  b.unit("manuscript/part-6.md", "act", 50, "# Middle\n");
  auto act = testing::call("read_markdown_document",
                           json::Value{{"projectPath", b.path()}, {"relativePath", "manuscript/part-6.md"}}.dump());
  ASSERT_TRUE(act.ok) << act.payload;
  EXPECT_EQ(act.value()["title"], "Middle");
  EXPECT_EQ(title(), "602: Storm");
}

// A save numbers the chapter from the text it has just written, not from what the book's files
// held before.
TEST_P(ChapterNumbers, ASavedChapterIsNumberedFromItsNewText) {
  Book b;
  for (int i = 1; i <= 4; ++i) b.unit("manuscript/chapter-" + std::to_string(i) + ".md", "chapter", i * 1000);
  auto save = [&](const std::string& rel, long long order, bool included, const std::string& heading) {
    std::string text = "---\nid: manuscript." + rel +
                       "\ntype: manuscript_unit\nunit_type: chapter\norder: " + std::to_string(order) + "\n" +
                       (included ? "include_in_manuscript: true\n" : "") + "---\n\n# " + heading + "\n\nRain.\n";
    auto r = b.request("save_markdown_document", {{"relativePath", rel}, {"markdown", text}});
    return r.ok ? r.value()["document"]["title"].get<std::string>() : r.payload;
  };
  auto read = [&](const std::string& rel) {
    auto r =
        testing::call("read_markdown_document", json::Value{{"projectPath", b.path()}, {"relativePath", rel}}.dump());
    return r.ok ? r.value()["title"].get<std::string>() : r.payload;
  };
  ASSERT_EQ(read("manuscript/chapter-3.md"), "Chapter 3");
  settle(b);
  struct Case {
    std::string what, rel;
    long long order;
    bool included;
    std::string expected;
  } cases[] = {
      {"a chapter saved with an order before the others", "manuscript/chapter-3.md", 500, true, "1: Storm"},
      {"saved again, after them", "manuscript/chapter-3.md", 9000, true, "4: Storm"},
      {"saved out of the manuscript", "manuscript/chapter-3.md", 9000, false, "Storm"},
      {"a new chapter between others", "manuscript/part/chapter-9.md", 2500, true, "3: Storm"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(save(c.rel, c.order, c.included, "Storm"), c.expected) << c.what;
    EXPECT_EQ(read(c.rel), c.expected) << c.what << " (read back)";
  }
}

// Folders of chapter notes are never looked into for chapters, whatever their case; folders
// whose names only contain "notes" are.
TEST_P(ChapterNumbers, NoteFoldersHoldNoChaptersOtherFoldersDo) {
  Book b;
  b.unit("manuscript/chapter-1.md", "chapter", 1000);
  b.unit("manuscript/chapter-1.notes/chapter-2.md", "chapter", 1500);
  b.unit("manuscript/Chapter-1.NOTES/chapter-3.md", "chapter", 1600);
  b.unit("manuscript/notes/chapter-4.md", "chapter", 1700);
  b.unit("manuscript/Notes/deep/chapter-5.md", "chapter", 1800);
  b.unit("manuscript/keynotes/chapter-6.md", "chapter", 2000);
  b.unit("manuscript/notes-old/chapter-7.md", "chapter", 3000);
  b.unit("manuscript/notes.d/chapter-8.md", "chapter", 4000, "# Last\n");
  auto r =
      testing::call("read_markdown_document",
                    json::Value{{"projectPath", b.path()}, {"relativePath", "manuscript/notes.d/chapter-8.md"}}.dump());
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.value()["title"], "4: Last");
}

// A book that needs more watches than one book may hold is looked at by stamps instead, and
// still follows every change.
TEST(ChapterNumbersBeyondWatches, FallBackToStamps) {
  project::watch_manuscript_books(true);
  project::set_manuscript_index_watch_limit(4);
  Book b;
  for (int i = 1; i <= 6; ++i)
    b.unit("manuscript/part-" + std::to_string(i) + "/chapter.md", "chapter", i * 1000,
           i == 4 ? "# Storm\n" : "Words.\n");
  auto title = [&] {
    auto r =
        testing::call("read_markdown_document",
                      json::Value{{"projectPath", b.path()}, {"relativePath", "manuscript/part-4/chapter.md"}}.dump());
    return r.ok ? r.value()["title"].get<std::string>() : r.payload;
  };
  EXPECT_EQ(title(), "4: Storm");
  EXPECT_EQ(project::manuscript_index_way(b.root), project::ManuscriptIndexWay::Stamps);
  b.unit("manuscript/part-5/chapter.md", "chapter", 500);
  EXPECT_EQ(title(), "5: Storm");
  b.unit("manuscript/part-0/chapter.md", "chapter", 100);
  EXPECT_EQ(title(), "6: Storm");
  project::set_manuscript_index_watch_limit(100'000);
  project::watch_manuscript_books(false);
}

// The first call on a book in a watching process answers from the book's files alone; the
// book's watches are set beside the calls that follow. Whatever changes at once after that
// first call (in place with the old modification time put back, a new folder, a deletion), the
// book is seen as it is once it is watched, and from then on by notices.
TEST(ChapterNumbersWhileWatchesAreSet, SeeWhatChangedMeanwhile) {
  project::set_manuscript_index_settle_time(kSettleNanos);
  project::watch_manuscript_books(true);
  Book b;
  const auto title = large_book(b, 800, 400);
  // settled files: only their stamps or notices can tell of a change
  wait_until_settled(b);
  ASSERT_EQ(title(), "401: Storm");
  reorder_in_place(b, rel(750), 100005);  // after it, moved before it
  reorder_in_place(b, rel(20), 199999);   // before it, moved after it
  b.unit("manuscript/part-9/chapter-x.md", "chapter", 100001);
  fs::remove(b.root / rel(10));
  reorder_in_place(b, rel(760), 100003);  // after it, moved before it
  EXPECT_EQ(project::manuscript_index_way(b.root), project::ManuscriptIndexWay::Watching);
  EXPECT_EQ(title(), "402: Storm");
  reorder_in_place(b, rel(5), 199998);
  EXPECT_EQ(title(), "401: Storm");
  project::watch_manuscript_books(false);
  project::set_manuscript_index_settle_time(2'000'000'000);
}

INSTANTIATE_TEST_SUITE_P(WatchedOrByStamps, ChapterNumbers, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Watched" : "ByStamps"; });

}  // namespace
}  // namespace voz::mtest
