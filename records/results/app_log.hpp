// One line of the per-project application log, .vozododer/logs/app.jsonl.
#pragma once

#include <optional>
#include <string>

#include "records/record.hpp"

namespace voz::records {

// Holds one log line as a record whose member names double as its JSON keys: the identity, time,
// level, target, event and metadata are required, while the four optional texts may be absent.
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

}  // namespace voz::records
