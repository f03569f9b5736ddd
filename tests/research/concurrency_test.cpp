// Several runner processes writing to one research library at once.
#include <gtest/gtest.h>

#include <thread>

#include "tests/research/fixture.hpp"
#include "tests/support/runner.hpp"

namespace voz::research::test {
namespace {

// Runs twelve runner calls at once on one project: six import the same 20-record file and six save
// a source of their own. The totals are checked after all threads have joined, from the answers
// and from the database.
TEST(ResearchConcurrency, ParallelImportsAndSavesLoseNothingAndNeverCollide) {
  ResearchFixture f;
  std::string bib;
  for (int i = 0; i < 20; ++i)
    bib += "@book{shared" + std::to_string(i) + ", title={Shared source " + std::to_string(i) + "}, year=2000}\n";
  const fs::path file = f.write_outside("shared.bib", bib);

  constexpr int kImports = 6, kSaves = 6;
  // Sized up front so that each thread writes its own slot without a lock and no element moves.
  std::vector<testing::RunnerResult> results(kImports + kSaves);
  std::vector<std::thread> threads;
  for (int i = 0; i < kImports + kSaves; ++i) {
    // The index is captured by value because the loop goes on changing it.
    threads.emplace_back([&, i] {
      Value request = {{"projectPath", f.root.string()}, {"scopeType", "book"}, {"scopeId", "b"}};
      std::string command = "import_research_sources";
      if (i < kImports) {
        request["sourcePath"] = file.string();
      } else {
        command = "save_research_item";
        request["title"] = "Note " + std::to_string(i);
        request["kind"] = "source";
        request["sourceMetadata"] = {{"citationKey", "own" + std::to_string(i)}};
      }
      results[i] = testing::run_runner({command, json::to_compact(Value{{"request", request}})});
    });
  }
  for (auto& t : threads) t.join();

  std::int64_t imported = 0;
  for (int i = 0; i < kImports + kSaves; ++i) {
    ASSERT_EQ(results[i].exit_code, 0) << results[i].err;
    // The imports may share the records in any split, so the sum counts, not one answer.
    if (i < kImports) imported += json::parse(results[i].out).value()["imported"].get<std::int64_t>();
  }
  // every shared record lands once, whichever import got it first
  EXPECT_EQ(imported, 20);
  EXPECT_EQ(f.scalar("SELECT count(*) FROM research_items"), 20 + kSaves);
  EXPECT_EQ(f.scalar("SELECT count(*) FROM research_source_metadata"), 20 + kSaves);
}

}  // namespace
}  // namespace voz::research::test
