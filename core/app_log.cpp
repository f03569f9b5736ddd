/*
 * Stamps an event with an id and time, then hands the writer its compact JSON as one line.
 */
#include "core/app_log.hpp"

#include "core/clock.hpp"

namespace voz::core {

std::optional<std::string> append_app_log_event(const AppLogWriter& write, records::AppLogRecord e) {
  e.id = new_record_id("log_");
  e.createdAt = created_at_iso_like();
  std::string line = rec::to_compact(e);
  line.push_back('\n');
  if (!write(line)) return std::nullopt;
  return e.id;
}

}  // namespace voz::core
