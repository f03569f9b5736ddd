/*
 * Looks a command up by name, runs it where its mode says and passes its Answer to the request's
 * resolver. Async work goes through spawn_task to the runtime pool; AsyncBlocking work moves on
 * from there to the blocking pool while its runtime task waits. The table must be sorted before
 * dispatch searches it, and must stay in place until its tasks end, because they keep a pointer to
 * their entry.
 */
#include "core/command_table.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/user_dirs.hpp"

namespace voz::core {

namespace {

// hardware_concurrency may answer 0 when the count is unknown; the result is then 2.
std::size_t runtime_threads() { return std::max(2u, std::thread::hardware_concurrency()); }

// These flags record that a pool was built, so that join_worker_pools does not start one only to
// join it.
std::atomic<bool> g_runtime_started{false};
std::atomic<bool> g_blocking_started{false};

boost::asio::thread_pool& runtime_pool() {
  static boost::asio::thread_pool pool(runtime_threads());
  g_runtime_started.store(true, std::memory_order_release);
  return pool;
}

boost::asio::thread_pool& blocking_pool() {
  static boost::asio::thread_pool pool(std::max<std::size_t>(4, runtime_threads()));
  g_blocking_started.store(true, std::memory_order_release);
  return pool;
}

std::atomic<std::uint64_t> g_task_ids{1};

struct TaskCounter {
  std::mutex m;
  std::condition_variable cv;
  std::size_t running = 0;
};
TaskCounter& tasks() {
  static TaskCounter t;
  return t;
}

// A null or empty message leaves just the first part, for example "task 7 panicked".
std::string panic_text(std::uint64_t id, const char* what) {
  std::string s = "task " + std::to_string(id) + " panicked";
  if (what && *what) s += std::string(" with message \"") + what + "\"";
  return s;
}

}  // namespace

AppHandle make_app_handle(EmitFn emit) {
  AppHandle h;
  h.emit = std::move(emit);
  if (auto base = user_config_dir()) {
    h.config_dir = *base / "com.tovrel.vozododer";
  } else {
    h.config_dir_error = "No per-user configuration folder could be found (HOME is not set or is not a folder).";
  }
  return h;
}

Result<std::filesystem::path> app_config_dir(const AppHandle& app) {
  if (app.config_dir) return *app.config_dir;
  return err(app.config_dir_error.empty() ? "No per-user configuration folder could be found." : app.config_dir_error);
}

void emit_event(const AppHandle& app, const std::string& event, const std::string& payload_json) {
  if (!app.emit) return;
  try {
    app.emit(event, payload_json);
  } catch (...) {
    // a failed send never stops the command
  }
}

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string wrap_arg_error(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// Arguments that are not an object count as having no keys, so a required slot reports a missing
// key and an optional one gives none.
const Value* find_key(const Value& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

std::string read_slot(const TextArg& s, std::string_view cmd, const Value& args, const AppHandle&) {
  const Value* v = find_key(args, s.key);
  // The closure made by add_command catches SlotFailure and turns its text into a failed answer,
  // so the handler does not run.
  if (!v)
    throw SlotFailure{
        wrap_arg_error(s.key, cmd, "command " + std::string(cmd) + " missing required key " + std::string(s.key))};
  if (!v->is_string())
    throw SlotFailure{wrap_arg_error(s.key, cmd, "invalid type: " + rec::describe_value(*v) + ", expected a string")};
  return v->get<std::string>();
}

std::optional<std::string> read_slot(const OptTextArg& s, std::string_view cmd, const Value& args, const AppHandle&) {
  const Value* v = find_key(args, s.key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string())
    throw SlotFailure{wrap_arg_error(s.key, cmd, "invalid type: " + rec::describe_value(*v) + ", expected a string")};
  return v->get<std::string>();
}

void sort_table(CommandTable& table) {
  std::sort(table.entries.begin(), table.entries.end(),
            [](const CommandEntry& a, const CommandEntry& b) { return a.name < b.name; });
}

const CommandEntry* find_command(const CommandTable& table, std::string_view name) {
  // lower_bound stops at the first name not less than the one sought, which may be another name,
  // hence the equality test after it.
  auto it = std::lower_bound(table.entries.begin(), table.entries.end(), name,
                             [](const CommandEntry& e, std::string_view n) { return e.name < n; });
  if (it == table.entries.end() || it->name != name) return nullptr;
  return &*it;
}

void spawn_task(std::function<void()> fn) {
  {
    // Counted before posting, so wait_for_tasks cannot see zero while this task is still queued.
    std::lock_guard lk(tasks().m);
    ++tasks().running;
  }
  boost::asio::post(runtime_pool(), [fn = std::move(fn)] {
    // A throw is dropped here so that the count below still goes down; otherwise wait_for_tasks
    // would wait forever.
    try {
      fn();
    } catch (...) {}
    std::lock_guard lk(tasks().m);
    if (--tasks().running == 0) tasks().cv.notify_all();
  });
}

void wait_for_tasks() {
  std::unique_lock lk(tasks().m);
  tasks().cv.wait(lk, [] { return tasks().running == 0; });
}

void join_worker_pools() {
  // The runtime pool first: its tasks may still be waiting on blocking work.
  if (g_runtime_started.load(std::memory_order_acquire)) runtime_pool().join();
  if (g_blocking_started.load(std::memory_order_acquire)) blocking_pool().join();
}

Answer run_blocking(std::function<Answer()> fn) {
  const std::uint64_t id = g_task_ids.fetch_add(1, std::memory_order_relaxed);
  std::promise<Answer> done;
  auto fut = done.get_future();
  // done and fn are captured by reference, which relies on fut.get() holding this frame until an
  // answer is set. Both catch branches set one too, so a throwing fn does not leave the caller
  // waiting.
  boost::asio::post(blocking_pool(), [&done, &fn, id] {
    try {
      done.set_value(fn());
    } catch (const std::exception& e) {
      done.set_value(Answer{false, panic_text(id, e.what())});
    } catch (...) {
      done.set_value(Answer{false, panic_text(id, nullptr)});
    }
  });
  return fut.get();
}

bool dispatch(const CommandTable& table, CommandRequest request) {
  const CommandEntry* entry = find_command(table, request.name);
  if (!entry) return false;
  // A request without a handle gets an empty one: emit_event then does nothing and app_config_dir
  // answers an error.
  auto app = request.app ? request.app : std::make_shared<const AppHandle>();
  if (entry->mode == Mode::Sync) {
    Answer a;
    try {
      a = entry->run(request.args, *app);
    } catch (const std::exception& e) {
      a = Answer{false, e.what()};
    } catch (...) {
      a = Answer{false, "The command failed unexpectedly."};
    }
    // Called outside the try, so an exception from the resolver is not taken for a failed command
    // and answered a second time.
    request.resolve(std::move(a));
    return true;
  }
  const std::uint64_t id = g_task_ids.fetch_add(1, std::memory_order_relaxed);
  // dispatch may return before the task runs, so the task owns the arguments and resolver and
  // shares ownership of the handle.
  spawn_task([entry, id, app, args = std::move(request.args), resolve = std::move(request.resolve)] {
    Answer a;
    try {
      // run_blocking waits, so capturing by reference is enough. A throw inside it comes back as
      // an answer carrying the number run_blocking took, not this task's id.
      if (entry->mode == Mode::AsyncBlocking)
        a = run_blocking([&] { return entry->run(args, *app); });
      else
        a = entry->run(args, *app);
    } catch (const std::exception& e) {
      a = Answer{false, panic_text(id, e.what())};
    } catch (...) {
      a = Answer{false, panic_text(id, nullptr)};
    }
    resolve(std::move(a));
  });
  return true;
}

}  // namespace voz::core
