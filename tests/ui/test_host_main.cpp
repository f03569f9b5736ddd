// vozododer-test-host: serves the embedded interface over loopback HTTP and answers the page's
// bridge with the application's real command table, so a browser can drive the interface
// against the real back end.
//
//   vozododer-test-host [--port N] [--ai-gateway-url URL] [--auth-url URL]
//                       [--auth-publishable-key KEY] [--auth-confirm-url URL]
//
// Prints "listening on http://127.0.0.1:PORT" once it accepts connections (port 0, the
// default, picks a free one).
//
// The interface's public settings are the host's own, as if the interface had been built with
// them: each comes from its option, else from the environment variable of the same name the
// interface build reads (PUBLIC_VOZODODER_AI_GATEWAY_URL, PUBLIC_VOZODODER_AUTH_URL,
// PUBLIC_VOZODODER_AUTH_PUBLISHABLE_KEY, PUBLIC_VOZODODER_AUTH_CONFIRM_URL), else empty.
// /_app/env.js carries them and the page's content-security policy lets it connect to the
// gateway and sign-in addresses among them, as a shipped build's would. An address that is not
// a plain http or https address is refused at start.
//
// Routes:
//   GET  /_app/env.js       the public settings above
//   GET  /__asset/<path>    a file below HOME, as the shell's asset scheme allows it
//   GET  /...               a file of the embedded table ("/" is "/index.html"), with the
//                           page's content-security policy
//   POST /__bridge/invoke   {command, args}    -> {ok, value} or {ok: false, error}
//   POST /__bridge/shell    {operation, args}  -> the same; only a few harmless operations
//   GET  /__bridge/events   Server-Sent Events, one {event, payload} per message
//   POST /__test/emit       {event, payload}   sends an event as the back end would
// Ends on SIGTERM or SIGINT.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/command_table.hpp"
#include "core/files.hpp"
#include "app/shell/logic/scope.hpp"
#include "app/table/command_registry.hpp"
#include "context/config.hpp"
#include "context/embedded.hpp"
#include "context/public_settings.hpp"
#include "project/manuscript/index.hpp"
#include "records/json.hpp"

using namespace voz;

