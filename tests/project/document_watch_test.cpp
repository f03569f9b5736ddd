// watch_markdown_document through the command table: every way another program changes the
// watched document's file is told to the page, with the names the watch was asked for.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "app/table/command_registry.hpp"
#include "core/command_table.hpp"
#include "records/json.hpp"
#include "tests/project/fixture.hpp"

namespace voz::project {
namespace {

using test::ProjectFixture;
namespace fs = std::filesystem;

constexpr const char* kEvent = "vozododer:document-changed-on-disk";

// The events the application sends, waited for as they come.
struct Told {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> payloads;

  // Waits for the `n`-th event (the bound is a failure's, not a pace).
  bool reached(std::size_t n) {
    std::unique_lock lk(m);
    return cv.wait_for(lk, std::chrono::seconds(20), [&] { return payloads.size() >= n; });
  }
  std::string at(std::size_t i) {
    std::lock_guard lk(m);
    return payloads.at(i);
  }
};

struct Watched : ProjectFixture {
  std::shared_ptr<Told> told = std::make_shared<Told>();
  std::shared_ptr<const core::AppHandle> app =
      std::make_shared<const core::AppHandle>(core::make_app_handle([t = told](const std::string& e, const std::string& p) {
        if (e != kEvent) return;
        std::lock_guard lk(t->m);
        t->payloads.push_back(p);
        t->cv.notify_all();
      }));

  ~Watched() { watch(json::Value(nullptr)); }

  testing::CallResult run(const std::string& command, json::Value request) const {
    std::promise<core::Answer> done;
    auto fut = done.get_future();
    core::CommandRequest req{command, json::Value{{"request", std::move(request)}}, app,
                             [&done](core::Answer a) { done.set_value(std::move(a)); }};
    if (!core::dispatch(app::command_table(), std::move(req))) return {false, false, "not found"};
    core::Answer a = fut.get();
    return {true, a.ok, a.payload};
  }
  testing::CallResult watch(json::Value rel) const {
    return run("watch_markdown_document", json::Value{{"projectPath", root.string()}, {"relativePath", std::move(rel)}});
  }
  std::string told_of(const std::string& rel) const {
    return json::Value{{"projectPath", root.string()}, {"relativePath", rel}}.dump();
  }
};

TEST(DocumentWatch, EveryWayTheFileChangesIsTold) {
  const std::string rel = "manuscript/act-1/chapter-1.md";
  struct Case {
    std::string name;
    std::function<void(const Watched&)> change;
  };
  const Case cases[] = {
      {"written in place", [&](const Watched& w) { w.write(rel, "rewritten\n"); }},
      {"appended to", [&](const Watched& w) { std::ofstream(w.root / rel, std::ios::app) << "\xff"; }},
      {"replaced by a rename, as editors save",
       [&](const Watched& w) {
         w.write("manuscript/act-1/.tmp-save", "saved elsewhere\n");
         fs::rename(w.root / "manuscript/act-1/.tmp-save", w.root / rel);
       }},
      {"deleted", [&](const Watched& w) { fs::remove(w.root / rel); }},
      {"renamed away", [&](const Watched& w) { fs::rename(w.root / rel, w.root / "manuscript/act-1/other.md"); }},
      {"its folder deleted", [&](const Watched& w) { fs::remove_all(w.root / "manuscript/act-1"); }},
      {"its folder renamed", [&](const Watched& w) { fs::rename(w.root / "manuscript/act-1", w.root / "manuscript/act-2"); }},
      // the page's own saves are told too: it knows them by their revision
      {"saved through the application",
       [&](const Watched& w) {
         ASSERT_TRUE(w.run("save_markdown_document", {{"projectPath", w.root.string()}, {"relativePath", rel}, {"markdown", "x"}}).ok);
       }},
  };
  for (const auto& c : cases) {
    Watched w;
    w.write(rel, "text\n");
    w.write("manuscript/act-1/chapter-2.md", "other\n");
    auto r = w.watch(rel);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.payload;
    c.change(w);
    ASSERT_TRUE(w.told->reached(1)) << c.name;
    EXPECT_EQ(w.told->at(0), w.told_of(rel)) << c.name;
  }
}

// A document that is a link inside the book changes where its file lies; the watch follows the
// document named last.
TEST(DocumentWatch, LinksAndTheLatestDocument) {
  Watched w;
  w.write("manuscript/real.md", "real\n");
  w.write("notes/n.md", "n\n");
  fs::create_directories(w.root / "notes");
  fs::create_symlink("../manuscript/real.md", w.root / "notes/alias.md");
  ASSERT_TRUE(w.watch("notes/n.md").ok);
  ASSERT_TRUE(w.watch("notes/alias.md").ok);
  w.write("manuscript/real.md", "changed\n");
  ASSERT_TRUE(w.told->reached(1));
  EXPECT_EQ(w.told->at(0), w.told_of("notes/alias.md"));
}

TEST(DocumentWatch, Refusals) {
  Watched w;
  w.write("notes/cover.png", "png");
  const std::pair<std::string, std::string> cases[] = {
      {"../x.md", "Document path must stay inside the project."},
      {"notes/cover.png", "Not a Markdown file: notes/cover.png"},
      {"gone/x.md", "No such file or directory (os error 2)"},
  };
  for (const auto& [rel, message] : cases) EXPECT_EQ(w.watch(rel).payload, message) << rel;
  // no document: nothing is watched, and that is no failure
  EXPECT_TRUE(w.watch(json::Value(nullptr)).ok);
}

}  // namespace
}  // namespace voz::project
