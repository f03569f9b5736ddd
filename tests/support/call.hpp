// In-process calls through the application's command table, for tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/command_table.hpp"
#include "app/table/command_registry.hpp"
#include "records/json.hpp"

namespace voz::testing {

// Turns a command's callback-style answer into a plain return value. `call` parses the arguments,
// dispatches the request in the test's own process and blocks on a future until the answer
// arrives, gathering emitted events if asked. `TempHome` changes the environment of the whole
// process, so it must exist before a command that reads HOME runs, and nested ones must end in
// reverse order.
struct Emitted {
  std::string event;
  std::string payload;
};

struct CallResult {
  bool found = true;
  bool ok = false;
  std::string payload;  // JSON text when ok, else the error text
  json::Value value() const { return json::parse(payload).value(); }
};

// Runs one command with JSON argument text, waiting for asynchronous answers.
inline CallResult call(const std::string& name, const std::string& args_json, std::vector<Emitted>* events = nullptr) {
  // Shared ownership lets copies of the emit function lock one mutex, even after this call
  // returns.
  auto mutex = std::make_shared<std::mutex>();
  core::EmitFn emit = [events, mutex](const std::string& e, const std::string& p) {
    if (!events) return;
    std::lock_guard lk(*mutex);
    events->push_back({e, p});
  };
  auto app = std::make_shared<const core::AppHandle>(core::make_app_handle(emit));
  auto args = json::parse(args_json);
  if (!args) return CallResult{true, false, "bad test arguments: " + args.error()};
  std::promise<core::Answer> done;
  auto fut = done.get_future();
  core::CommandRequest req{name, std::move(args).value(), app,
                           [&done](core::Answer a) { done.set_value(std::move(a)); }};
  // An unknown name returns here, because waiting on the future would block with no answer coming.
  if (!core::dispatch(app::command_table(), std::move(req)))
    return CallResult{false, false, core::command_not_found_text(name)};
  core::Answer a = fut.get();
  return CallResult{true, a.ok, a.payload};
}

// A temporary folder that is also HOME and XDG_CONFIG_HOME's parent for the test's lifetime.
struct TempHome {
  std::filesystem::path root;
  std::string old_home, old_xdg;
  // Tells an unset variable from one set to an empty string, which `old_xdg` alone cannot.
  bool had_xdg = false;
  TempHome() {
    // A writable array, since mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/voz-test-XXXXXX";
    root = ::mkdtemp(tmpl);
    root = std::filesystem::canonical(root);
    if (const char* h = std::getenv("HOME")) old_home = h;
    if (const char* x = std::getenv("XDG_CONFIG_HOME")) {
      had_xdg = true;
      old_xdg = x;
    }
    ::setenv("HOME", root.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  ~TempHome() {
    ::setenv("HOME", old_home.c_str(), 1);
    if (had_xdg) ::setenv("XDG_CONFIG_HOME", old_xdg.c_str(), 1);
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path config_dir() const { return root / ".config" / "com.tovrel.vozododer"; }
};

}  // namespace voz::testing
