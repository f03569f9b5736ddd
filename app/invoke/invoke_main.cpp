// vozododer-invoke: runs one command through the application's command table.
//
//   vozododer-invoke [--events FILE] [--openai-base-url URL] COMMAND [JSON | @FILE | -]
//   vozododer-invoke [--events FILE] [--openai-base-url URL] --serve
//
// Prints the compact JSON answer and a line feed and exits 0; on failure prints the error
// text on standard error and exits 1.

// With --serve the runner stays: it reads one JSON object per line from standard input,
// {"command": NAME, "args": {...}} ("args" may be left out), runs it as the application runs
// it (the same command table in one long-lived process) and writes one line per request, in
// order: {"ok": ANSWER} or {"error": TEXT}. It ends at the end of its input. With --events every event the command
// sends is appended to FILE as one line {"event": NAME, "payload": ...}. --openai-base-url sends the OpenAI API calls
// (provider test, model list) to URL instead of the public API, for tests against a local stand-in; the application
// itself has no such setting.
//
// One entry is the runner's own and not a command of the interface: execute_canon_tool_call
// runs one advisor canon tool (see canon_tool_entry.hpp) and prints its output.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>

#include "app/invoke/canon_tool_entry.hpp"
#include "core/command_table.hpp"
#include "ai/transport/openai_api.hpp"
#include "core/files.hpp"
#include "app/table/command_registry.hpp"
#include "project/manuscript/index.hpp"
#include "records/json.hpp"

using namespace voz;

namespace {

void usage(std::FILE* to) {
  std::fprintf(
      to,
      "usage: vozododer-invoke [--events FILE] [--openai-base-url URL] COMMAND [JSON | @FILE | -]\n"
      "       vozododer-invoke [--events FILE] [--openai-base-url URL] --serve\n"
      "Runs one command with a JSON argument object (default {}).\n"
      "  --serve              runs {\"command\": NAME, \"args\": {...}} lines from standard input,\n"
      "                       answering each with one line {\"ok\": ...} or {\"error\": TEXT}\n"
      "  --list               prints the names of all commands\n"
      "  --events FILE        appends every event the command sends to FILE\n"
      "  --openai-base-url U  sends OpenAI API calls to U (a local stand-in)\n"
      "  execute_canon_tool_call '{\"projectPath\": P, \"call\": {\"name\": TOOL, \"arguments\": \"{...}\"}}'\n"
      "            runs one advisor canon tool and prints its output\n");
}

// All of standard input.
bool read_stdin(std::string& out) {
  char buf[65536];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, stdin)) out.append(buf, n);
  return !std::ferror(stdin);
}

// The status the runner ends with once its answer is written: an answer that could not be
// written (a full disk, a closed pipe) fails the call instead of ending it as a success.
int finish(int code) {
  if (std::fflush(stdout) != 0 && code == 0) {
    std::fprintf(stderr, "Could not write the answer: %s\n", core::os_error_text(errno).c_str());
    code = 1;
  }
  return code;
}

// Runs one request through `table` and waits for its answer.
core::Answer run_command(const core::CommandTable& table, const std::string& name, json::Value args,
                         const std::shared_ptr<const core::AppHandle>& handle) {
  if (name == app::kCanonToolEntry) {
    const app::EntryOutcome out = app::run_canon_tool_entry(args);
    return {out.ok, out.text};
  }
  std::promise<core::Answer> answered;
  auto fut = answered.get_future();
  auto once = std::make_shared<std::once_flag>();
  core::CommandRequest req{name, std::move(args), handle, [&answered, once](core::Answer a) {
                             std::call_once(*once, [&] { answered.set_value(std::move(a)); });
                           }};
  if (!core::dispatch(table, std::move(req))) return {false, core::command_not_found_text(name)};
  return fut.get();
}

// The answer to one request line: a failure's payload is the error text.
core::Answer serve_request(const core::CommandTable& table, std::string_view line,
                           const std::shared_ptr<const core::AppHandle>& handle) {
  auto request = json::parse(line);
  if (!request) return {false, "invalid JSON request: " + request.error()};
  const json::Value& r = request.value();
  if (!r.is_object() || !r.contains("command") || !r["command"].is_string())
    return {false, "a request is an object with a \"command\" text and an \"args\" object"};
  json::Value args = r.contains("args") ? r["args"] : json::Value::object();
  if (!args.is_object()) return {false, "\"args\" must be an object"};
  return run_command(table, r["command"].get<std::string>(), std::move(args), handle);
}

