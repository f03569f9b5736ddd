#include "ai/transport/trace.hpp"

#include "ai/transport/project_logs.hpp"
#include "core/clock.hpp"

namespace voz::ai {

std::optional<std::string> append_ai_provider_request_trace(const ProviderRequestTrace& t) {
  if (!t.project) return std::nullopt;
  auto dir = ensure_project_ai_folder(*t.project, "logs");
  if (!dir) return std::nullopt;
  const std::string id = core::new_record_id("log_");
  json::Value line = json::Value::object();
  line["createdAt"] = core::created_at_iso_like();
  line["durationMs"] = static_cast<std::uint64_t>(t.duration_ms);
  line["error"] = t.error ? json::Value(*t.error) : json::Value();
  line["event"] = "ai.provider_request";
  line["feature"] = t.feature;
  line["id"] = id;
  line["method"] = "POST";
  line["operationId"] = t.operation_id;
  line["requestBody"] = t.envelope;
  line["requestHeaders"] = json::Value::array({"Content-Type: application/json", "Authorization: Bearer [redacted]"});
  if (t.reply_text) {
    auto parsed = json::parse(*t.reply_text);
    line["responseBody"] = parsed ? std::move(parsed).value() : json::Value(*t.reply_text);
  } else {
    line["responseBody"] = nullptr;
  }
  line["responseStatus"] = t.status ? json::Value(*t.status) : json::Value();
  line["stage"] = t.stage;
  line["url"] = t.url;
  std::string text = json::to_compact(line);
  text.push_back('\n');
  if (!append_line(*dir / "ai-provider-requests.jsonl", text)) return std::nullopt;
  return id;
}

}  // namespace voz::ai
