/*
 * Stamps a record with an id and a creation time and appends it as one line to the project's
 * provenance log, answering the id only after the append succeeded.
 */
#include "ai/transport/provenance.hpp"

#include <atomic>

#include "ai/transport/project_logs.hpp"
#include "core/clock.hpp"

namespace voz::ai {

namespace {
std::atomic<std::uint64_t> g_provenance_sequence{1};
}

std::string new_ai_provenance_id() {
  // fetch_add alone keeps the numbers distinct, so relaxed order is enough.
  const std::uint64_t n = g_provenance_sequence.fetch_add(1, std::memory_order_relaxed);
  return "ai_" + std::to_string(core::unix_millis()) + "_" + std::to_string(n);
}

Result<std::string> append_ai_provenance(const std::filesystem::path& project_root, json::Value record) {
  return append_ai_provenance_with_id(project_root, new_ai_provenance_id(), std::move(record));
}

Result<std::string> append_ai_provenance_with_id(const std::filesystem::path& project_root, const std::string& id,
                                                 json::Value record) {
  // Anything but an object is replaced by an empty one, so only the id and time are logged.
  if (!record.is_object()) record = json::Value::object();
  record["id"] = id;
  record["createdAt"] = core::created_at_iso_like();
  VOZ_TRY(dir, ensure_project_ai_folder(project_root, "ai"));
  std::string line = json::to_compact(record);
  line.push_back('\n');
  VOZ_CHECK(append_line(dir / "provenance.jsonl", line));
  return id;
}

}  // namespace voz::ai
