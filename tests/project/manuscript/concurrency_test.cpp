// Twenty runner processes save, reorder and create in one book at the same time. The project
// lock makes each writing command whole: afterwards every file is there once, with the text
// its last save gave it, and story.yml lists no path twice.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "project/frontmatter.hpp"
#include "tests/project/manuscript/fixture.hpp"
#include "tests/support/runner.hpp"

namespace voz::mtest {
namespace {

// Runs one thread per worker; each drives its own chapter through save, move and save again, one
// runner process per command, and adds a new chapter in its second round. That makes 7 commands a
// worker and 140 in all. Each thread keeps to its own slots of path, last_text and steps, so these
// need no lock, and the checks read them only after the join.
constexpr int kWorkers = 20;
constexpr int kRounds = 2;

// A worker's id stays the same through its saves and only the words change, so the body tells
// which save a file holds.
std::string chapter_text(int worker, const std::string& words) {
  return "---\nid: manuscript.w" + std::to_string(worker) +
         "\ntype: manuscript_unit\nunit_type: chapter\ninclude_in_manuscript: true\n---\n\n" + words + "\n";
}

std::string worker_chapter(int worker) { return "chapter-w" + std::to_string(worker) + ".md"; }

struct Step {
  std::string command;
  testing::RunnerResult result;
};

TEST(Concurrency, TwentyRunnersKeepEveryEditAndOneOrder) {
  Book b;
  b.write("story.yml", "schema_version: 1\ntitle: Kept\nmanuscript_order: []\n");
  // Acts and anchors alternate in order: act 1 at 100000, its anchor at 150000, act 2 at 200000.
  // No worker moves or saves an anchor, so its path stays a valid move target throughout.
  for (int a = 1; a <= 3; ++a) {
    b.unit("manuscript/act-" + std::to_string(a) + ".md", "act", a * 100000, "# Act\n", false);
    b.unit("manuscript/act-" + std::to_string(a) + "/anchor-" + std::to_string(a) + ".md", "chapter",
           a * 100000 + 50000);
  }
  for (int w = 0; w < kWorkers; ++w)
    b.write("manuscript/act-" + std::to_string(w % 3 + 1) + "/" + worker_chapter(w), chapter_text(w, "start"));

  std::vector<std::string> last_text(kWorkers), path(kWorkers);
  std::vector<std::vector<Step>> steps(kWorkers);
  auto run = [&](int w, const std::string& command, json::Value request) {
    request["projectPath"] = b.path();
    auto r = testing::run_runner({command, json::Value{{"request", std::move(request)}}.dump()});
    steps[w].push_back({command, r});
    return r;
  };
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    path[w] = "manuscript/act-" + std::to_string(w % 3 + 1) + "/" + worker_chapter(w);
    workers.emplace_back([&, w] {
      for (int round = 0; round < kRounds; ++round) {
        const std::string words = "worker " + std::to_string(w) + " round " + std::to_string(round);
        if (run(w, "save_markdown_document", {{"relativePath", path[w]}, {"markdown", chapter_text(w, words)}})
                .exit_code == 0)
          last_text[w] = chapter_text(w, words);
        // The next act's folder each round: worker 0 starts in act-1, goes to act-2, then to
        // act-3.
        const int act = (w + round + 1) % 3 + 1;
        const std::string anchor = "manuscript/act-" + std::to_string(act) + "/anchor-" + std::to_string(act) + ".md";
        auto moved =
            run(w, "reorder_manuscript_unit",
                {{"sourcePath", path[w]}, {"targetPath", anchor}, {"position", round % 2 ? "after" : "before"}});
        // Later commands must name the file where the move put it; a failed move keeps the old
        // path.
        if (moved.exit_code == 0) path[w] = json::parse(moved.out).value()["newPath"].get<std::string>();
        // Once per worker, which the file count below relies on.
        if (round == 1) run(w, "create_manuscript_unit", {{"unitType", "chapter"}, {"afterPath", path[w]}});
        const std::string final_words = words + " final";
        if (run(w, "save_markdown_document", {{"relativePath", path[w]}, {"markdown", chapter_text(w, final_words)}})
                .exit_code == 0)
          last_text[w] = chapter_text(w, final_words);
      }
    });
  }
  for (auto& t : workers) t.join();

  // every command went through
  for (int w = 0; w < kWorkers; ++w)
    for (const auto& s : steps[w])
      EXPECT_EQ(s.result.exit_code, 0) << "worker " << w << " " << s.command << ": " << s.result.err;

  // every worker's chapter exists once, where its last move put it, with its last saved text
  std::map<std::string, std::vector<std::string>> found;  // file name -> paths
  std::size_t units = 0;
  for (const auto& e : fs::recursive_directory_iterator(b.root / "manuscript")) {
    if (!e.is_regular_file()) continue;
    const std::string rel = e.path().lexically_relative(b.root).string();
    found[e.path().filename().string()].push_back(rel);
    const std::string text = b.read(rel);
    EXPECT_EQ(text.rfind("---\nid: ", 0), 0u) << rel << ":\n" << text;
    ++units;
  }
  for (int w = 0; w < kWorkers; ++w) {
    // Indexing a name that was not found adds an empty list, so a lost chapter shows as size 0 and
    // the assertion stops before [0] is read.
    ASSERT_EQ(found[worker_chapter(w)].size(), 1u) << worker_chapter(w);
    EXPECT_EQ(found[worker_chapter(w)][0], path[w]);
    const std::string text = b.read(path[w]);
    EXPECT_NE(text.find(project::parse_frontmatter(last_text[w]).body), std::string::npos)
        << path[w] << " lost its last save:\n"
        << text;
  }
  // 46 files, counted whatever their names, so a stray file left beside the units fails here too.
  EXPECT_EQ(units, 3u + 3u + kWorkers + kWorkers);  // acts, anchors, chapters, created chapters

  // story.yml: its other keys kept, no path twice, every path a file
  const std::string story = b.read("story.yml");
  EXPECT_NE(story.find("title: Kept\n"), std::string::npos) << story;
  std::set<std::string> listed;
  // The book began with an inline empty list, which this text does not match; finding it shows the
  // list was rewritten as a block.
  const std::size_t block = story.find("manuscript_order:\n");
  ASSERT_NE(block, std::string::npos) << story;
  // 18 is the length of the header with its newline. The list ends at the first line that is no "
  // - " item.
  std::size_t at = block + 18;
  while (at < story.size() && story.compare(at, 4, "  - ") == 0) {
    const std::size_t nl = story.find('\n', at);
    const std::string p = story.substr(at + 4, nl - at - 4);
    EXPECT_TRUE(listed.insert(p).second) << p << " listed twice";
    EXPECT_TRUE(b.exists(p)) << p << " listed but missing";
    at = nl + 1;
  }
  EXPECT_GE(listed.size(), 6u + kWorkers);
}

}  // namespace
}  // namespace voz::mtest
