// The command table mechanism: matching, argument slots, answers, tasks.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/command_table.hpp"
#include "records/record.hpp"

namespace voz::cttest {

struct PathRequest {
  std::string projectPath;
};
VOZ_RECORD(PathRequest, VOZ_REQ(projectPath))

struct Echo {
  std::string projectPath;
  std::optional<std::string> parentPath;
};
VOZ_RECORD(Echo, VOZ_REQ(projectPath), VOZ_OPT(parentPath))

using namespace voz::core;

CommandTable make_table(std::atomic<int>* calls) {
  CommandTable t;
  add_command(
      t, "echo_request", Mode::Sync,
      [calls](PathRequest r) -> Result<Echo> {
        ++*calls;
        return Echo{r.projectPath, std::nullopt};
      },
      RequestArg<PathRequest>{});
  add_command(
      t, "two_texts", Mode::Sync,
      [calls](std::string a, std::optional<std::string> b) -> Result<Echo> {
        ++*calls;
        return Echo{a, b};
      },
      TextArg{"projectPath"}, OptTextArg{"parentPath"});
  add_command(t, "fails", Mode::Sync, []() -> Result<rec::Null> { return err("Title is required."); });
  add_command(t, "nothing", Mode::Sync, []() -> Result<rec::Null> { return rec::Null{}; });
  add_command(
      t, "maybe", Mode::Sync,
      [](std::string p) -> Result<std::optional<Echo>> {
        if (p.empty()) return std::optional<Echo>{};
        return std::optional<Echo>{Echo{p, {}}};
      },
      TextArg{"projectPath"});
  add_command(
      t, "slow_task", Mode::Async,
      [](const AppHandle& app, PathRequest r) -> Result<std::string> {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        emit_event(app, "vozododer:test-progress", R"({"done":true})");
        return r.projectPath;
      },
      AppArg{}, RequestArg<PathRequest>{});
  add_command(t, "throwing_task", Mode::Async, []() -> Result<rec::Null> { throw std::runtime_error("boom"); });
  add_command(t, "throwing_blocking", Mode::AsyncBlocking,
              []() -> Result<rec::Null> { throw std::runtime_error("disk gone"); });
  sort_table(t);
  return t;
}

struct Got {
  bool handled;
  Answer answer;
};

Got run(const CommandTable& t, const std::string& name, const char* args, std::vector<std::string>* events = nullptr) {
  auto app = std::make_shared<AppHandle>();
  if (events) app->emit = [events](const std::string& e, const std::string&) { events->push_back(e); };
  std::promise<Answer> p;
  auto f = p.get_future();
  int answers = 0;
  bool handled = dispatch(t, CommandRequest{name, json::parse(args).value(), app, [&](Answer a) {
                                              ++answers;
                                              p.set_value(std::move(a));
                                            }});
  if (!handled) return {false, {}};
  Answer a = f.get();
  wait_for_tasks();
  EXPECT_EQ(answers, 1);
  return {true, a};
}

TEST(CommandTable, MatchesNamesExactly) {
  std::atomic<int> calls{0};
  auto t = make_table(&calls);
  for (const char* name : {"Echo_request", "echo_request ", "echo", ""}) {
    EXPECT_FALSE(run(t, name, "{}").handled) << name;
  }
  EXPECT_EQ(command_not_found_text("List_tree_entries "), "Command List_tree_entries  not found");
  EXPECT_EQ(calls, 0);
}

TEST(CommandTable, ArgumentFailuresAreWrappedAndRunNothing) {
  std::atomic<int> calls{0};
  auto t = make_table(&calls);
  struct Row {
    const char* name;
    const char* args;
    const char* error;
  } rows[] = {
      {"echo_request", "{}",
       "invalid args `request` for command `echo_request`: command echo_request missing required key request"},
      {"echo_request", R"({"request":"x"})",
       "invalid args `request` for command `echo_request`: invalid type: string \"x\", expected struct PathRequest"},
      {"echo_request", R"({"request":5})",
       "invalid args `request` for command `echo_request`: invalid type: integer `5`, expected struct PathRequest"},
      {"echo_request", R"({"request":null})",
       "invalid args `request` for command `echo_request`: invalid type: null, expected struct PathRequest"},
      {"echo_request", R"({"request":{}})",
       "invalid args `request` for command `echo_request`: missing field `projectPath`"},
      {"echo_request", R"([])",
       "invalid args `request` for command `echo_request`: command echo_request missing required key request"},
      {"two_texts", R"({"parentPath":"x"})",
       "invalid args `projectPath` for command `two_texts`: command two_texts missing required key projectPath"},
      {"two_texts", R"({"projectPath":null})",
       "invalid args `projectPath` for command `two_texts`: invalid type: null, expected a string"},
      {"two_texts", R"({"projectPath":"p","parentPath":3})",
       "invalid args `parentPath` for command `two_texts`: invalid type: integer `3`, expected a string"},
  };
  for (const auto& r : rows) {
    Got g = run(t, r.name, r.args);
    ASSERT_TRUE(g.handled);
    EXPECT_FALSE(g.answer.ok) << r.args;
    EXPECT_EQ(g.answer.payload, r.error) << r.args;
  }
  EXPECT_EQ(calls, 0);
}

TEST(CommandTable, AnswersResultsAndHandlerErrors) {
  std::atomic<int> calls{0};
  auto t = make_table(&calls);
  EXPECT_EQ(run(t, "echo_request", R"({"request":["/p"],"projectPath":"ignored"})").answer.payload,
            R"({"projectPath":"/p","parentPath":null})");
  EXPECT_EQ(run(t, "two_texts", R"({"projectPath":""})").answer.payload, R"({"projectPath":"","parentPath":null})");
  EXPECT_EQ(run(t, "two_texts", R"({"projectPath":"a","parentPath":"b"})").answer.payload,
            R"({"projectPath":"a","parentPath":"b"})");
  Got f = run(t, "fails", R"({"anything":1})");
  EXPECT_FALSE(f.answer.ok);
  EXPECT_EQ(f.answer.payload, "Title is required.");
  EXPECT_EQ(run(t, "nothing", "{}").answer.payload, "null");
  EXPECT_EQ(run(t, "maybe", R"({"projectPath":""})").answer.payload, "null");
  EXPECT_EQ(run(t, "maybe", R"({"projectPath":"x"})").answer.payload, R"({"projectPath":"x","parentPath":null})");
}

TEST(CommandTable, TasksAnswerOnceEvenWhenTheyThrow) {
  std::atomic<int> calls{0};
  auto t = make_table(&calls);
  std::vector<std::string> events;
  Got slow = run(t, "slow_task", R"({"request":{"projectPath":"/x"}})", &events);
  EXPECT_TRUE(slow.answer.ok);
  EXPECT_EQ(slow.answer.payload, "\"/x\"");
  EXPECT_EQ(events, std::vector<std::string>{"vozododer:test-progress"});

  Got bad = run(t, "slow_task", R"({})");
  EXPECT_EQ(bad.answer.payload,
            "invalid args `request` for command `slow_task`: command slow_task missing required key request");

  Got thrown = run(t, "throwing_task", "{}");
  EXPECT_FALSE(thrown.answer.ok);
  EXPECT_NE(thrown.answer.payload.find("panicked with message \"boom\""), std::string::npos) << thrown.answer.payload;
  EXPECT_EQ(thrown.answer.payload.rfind("task ", 0), 0u);

  Got joined = run(t, "throwing_blocking", "{}");
  EXPECT_FALSE(joined.answer.ok);
  EXPECT_NE(joined.answer.payload.find("disk gone"), std::string::npos);
}

TEST(CommandTable, SynchronousCommandsAnswerWhileATaskRuns) {
  std::atomic<int> calls{0};
  auto t = make_table(&calls);
  auto app = std::make_shared<AppHandle>();
  std::promise<Answer> slow;
  auto slow_f = slow.get_future();
  ASSERT_TRUE(dispatch(t, CommandRequest{"slow_task", json::parse(R"({"request":{"projectPath":"/x"}})").value(), app,
                                         [&](Answer a) { slow.set_value(std::move(a)); }}));
  Answer quick;
  ASSERT_TRUE(dispatch(t, CommandRequest{"echo_request", json::parse(R"({"request":{"projectPath":"/q"}})").value(),
                                         app, [&](Answer a) { quick = std::move(a); }}));
  EXPECT_TRUE(quick.ok);  // synchronous: answered before dispatch returned
  EXPECT_EQ(slow_f.wait_for(std::chrono::seconds(0)), std::future_status::timeout);  // still running
  EXPECT_TRUE(slow_f.get().ok);
  wait_for_tasks();
}

}  // namespace voz::cttest
