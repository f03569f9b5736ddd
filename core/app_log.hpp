// The application log: one JSON line per event (for a book, .vozododer/logs/app.jsonl).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "records/record.hpp"
#include "records/results/app_log.hpp"

namespace voz::core {

// Where a log's lines go, given by the caller (for a book, project::book_app_log): writes one
// whole line, its line feed included, with a single append, so that concurrent writers never
// interleave, and makes the folder it needs.
using AppLogWriter = std::function<Status(std::string_view line)>;

// Gives the event a new "log_" id and the time (whatever `e` held in them) and appends it;
// answers the id, or nothing when the write failed. Never fails its caller.
std::optional<std::string> append_app_log_event(const AppLogWriter& write, records::AppLogRecord e);

}  // namespace voz::core
