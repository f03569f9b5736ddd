// The per-project application log, .vozododer/logs/app.jsonl.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "records/record.hpp"

namespace voz::app {

struct AppLogRecord {
  std::string id;
  std::string createdAt;
  std::string level;
  std::string target;
  std::string event;
  std::optional<std::string> operationId;
  std::optional<std::string> feature;
  std::optional<std::string> stage;
  std::optional<std::string> message;
  json::Value metadata;
};
VOZ_RECORD(AppLogRecord, VOZ_REQ(id), VOZ_REQ(createdAt), VOZ_REQ(level), VOZ_REQ(target), VOZ_REQ(event),
           VOZ_OPT(operationId), VOZ_OPT(feature), VOZ_OPT(stage), VOZ_OPT(message), VOZ_REQ(metadata))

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

struct SidebarTimingLogRequest {
  std::string projectPath;
  std::string section;
  std::string action;
  std::string clickId;
  double totalMs = 0;
  std::vector<json::Value> marks;
  json::Value metadata;
};
VOZ_RECORD(SidebarTimingLogRequest, VOZ_REQ(projectPath), VOZ_REQ(section), VOZ_REQ(action), VOZ_REQ(clickId),
           VOZ_REQ(totalMs), VOZ_REQ(marks), VOZ_REQ(metadata))

Result<std::optional<std::string>> append_sidebar_timing_log(const SidebarTimingLogRequest& request);

}  // namespace voz::app
