#include "core/app_log.hpp"

#include "core/clock.hpp"

namespace voz::core {

std::optional<std::string> append_app_log_event(const AppLogWriter& write, AppLogEvent e) {
  records::AppLogRecord rec;
  rec.id = new_record_id("log_");
  rec.createdAt = created_at_iso_like();
  rec.level = std::move(e.level);
  rec.target = std::move(e.target);
  rec.event = std::move(e.event);
  rec.operationId = std::move(e.operationId);
  rec.feature = std::move(e.feature);
  rec.stage = std::move(e.stage);
  rec.message = std::move(e.message);
  rec.metadata = std::move(e.metadata);
  std::string line = rec::to_compact(rec);
  line.push_back('\n');
  if (!write(line)) return std::nullopt;
  return rec.id;
}

}  // namespace voz::core
