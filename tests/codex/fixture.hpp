// A small book on disk for the codex tests, command calls through the table with real JSON,
// advisor tool calls, and a picture of the folder to show that nothing was written.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "codex/canon_tools.hpp"
#include "records/json.hpp"
#include "tests/support/book.hpp"
#include "tests/support/call.hpp"
#include "tests/support/test_paths.hpp"

namespace voz::ctest {

namespace fs = std::filesystem;

struct Book : testing::BookFolder {
  Book() : BookFolder({.title = "Harbor Lights", .body = "\n# Harbor Lights\n", .missing = "<missing>"}) {}

  // One advisor tool call with the arguments as the model would write them.
  Result<json::Value> tool(const std::string& name, const std::string& arguments) const {
    return codex::execute_canon_tool_call(path(), name, arguments);
  }
  Result<json::Value> tool(const std::string& name, const json::Value& arguments) const {
    return tool(name, arguments.dump());
  }

  // The answer of a tool call that must succeed.
  json::Value ok_value(const std::string& name, const json::Value& arguments) const {
    auto r = tool(name, arguments);
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? r.value() : json::Value();
  }
};

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

// Runs the command runner as a script would, with one argument.
inline RunResult run_invoke(const std::string& command, const std::string& argument) {
  char tmpl[] = "/tmp/voz-codex-err-XXXXXX";
  const int fd = ::mkstemp(tmpl);
  ::close(fd);
  std::string quoted = "'";
  for (char c : argument) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted.push_back(c);
  }
  quoted += "'";
  const std::string cmd = std::string(VOZ_INVOKE) + " " + command + " " + quoted + " 2>" + tmpl;
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  const int st = ::pclose(p);
  std::ifstream in(tmpl, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::remove(tmpl);
  return {WEXITSTATUS(st), out, ss.str()};
}

}  // namespace voz::ctest
