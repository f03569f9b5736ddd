// The command runner as scripts use it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "tests/support/call.hpp"

namespace voz::itest {

struct Run {
  int status;
  std::string out;
};

Run run(const std::string& args) {
  std::string cmd = std::string(VOZ_INVOKE) + " " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  int st = ::pclose(p);
  return {WEXITSTATUS(st), out};
}

TEST(Runner, AnswersErrorsAndFirstId) {
  testing::TempHome home;
  auto ok = run("get_openai_api_key_status");
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "{\"hasOpenAiApiKey\":false}\n");

  auto missing = run("save_editor_preferences '{}'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "invalid args `preferences` for command `save_editor_preferences`: command save_editor_preferences missing required key preferences\n");

  auto unknown = run("List_tree_entries");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "Command List_tree_entries not found\n");

  auto deep = run("get_editor_preferences '" + std::string(300, '[') + "'");
  EXPECT_EQ(deep.status, 1);
  EXPECT_NE(deep.out.find("recursion limit exceeded"), std::string::npos);

  // the first id a fresh process takes carries the number 1
  std::filesystem::create_directories(home.root / "b");
  auto id = run("append_sidebar_timing_log '{\"request\":{\"projectPath\":\"" + (home.root / "b").string() +
                "\",\"section\":\"s\",\"action\":\"a\",\"clickId\":\"c\",\"totalMs\":1,\"marks\":[],\"metadata\":null}}'");
  EXPECT_EQ(id.status, 0) << id.out;
  EXPECT_EQ(id.out.substr(id.out.size() - 4), "_1\"\n");

  // the runner honours XDG_CONFIG_HOME
  auto xdg = home.root / "xdg";
  auto saved = run("save_editor_preferences '{\"preferences\":{}}' && XDG_CONFIG_HOME=" + xdg.string() + " " +
                   std::string(VOZ_INVOKE) + " save_editor_preferences '{\"preferences\":{}}' >/dev/null");
  EXPECT_EQ(saved.status, 0);
  EXPECT_TRUE(std::filesystem::exists(xdg / "com.tovrel.vozododer/editor-preferences.json"));
  EXPECT_TRUE(std::filesystem::exists(home.config_dir() / "editor-preferences.json"));
}

}  // namespace voz::itest
