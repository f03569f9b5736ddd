#include "ai/transport/ollama.hpp"

#include <chrono>

#include "ai/transport/debug_text.hpp"
#include "ai/transport/http.hpp"
#include "ai/transport/reply_fields.hpp"
#include "ai/transport/settings.hpp"
#include "ai/transport/usage.hpp"
#include "core/clock.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::ai {

namespace {

std::string reply_error_text(const json::Value& reply) { return trimmed(text_at(reply, "error").value_or("")); }

}  // namespace

std::string ollama_http_error_message(std::uint16_t status, const json::Value& reply) {
  const std::string error = reply_error_text(reply);
  std::string text = "Ollama returned HTTP " + std::to_string(status);
  return error.empty() ? text + "." : text + ": " + error;
}

std::string ollama_status_message(std::uint16_t status, const json::Value& reply) {
  const std::string error = txt::ascii_lower(reply_error_text(reply));
  if (status == 404 || error.find("not found") != std::string::npos || error.find("pull") != std::string::npos)
    return std::string(kOllamaModelMissing);
  return ollama_http_error_message(status, reply);
}

std::string ollama_answer_text(std::string_view content) {
  std::string text = trimmed(content);
  constexpr std::string_view kOpen = "<think>", kClose = "</think>";
  if (text.compare(0, kOpen.size(), kOpen) != 0) return text;
  const std::size_t close = text.find(kClose);
  // a block that never closes was cut off while the model was still thinking
  if (close == std::string::npos) return {};
  return trimmed(std::string_view(text).substr(close + kClose.size()));
}

json::Value build_ollama_chat_body(const records::GenerateAIResponseRequest& request, const std::string& model) {
  json::Value messages = json::Value::array();
  for (const auto& m : request.messages) {
    if (trimmed(m.content).empty()) continue;
    const std::string role = trimmed(m.role);
    messages.push_back(
        {{"role", role == "assistant" || role == "system" ? role : std::string("user")}, {"content", m.content}});
  }
  json::Value body = json::Value::object();
  body["model"] = model;
  body["messages"] = std::move(messages);
  body["stream"] = false;
  body["options"] = {{"temperature", temperature_value(request.temperature.value_or(0.4f))}};
  if (request.responseFormat && *request.responseFormat == "json") body["format"] = "json";
  return body;
}

ProviderResult<OpenAITextGeneration> generate_ollama_text_with_debug(const records::GenerateAIResponseRequest& request,
                                                                     const std::string& model) {
  const std::string base =
      ollama_api_base_url(request.ollamaBaseUrl ? *request.ollamaBaseUrl : std::string(kDefaultOllamaBaseUrl));
  const json::Value body = build_ollama_chat_body(request, model);
  std::string url = base;
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += "/chat";
  const auto start = std::chrono::steady_clock::now();
  const std::string operation_id = core::new_ai_operation_id();

  AIUsageContext usage;
  if (!trimmed(request.projectPath).empty()) {
    if (auto root = project::normalize_project_path(request.projectPath)) usage.project = *root;
  }
  usage.operation_id = operation_id;
  usage.provider = "ollama";
  usage.model = model;
  usage.feature = ai_feature_for_mode(request.mode);
  usage.stage = "chat";
  usage.metadata = {{"baseUrl", base},
                    {"responseFormat", request.responseFormat ? json::Value(*request.responseFormat) : json::Value()}};

  records::AIProviderDebugCall debug;
  debug.label = "Ollama chat API";
  debug.method = "POST";
  debug.url = url;
  debug.requestHeaders = {"Content-Type: application/json"};
  debug.requestBody = format_redacted_request_debug_json(body);

  http::Request req;
  req.method = "POST";
  req.url = url;
  req.headers = {{"Content-Type", "application/json"}};
  req.body = json::to_compact(body);
  auto sent = http::send(req);
  if (!sent) {
    record_unanswered_call(debug, usage, elapsed_ms(start), sent.error(), url);
    return ProviderFailure{std::string(kOllamaUnreachable), DebugCalls{std::move(debug)}};
  }
  const std::string text = reply_text(sent->body);
  const json::Value parsed = parse_reply_or_empty_object(text);
  const auto duration = elapsed_ms(start);
  debug.responseStatus = sent->status;
  debug.responseBody = format_provider_response_debug_body(text);
  debug.durationMs = duration;
  const bool success = sent->status >= 200 && sent->status <= 299;
  auto usage_id = append_ai_usage_event(usage, success ? "success" : "error", duration, std::nullopt, std::nullopt,
                                        {{"responseStatus", sent->status}, {"url", url}});
  if (!success) return ProviderFailure{ollama_status_message(sent->status, parsed), DebugCalls{std::move(debug)}};

  std::string content;
  if (parsed.is_object()) {
    auto m = parsed.find("message");
    if (m != parsed.end() && m->is_object()) {
      auto c = m->find("content");
      if (c != m->end() && c->is_string()) content = ollama_answer_text(c->get_ref<const std::string&>());
    }
  }
  if (content.empty()) return ProviderFailure{std::string(kEmptyResponse), DebugCalls{std::move(debug)}};
  OpenAITextGeneration g;
  g.text = std::move(content);
  g.debug_calls.push_back(std::move(debug));
  g.operation_id = operation_id;
  if (usage_id) g.usage_event_ids.push_back(*usage_id);
  return g;
}

}  // namespace voz::ai
