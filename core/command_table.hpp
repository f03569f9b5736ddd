// The command table: every named command the interface may call, how its arguments are
// read, where it runs, and how its answer goes back.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/record.hpp"
#include "records/result.hpp"

namespace voz::core {

using json::Value;

// Sends one event to every window (and to tests). The payload is compact JSON text.
using EmitFn = std::function<void(const std::string& event, const std::string& payload_json)>;

// What a command may use of the running application.
struct AppHandle {
  EmitFn emit;
  // The per-user configuration folder, or the reason it could not be found.
  std::optional<std::filesystem::path> config_dir;
  std::string config_dir_error;
};

// Builds a handle whose configuration folder follows XDG ($XDG_CONFIG_HOME or ~/.config).
AppHandle make_app_handle(EmitFn emit);
Result<std::filesystem::path> app_config_dir(const AppHandle& app);
void emit_event(const AppHandle& app, const std::string& event, const std::string& payload_json);

// One answer per call: the result as JSON text, or the error text.
struct Answer {
  bool ok = false;
  std::string payload;  // ok: JSON text of the result; failed: the error text itself
};
using Resolver = std::function<void(Answer)>;

struct CommandRequest {
  std::string name;
  Value args;  // the argument object
  std::shared_ptr<const AppHandle> app;
  Resolver resolve;
};

enum class Mode {
  Sync,           // runs on the calling thread
  Async,          // runs as a task on the runtime pool
  AsyncBlocking,  // a task whose work runs on the blocking pool
};

// One argument slot as the page fills it: its key, the shape of its value, and whether it may
// be left out.
struct SlotShape {
  std::string_view key;
  rec::TypeShape type;
  bool optional = false;
};

// What a command takes and answers, made from its slots and its handler's result type.
struct CommandShape {
  std::vector<SlotShape> args;
  rec::TypeShape result;
};

struct CommandEntry {
  std::string name;
  Mode mode = Mode::Sync;
  // Reads the arguments, runs the handler and writes the answer.
  std::function<Answer(const Value& args, const AppHandle& app)> run;
  // The types of its arguments and its answer, made when asked for (the page's contract).
  std::function<CommandShape()> shape;
};

struct CommandTable {
  std::vector<CommandEntry> entries;  // sorted by name once built
  // When set, the table is built for this one command: add_command passes over every other
  // (a process that runs a single command need not build them all).
  std::optional<std::string> only;
};

// Answers the request (now, or later from a task) and returns true; false when the name is
// not in the table, in which case nothing is answered.
bool dispatch(const CommandTable& table, CommandRequest request);
const CommandEntry* find_command(const CommandTable& table, std::string_view name);
void sort_table(CommandTable& table);

// The text the shell answers for a name that is not in the table.
std::string command_not_found_text(std::string_view name);

// ---- argument slots --------------------------------------------------------

template <class T>
struct RequestArg {  // a record under a key (`request` unless told otherwise)
  std::string_view key = "request";
  using type = T;
};
struct TextArg {  // a required JSON string
  std::string_view key;
  using type = std::string;
};
struct OptTextArg {  // absent or null gives none
  std::string_view key;
  using type = std::optional<std::string>;
};
struct AppArg {  // the application handle; reads nothing
  using type = const AppHandle*;
};

struct SlotFailure {
  std::string text;
};

std::string wrap_arg_error(std::string_view key, std::string_view command, std::string_view reason);
const Value* find_key(const Value& args, std::string_view key);

template <class T>
T read_slot(const RequestArg<T>& s, std::string_view cmd, const Value& args, const AppHandle&) {
  const Value* v = find_key(args, s.key);
  if (!v)
    throw SlotFailure{
        wrap_arg_error(s.key, cmd, "command " + std::string(cmd) + " missing required key " + std::string(s.key))};
  auto r = rec::read_value<T>(*v);
  if (!r) throw SlotFailure{wrap_arg_error(s.key, cmd, r.error())};
  return std::move(r).value();
}
std::string read_slot(const TextArg& s, std::string_view cmd, const Value& args, const AppHandle&);
std::optional<std::string> read_slot(const OptTextArg& s, std::string_view cmd, const Value& args, const AppHandle&);
inline const AppHandle* read_slot(const AppArg&, std::string_view, const Value&, const AppHandle& app) { return &app; }

template <class T>
void add_slot_shape(CommandShape& s, const RequestArg<T>& slot) {
  s.args.push_back(SlotShape{slot.key, rec::shape_of<T>(), false});
}
inline void add_slot_shape(CommandShape& s, const TextArg& slot) {
  s.args.push_back(SlotShape{slot.key, rec::shape_of<std::string>(), false});
}
inline void add_slot_shape(CommandShape& s, const OptTextArg& slot) {
  s.args.push_back(SlotShape{slot.key, rec::shape_of<std::optional<std::string>>(), true});
}
inline void add_slot_shape(CommandShape&, const AppArg&) {}

template <class R>
struct answer_of;
template <class T, class E>
struct answer_of<Result<T, E>> {
  using type = T;
};

template <class R>
Answer answer_from(Result<R> r) {
  if (!r) return Answer{false, r.error()};
  return Answer{true, rec::to_compact(r.value())};
}

template <class V>
V&& deref_slot(V&& v) {
  return std::forward<V>(v);
}
inline const AppHandle& deref_slot(const AppHandle* p) { return *p; }

// Adds one command. The handler takes the slot values in order (the application handle as
// `const AppHandle&`) and returns Result<R>, R being anything the record writer writes
// (a record, a list, std::optional for "or null", std::string, rec::Null).
template <class Handler, class... Slots>
void add_command(CommandTable& table, std::string_view name, Mode mode, Handler handler, Slots... slots) {
  if (table.only && name != *table.only) return;
  std::string cmd(name);
  CommandEntry e;
  e.name = cmd;
  e.mode = mode;
  e.run = [cmd, handler, slots...](const Value& args, const AppHandle& app) -> Answer {
    try {
      // slots are read in order; the first failure ends the call
      auto values = std::tuple<typename Slots::type...>{read_slot(slots, cmd, args, app)...};
      return std::apply([&](auto&&... v) { return answer_from(handler(deref_slot(std::move(v))...)); },
                        std::move(values));
    } catch (const SlotFailure& f) {
      return Answer{false, f.text};
    }
  };
  e.shape = [slots...] {
    using R = typename answer_of<
        std::invoke_result_t<const Handler&, decltype(deref_slot(std::declval<typename Slots::type>()))...>>::type;
    CommandShape s;
    (add_slot_shape(s, slots), ...);
    s.result = rec::shape_of<R>();
    return s;
  };
  table.entries.push_back(std::move(e));
}

// ---- runtime -----------------------------------------------------------------

// Runs fn on the runtime's worker pool.
void spawn_task(std::function<void()> fn);
// Runs fn on the blocking pool and waits for it; a throw becomes a join-failure text.
Answer run_blocking(std::function<Answer()> fn);
// Waits until every task spawned so far has finished (tests and the runner).
void wait_for_tasks();
// Lets both worker pools finish their queued work and joins their threads. A process calls it
// once, just before it exits, so that no worker is still inside a library (curl, OpenSSL, SQLite)
// while that library's exit handlers tear its state down; nothing may be run after it.
void join_worker_pools();

}  // namespace voz::core
