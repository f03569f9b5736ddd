// The per-project application log, .vozododer/logs/app.jsonl.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "records/record.hpp"
#include "records/requests/app_log.hpp"
#include "records/results/app_log.hpp"

namespace voz::project {

struct AppLogEvent {
  std::optional<std::filesystem::path> project;
  std::string level;
  std::string target;
  std::string event;
  std::optional<std::string> operationId;
  std::optional<std::string> feature;
  std::optional<std::string> stage;
  std::optional<std::string> message;
  json::Value metadata;
};

// Appends one line; answers the new "log_" id, or nothing when no project was given or the
// write failed. Never fails its caller. Each line goes out in a single append.
std::optional<std::string> append_app_log_event(AppLogEvent e);

Result<std::optional<std::string>> append_sidebar_timing_log(const records::SidebarTimingLogRequest& request);

}  // namespace voz::project