namespace {

std::atomic<bool> g_stop{false};
// Bridge calls being answered; the host ends once none is left.
std::atomic<int> g_answering{0};
struct Answering {
  Answering() { ++g_answering; }
  ~Answering() { --g_answering; }
};

void on_signal(int) { g_stop = true; }

// Every event the back end sends, in order; each stream reads from where it joined.
class EventHub {
 public:
  void push(std::string event, std::string payload_json) {
    std::string msg = "{\"event\":";
    json::write_string(msg, event);
    msg += ",\"payload\":" + (payload_json.empty() ? std::string("null") : payload_json) + "}";
    {
      std::lock_guard lk(mu_);
      log_.push_back(std::move(msg));
    }
    cv_.notify_all();
  }
  std::size_t end() {
    std::lock_guard lk(mu_);
    return log_.size();
  }
  // The message at `at`, waiting up to `wait` for it; empty when none arrived.
  std::optional<std::string> take(std::size_t at, std::chrono::milliseconds wait) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, wait, [&] { return at < log_.size() || closed_; });
    if (at < log_.size()) return log_[at];
    return std::nullopt;
  }
  void close() {
    {
      std::lock_guard lk(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  bool closed() {
    std::lock_guard lk(mu_);
    return closed_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> log_;
  bool closed_ = false;
};

std::string ok_answer(const std::string& value_json) { return "{\"ok\":true,\"value\":" + value_json + "}"; }

std::string error_answer(const std::string& text) {
  std::string out = "{\"ok\":false,\"error\":";
  json::write_string(out, text);
  return out + "}";
}

// Reads the request body as a JSON object; the failure text otherwise.
Result<json::Value> body_object(const httplib::Request& req) {
  auto v = json::parse(req.body);
  if (!v) return err("the request body is not JSON: " + v.error());
  if (!v->is_object()) return err("the request body is not a JSON object");
  return std::move(v).value();
}

void reply_json(httplib::Response& res, const std::string& body) {
  res.set_header("Cache-Control", "no-store");
  res.set_content(body, "application/json");
}

// The options that give a public setting in place of its environment variable.
struct SettingOption {
  const char* option;
  std::string_view name;
};
constexpr SettingOption kSettingOptions[] = {
    {"--auth-url", "PUBLIC_VOZODODER_AUTH_URL"},
    {"--auth-publishable-key", "PUBLIC_VOZODODER_AUTH_PUBLISHABLE_KEY"},
    {"--ai-gateway-url", "PUBLIC_VOZODODER_AI_GATEWAY_URL"},
    {"--auth-confirm-url", "PUBLIC_VOZODODER_AUTH_CONFIRM_URL"},
};

std::vector<context::PublicSetting> read_public_settings(int argc, char** argv) {
  std::vector<context::PublicSetting> settings = context::public_settings_from_environment();
  for (auto& s : settings)
    for (const auto& o : kSettingOptions)
      for (int i = 1; i + 1 < argc; i += 2)
        if (o.name == s.name && std::string(argv[i]) == o.option) s.value = argv[i + 1];
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  // as the application does, the host keeps its books current from change notices
  project::watch_manuscript_books(true);
  int port = 0;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--port") port = std::atoi(argv[i + 1]);
  // the page's settings module and headers as a build with these settings serves them
  auto page = context::page_settings_of(read_public_settings(argc, argv));
  if (!page) {
    std::fprintf(stderr, "vozododer-test-host: %s\n", page.error().c_str());
    return 2;
  }
  const auto& page_headers = page->headers;
  const std::string& env_module = page->module;

  voz::core::ignore_file_size_signal();
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  std::signal(SIGPIPE, SIG_IGN);

  auto hub = std::make_shared<EventHub>();
  auto app = std::make_shared<const core::AppHandle>(core::make_app_handle(
      [hub](const std::string& event, const std::string& payload) { hub->push(event, payload); }));
  const core::CommandTable& table = app::command_table();
  const context::AppConfig config = context::builtin_config();
  // Synchronous commands run one at a time, in arrival order, as they do in the shell.
  auto sync_mutex = std::make_shared<std::mutex>();

  httplib::Server srv;
  // Event streams hold a worker each; leave plenty for files and bridge calls.
  srv.new_task_queue = [] { return new httplib::ThreadPool(64); };

  srv.Post("/__bridge/invoke", [&](const httplib::Request& req, httplib::Response& res) {
    const Answering answering;
    auto body = body_object(req);
    if (!body) return reply_json(res, error_answer(body.error()));
    const json::Value& b = *body;
    if (!b.contains("command") || !b["command"].is_string())
      return reply_json(res, error_answer("the request names no command"));
    std::string name = b["command"].get<std::string>();
    json::Value args = b.contains("args") && !b["args"].is_null() ? b["args"] : json::Value::object();

    const core::CommandEntry* entry = core::find_command(table, name);
    if (!entry) return reply_json(res, error_answer(core::command_not_found_text(name)));
    std::promise<core::Answer> answered;
    auto fut = answered.get_future();
    auto once = std::make_shared<std::once_flag>();
    core::CommandRequest request{name, std::move(args), app, [&answered, once](core::Answer a) {
                                   std::call_once(*once, [&] { answered.set_value(std::move(a)); });
                                 }};
    {
      std::unique_lock lk(*sync_mutex, std::defer_lock);
      if (entry->mode == core::Mode::Sync) lk.lock();
      core::dispatch(table, std::move(request));
    }
    core::Answer a = fut.get();
    reply_json(res, a.ok ? ok_answer(a.payload) : error_answer(a.payload));
  });

  srv.Post("/__bridge/shell", [&](const httplib::Request& req, httplib::Response& res) {
    auto body = body_object(req);
    if (!body) return reply_json(res, error_answer(body.error()));
    const json::Value& b = *body;
    std::string op = b.contains("operation") && b["operation"].is_string() ? b["operation"].get<std::string>() : "";
    if (!context::is_operation_allowed(config, op))
      return reply_json(res, error_answer("shell operation not allowed: " + op));
    // A browser test has no desktop: only answers that need none are given.
    if (op == "app.version") return reply_json(res, ok_answer("\"" + config.version + "\""));
    if (op == "app.name") return reply_json(res, ok_answer("\"" + config.product_name + "\""));
    if (op == "updater.check" || op == "deep_link.get_current") return reply_json(res, ok_answer("null"));
    if (op == "window.is_fullscreen") return reply_json(res, ok_answer("false"));
    return reply_json(res, error_answer("shell operation not available in the test host: " + op));
  });

  srv.Post("/__test/emit", [&](const httplib::Request& req, httplib::Response& res) {
    auto body = body_object(req);
    if (!body) return reply_json(res, error_answer(body.error()));
    const json::Value& b = *body;
    if (!b.contains("event") || !b["event"].is_string())
      return reply_json(res, error_answer("the request names no event"));
    std::string payload = b.contains("payload") ? json::to_compact(b["payload"]) : "null";
    core::emit_event(*app, b["event"].get<std::string>(), payload);
    reply_json(res, ok_answer("null"));
  });

  srv.Get("/__bridge/events", [hub](const httplib::Request&, httplib::Response& res) {
    // The stream starts at the events sent from now on, fixed before the page sees it open.
    auto next = std::make_shared<std::size_t>(hub->end());
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider("text/event-stream", [hub, next](std::size_t, httplib::DataSink& sink) {
      if (g_stop || hub->closed()) return false;
      auto msg = hub->take(*next, std::chrono::milliseconds(500));
      std::string chunk = msg ? "data: " + *msg + "\n\n" : ":\n\n";  // a comment keeps the line alive
      if (msg) ++*next;
      return sink.write(chunk.data(), chunk.size());
    });
  });

  srv.Get("/_app/env.js", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    for (const auto& [name, value] : page_headers) res.set_header(name, value);
    res.set_content(env_module, "text/javascript; charset=utf-8");
  });

  // The page's asset addresses (the shell's asset scheme stands in as /__asset/<path>), under
  // the shell's own rules for what such an address may reach.
  srv.Get(R"(/__asset/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    const auto not_found = [&] {
      res.status = 404;
      res.set_content("Not found", "text/plain");
    };
    // the address as the page wrote it, still percent-encoded, as the shell's scheme sees it
    std::string_view target = req.target;
    target = target.substr(0, target.find_first_of("?#"));
    constexpr std::string_view kPrefix = "/__asset";
    if (!target.starts_with(kPrefix)) return not_found();
    auto home = shell::home_folder();
    if (!home) return not_found();
    auto asset = shell::open_asset(target.substr(kPrefix.size()), *home);
    if (!asset) return not_found();
    std::string bytes;
    bytes.resize(asset->size);
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(asset->fd.get(), bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got != bytes.size()) return not_found();
    std::string ext = asset->path.extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string type = ext == ".png"                     ? "image/png"
                             : ext == ".jpg" || ext == ".jpeg" ? "image/jpeg"
                             : ext == ".webp"                  ? "image/webp"
                             : ext == ".gif"                   ? "image/gif"
                             : ext == ".pdf"                   ? "application/pdf"
                                                               : "application/octet-stream";
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(std::move(bytes), type);
  });

  srv.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path == "/" ? "/index.html" : req.path;
    const context::EmbeddedFile* file = context::find_embedded_file(path);
    if (!file) {
      res.status = 404;
      res.set_content("Not found", "text/plain");
      return;
    }
    auto bytes = context::embedded_file_bytes(*file);
    if (!bytes) {
      res.status = 500;
      res.set_content(bytes.error(), "text/plain");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    // the same policy as the desktop shell sends, so the browser tests run the page under it
    for (const auto& [name, value] : page_headers) res.set_header(name, value);
    res.set_content(std::move(bytes).value(), std::string(file->content_type));
  });

  int bound = port > 0 ? (srv.bind_to_port("127.0.0.1", port) ? port : -1) : srv.bind_to_any_port("127.0.0.1");
  if (bound <= 0) {
    std::fprintf(stderr, "vozododer-test-host: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  // Ending: no new request is taken, the calls being answered and the back end's own tasks are
  // let finish, and the process ends without waiting for idle connections to time out (the
  // server's workers would each wait out its keep-alive time first).
  std::thread watcher([&] {
    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    hub->close();
    srv.stop();
    while (g_answering > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    core::wait_for_tasks();
    std::fflush(nullptr);
    std::_Exit(0);
  });
  std::printf("listening on http://127.0.0.1:%d\n", bound);
  std::fflush(stdout);
  srv.listen_after_bind();
  g_stop = true;
  watcher.join();
  return 0;
}
