/*
 * Checks on which thread a command runs and how its answer comes back. route_command gets a table,
 * a name, arguments, an executor and a reply callback; the tests pass an executor that only stores
 * jobs or notes that it was called, and a callback that keeps the reply and its thread in
 * promises. Synchronous commands must go through the executor, while unknown names and
 * asynchronous commands must not.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/shell/logic/command_router.hpp"
#include "app/table/command_registry.hpp"
#include "tests/support/call.hpp"

using namespace voz;

namespace {

// A promise can be set only once, so a second answer to the same call would throw instead of going
// unnoticed.
struct Collected {
  std::promise<std::string> text;
  std::promise<std::thread::id> thread;
};

// The callback shares ownership of the promises, so they outlive the routing call. The thread is
// set before the text: whoever has received the text can read the thread without waiting.
std::function<void(std::string)> collector(std::shared_ptr<Collected> c) {
  return [c](std::string t) {
    c->thread.set_value(std::this_thread::get_id());
    c->text.set_value(std::move(t));
  };
}

std::shared_ptr<const core::AppHandle> handle() {
  return std::make_shared<const core::AppHandle>(core::make_app_handle(nullptr));
}

}  // namespace

TEST(CommandRouter, SynchronousCommandsRunOnlyThroughTheOrderedExecutor) {
  voz::testing::TempHome home;
  std::vector<std::function<void()>> queued;
  // Stores the job without running it, so the test decides when and where it runs.
  auto enqueue = [&](std::function<void()> job) { queued.push_back(std::move(job)); };

  auto first = std::make_shared<Collected>();
  auto second = std::make_shared<Collected>();
  auto first_text = first->text.get_future();
  auto second_text = second->text.get_future();
  shell::route_command(app::command_table(), "get_editor_preferences", json::Value::object(), handle(), enqueue,
                       collector(first));
  // The arguments are wrong, yet the command is queued like any other: they are only checked when
  // the job runs.
  shell::route_command(app::command_table(), "save_editor_preferences", json::parse(R"({"preferences":5})").value(),
                       handle(), enqueue, collector(second));
  // nothing ran on the calling thread
  ASSERT_EQ(queued.size(), 2u);
  // A zero wait only asks whether an answer is there already.
  EXPECT_EQ(first_text.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  std::thread worker([&] {
    for (auto& job : queued) job();
  });
  // Read before join, after which the thread object no longer has this id.
  const auto worker_id = worker.get_id();
  worker.join();
  EXPECT_EQ(first->thread.get_future().get(), worker_id);
  auto ok = json::parse(first_text.get()).value();
  EXPECT_EQ(ok["ok"], true);
  EXPECT_EQ(ok["value"]["documentFontFamily"], "Georgia");
  auto failed = json::parse(second_text.get()).value();
  EXPECT_EQ(failed["ok"], false);
  // Position 0 makes this a prefix check; the reason after the colon is left open.
  EXPECT_EQ(
      failed["error"].get<std::string>().rfind("invalid args `preferences` for command `save_editor_preferences`: ", 0),
      0u)
      << failed["error"];
}

TEST(CommandRouter, UnknownNamesAreAnsweredByTheShell) {
  auto c = std::make_shared<Collected>();
  auto text = c->text.get_future();
  bool queued = false;
  shell::route_command(
      app::command_table(), "no_such_command", json::Value::object(), handle(),
      [&](std::function<void()>) { queued = true; }, collector(c));
  EXPECT_FALSE(queued);
  EXPECT_EQ(text.get(), R"({"ok":false,"error":"Command no_such_command not found"})");
}

TEST(CommandRouter, AsynchronousCommandsRunAsTasksOffTheCallingThread) {
  core::CommandTable table;
  core::add_command(
      table, "slow_echo", core::Mode::Async,
      [](std::string text) -> Result<std::string> {
        // The delay keeps the command running for a while after it was routed, so the reply has to
        // be waited for.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return text;
      },
      core::TextArg{"text"});
  core::sort_table(table);
  auto c = std::make_shared<Collected>();
  auto text = c->text.get_future();
  bool queued = false;
  shell::route_command(
      table, "slow_echo", json::parse(R"({"text":"hi"})").value(), handle(),
      [&](std::function<void()>) { queued = true; }, collector(c));
  EXPECT_FALSE(queued);
  // get() blocks until the task has answered, which keeps the locals captured by reference alive
  // long enough.
  EXPECT_EQ(text.get(), R"({"ok":true,"value":"hi"})");
  EXPECT_NE(c->thread.get_future().get(), std::this_thread::get_id());
}