// Writes one answer line, {"ok": ANSWER} or {"error": TEXT}; the answer's JSON text is written
// as it is, never copied into the line.
void write_answer_line(const core::Answer& a) {
  if (!a.ok) {
    std::string line = "{\"error\":";
    json::write_string(line, a.payload);
    line += "}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    return;
  }
  std::fputs("{\"ok\":", stdout);
  if (a.payload.empty())
    std::fputs("null", stdout);
  else
    std::fwrite(a.payload.data(), 1, a.payload.size(), stdout);
  std::fputs("}\n", stdout);
}

// Answers request lines until the input ends.
int serve(const std::shared_ptr<const core::AppHandle>& handle) {
  const core::CommandTable& table = app::command_table();
  char* buffer = nullptr;
  std::size_t capacity = 0;
  int write_failed = 0;
  for (ssize_t n; (n = ::getline(&buffer, &capacity, stdin)) > 0;) {
    std::string_view line(buffer, static_cast<std::size_t>(n));
    if (line.back() == '\n') line.remove_suffix(1);
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    write_answer_line(serve_request(table, line, handle));
    if (std::fflush(stdout) != 0) {
      write_failed = errno;
      break;
    }
  }
  std::free(buffer);
  core::wait_for_tasks();
  core::join_worker_pools();
  if (write_failed) {
    std::fprintf(stderr, "Could not write the answer: %s\n", core::os_error_text(write_failed).c_str());
    return 1;
  }
  return std::ferror(stdin) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  core::ignore_file_size_signal();
  std::string events_path;
  int i = 1;
  if (i < argc && (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h")) {
    usage(stdout);
    return 0;
  }
  if (i < argc && std::string(argv[i]) == "--list") {
    for (const auto& e : app::command_table().entries) std::printf("%s\n", e.name.c_str());
    return 0;
  }
  bool serving = false;
  while (i < argc) {
    const std::string opt = argv[i];
    if (opt == "--serve") {
      serving = true;
      ++i;
      continue;
    }
    if (i + 1 >= argc) break;
    if (opt == "--events") {
      events_path = argv[i + 1];
    } else if (opt == "--openai-base-url") {
      ai::set_openai_api_base_for_tests(std::string(argv[i + 1]));
    } else {
      break;
    }
    i += 2;
  }
  auto events_mutex = std::make_shared<std::mutex>();
  core::EmitFn emit;
  if (!events_path.empty()) {
    emit = [events_path, events_mutex](const std::string& event, const std::string& payload) {
      std::lock_guard lk(*events_mutex);
      std::ofstream out(events_path, std::ios::app);
      std::string line = "{\"event\":";
      json::write_string(line, event);
      line += ",\"payload\":" + (payload.empty() ? std::string("null") : payload) + "}\n";
      out << line;
    };
  }
  auto handle = std::make_shared<const core::AppHandle>(core::make_app_handle(emit));
  if (serving) {
    if (i < argc) {
      usage(stderr);
      return 2;
    }
    project::watch_manuscript_books(true);
    return serve(handle);
  }
  if (i >= argc) {
    usage(stderr);
    return 2;
  }
  std::string name = argv[i++];
  std::string text = "{}";
  if (i < argc) {
    std::string a = argv[i++];
    if (a == "-") {
      text.clear();
      if (!read_stdin(text)) {
        std::fprintf(stderr, "%s\n", core::os_error_text(errno).c_str());
        return 1;
      }
    } else if (!a.empty() && a[0] == '@') {
      // any readable file, pipes included (@/dev/stdin, process substitution)
      std::ifstream in(a.substr(1), std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "%s\n", core::os_error_text(errno).c_str());
        return 1;
      }
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      text = a;
    }
  }
  auto args = json::parse(text);
  if (!args) {
    std::fprintf(stderr, "invalid JSON arguments: %s\n", args.error().c_str());
    return 1;
  }

  // only the command asked for is built: the others' entries cost start-up and are never used
  const core::CommandTable table = app::command_table_for(name);
  core::Answer a = run_command(table, name, std::move(args).value(), handle);
  core::wait_for_tasks();
  core::join_worker_pools();
  if (!a.ok) {
    std::fprintf(stderr, "%s\n", a.payload.c_str());
    return finish(1);
  }
  std::fwrite(a.payload.data(), 1, a.payload.size(), stdout);
  std::fputc('\n', stdout);
  return finish(0);
}
