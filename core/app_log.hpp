// The application log: one JSON line per event (for a book, .vozododer/logs/app.jsonl).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "records/record.hpp"
#include "records/results/app_log.hpp"

namespace voz::core {

struct AppLogEvent {
  std::string level;
  std::string target;
  std::string event;
  std::optional<std::string> operationId;
  std::optional<std::string> feature;
  std::optional<std::string> stage;
  std::optional<std::string> message;
  json::Value metadata;
};

// Where a log's lines go, given by the caller (for a book, project::book_app_log): writes one
// whole line, its line feed included, with a single append, so that concurrent writers never
// interleave, and makes the folder it needs.
using AppLogWriter = std::function<Status(std::string_view line)>;

// Gives the event a new "log_" id and the time and appends it; answers the id, or nothing when
// the write failed. Never fails its caller.
std::optional<std::string> append_app_log_event(const AppLogWriter& write, AppLogEvent e);

}  // namespace voz::core
