// A temporary home with a small book, loopback stand-ins for the AI services, and helpers to
// read back what a command wrote.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ai/transport/http.hpp"
#include "ai/transport/openai_api.hpp"
#include "core/files.hpp"
#include "records/json.hpp"
#include "tests/support/book.hpp"
#include "tests/support/call.hpp"
#include "tests/support/stand_ins.hpp"

namespace voz::aitest {

namespace fs = std::filesystem;
using testing::call;
using testing::CallResult;

// Keeps the tests away from any Secret Service of the machine: the key store then uses its
// key file alone.
struct NoSessionBus {
  std::string old_bus, old_runtime;
  bool had_bus = false, had_runtime = false;
  NoSessionBus() {
    if (const char* b = std::getenv("DBUS_SESSION_BUS_ADDRESS")) had_bus = true, old_bus = b;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR")) had_runtime = true, old_runtime = r;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  ~NoSessionBus() {
    if (had_bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", old_bus.c_str(), 1);
    if (had_runtime) ::setenv("XDG_RUNTIME_DIR", old_runtime.c_str(), 1);
  }
};

struct AiFixture : testing::BookFolder {
  NoSessionBus no_bus;
  fs::path book = root;

  AiFixture() : BookFolder({.title = "Test", .body = "# Test\n"}) {}
  ~AiFixture() { ai::set_openai_api_base_for_tests(std::nullopt); }

  static std::string q(const std::string& s) { return json::to_compact(json::Value(s)); }

  // A generate_ai_response request for this book, with `extra` keys merged over the defaults.
  std::string generate_args(const json::Value& extra) const {
    json::Value r = {{"projectPath", book.string()},
                     {"provider", "openai"},
                     {"mode", "coach"},
                     {"model", "gpt-5.5"},
                     {"messages", json::Value::array({{{"role", "user"}, {"content", "Is this opening strong?"}}})}};
    for (const auto& [k, v] : extra.items()) r[k] = v;
    return json::to_compact(json::Value{{"request", r}});
  }
  json::Value gateway_keys(const testing::StandIn& gw, const std::string& token = "tok-secret-123") const {
    return {{"aiGatewayUrl", gw.url()}, {"aiAccessToken", token}};
  }

  std::string text(const fs::path& p) const {
    auto r = core::read_file(p);
    return r ? *r : std::string();
  }
  // Every file under the temporary home that holds `secret`.
  std::vector<std::string> files_holding(const std::string& secret) const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(home.root)) {
      if (!e.is_regular_file()) continue;
      if (text(e.path()).find(secret) != std::string::npos) out.push_back(e.path().string());
    }
    return out;
  }
};

// Key order of a JSON object as written in a line of text.
inline std::vector<std::string> key_order(const std::string& line) {
  std::vector<std::string> keys;
  int depth = 0;
  bool in_string = false, escaped = false, expect_key = false;
  std::string current;
  for (char c : line) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
        if (depth == 1 && expect_key) keys.push_back(current);
        expect_key = false;
        continue;
      }
      if (depth == 1) current.push_back(c);
      continue;
    }
    if (c == '"') {
      in_string = true;
      current.clear();
    } else if (c == '{' || c == '[') {
      ++depth;
      if (depth == 1) expect_key = true;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 1) {
      expect_key = true;
    }
  }
  return keys;
}

}  // namespace voz::aitest
