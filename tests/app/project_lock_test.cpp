// The writing commands of every subsystem take the project's write lock: while another process
// or window holds it they wait and change nothing, and they finish once it is given up.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "project/lock.hpp"
#include "tests/project/manuscript/fixture.hpp"
#include "tests/support/runner.hpp"

namespace voz::itest {
namespace {

using namespace std::chrono_literals;

// Each round takes the lock in this process, starts one command through the runner, and checks
// that it is still waiting with its file unchanged. After the release the command must end well
// and leave that file behind.
TEST(ProjectLock, WritingCommandsOfEverySubsystemWaitForTheHolder) {
  mtest::Book b;
  b.write("book.md", "---\ntitle: Old Title\n---\n\n# Old Title\n");
  b.unit("manuscript/chapter-1.md", "chapter", 1000, "# Dawn\n\nThe sea was calm.\n");
  const std::string project = b.path();
  auto request = [&](json::Value r) {
    r["projectPath"] = project;
    return json::Value{{"request", std::move(r)}}.dump();
  };
  struct Case {
    std::string command, args;
    std::string written;  // a file the command makes or changes
  } cases[] = {
      {"create_project_note", request({{"section", "Notes"}}), "notes"},
      {"create_codex_entry", request({{"entryType", "character"}, {"name", "Ana"}}), "codex"},
      {"open_or_create_beat_sheet_for_manuscript_unit", request({{"relativePath", "manuscript/chapter-1.md"}}),
       "manuscript/chapter-1.beat-sheet.md"},
      {"rename_library_project", request({{"title", "New Title"}}), "book.md"},
      {"set_shelf_project", request({{"shelved", true}}), ".vozododer/shelf.json"},
      {"inspect_project", json::Value{{"projectPath", project}}.dump(), ".vozododer/index.sqlite"},
  };
  for (const auto& c : cases) {
    const std::string before = b.exists(c.written) ? b.read(c.written) : "<none>";
    auto lock = project::lock_project(b.root);
    ASSERT_TRUE(lock) << lock.error();
    // std::launch::async starts the command at once; a deferred start would make wait_for answer
    // deferred and not timeout.
    auto run = std::async(std::launch::async, [&] { return testing::run_runner({c.command, c.args}); });
    EXPECT_EQ(run.wait_for(700ms), std::future_status::timeout) << c.command << " did not wait for the lock";
    EXPECT_EQ(b.exists(c.written) ? b.read(c.written) : "<none>", before) << c.command << " wrote under the lock";
    // The release has to come before run.get(), which blocks until the command ends.
    lock->release();
    const testing::RunnerResult r = run.get();
    EXPECT_EQ(r.exit_code, 0) << c.command << ": " << r.err;
    EXPECT_TRUE(b.exists(c.written)) << c.command;
  }
  // book.md existed from the start, so the loop's last check says nothing about the rename; the
  // new title does.
  EXPECT_NE(b.read("book.md").find("New Title"), std::string::npos);
}

}  // namespace
}  // namespace voz::itest
