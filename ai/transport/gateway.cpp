#include "ai/transport/gateway.hpp"

#include <chrono>

#include "ai/transport/debug_text.hpp"
#include "ai/transport/http.hpp"
#include "ai/transport/reply_fields.hpp"
#include "ai/transport/settings.hpp"
#include "ai/transport/trace.hpp"
#include "project/paths.hpp"

namespace voz::ai {

unsigned __int128 elapsed_ms(std::chrono::steady_clock::time_point start) {
  auto d = std::chrono::steady_clock::now() - start;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<unsigned __int128>(ms);
}

std::optional<ManagedAIRequestContext> managed_ai_context_from_options(const std::optional<std::string>& gateway_url,
                                                                       const std::optional<std::string>& access_token) {
  if (!gateway_url || !access_token) return std::nullopt;
  std::string url = trimmed(*gateway_url), token = trimmed(*access_token);
  if (url.empty() || token.empty()) return std::nullopt;
  return ManagedAIRequestContext{std::move(url), std::move(token)};
}

std::string managed_ai_error_message(const json::Value& reply, std::string_view fallback) {
  if (reply.is_object()) {
    auto e = reply.find("error");
    if (e != reply.end() && e->is_object()) {
      auto m = e->find("message");
      if (m != e->end() && m->is_string() && !trimmed(m->get_ref<const std::string&>()).empty())
        return m->get<std::string>();
    }
  }
  return std::string(fallback);
}

std::string provider_error_code(const json::Value& reply) {
  return text_at(member(reply, "error"), "code").value_or("");
}

Result<std::string> gateway_endpoint(const ManagedAIRequestContext& context, std::string_view path) {
  std::string base = context.gateway_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string url = base + std::string(path);
  const auto check = http::check_url(url);
  if (!check.parsed || !(check.https || (check.http && check.loopback)))
    return err(std::string(kGatewayAddressRefused));
  return url;
}

namespace {

const std::vector<std::string>& shown_headers() {
  static const std::vector<std::string> h{"Content-Type: application/json", "Authorization: Bearer [redacted]"};
  return h;
}

json::Value optional_text(const std::optional<std::string>& v) {
  if (v && !trimmed(*v).empty()) return *v;
  return nullptr;
}

json::Value project_id(const std::optional<std::filesystem::path>& project) {
  if (!project) return nullptr;
  return project::path_text(*project);
}

http::Request post_json(const std::string& url, const ManagedAIRequestContext& context, const json::Value& envelope) {
  http::Request req;
  req.method = "POST";
  req.url = url;
  req.headers = {{"Content-Type", "application/json"}};
  req.bearer_token = context.access_token;
  req.body = json::to_compact(envelope);
  return req;
}

}  // namespace

ProviderResult<records::ManagedAIRawResponse> send_managed_ai_raw_response_with_debug(
    const ManagedAIRequestContext& context, const GatewayTextCall& call, DebugCalls& debug_calls) {
  const auto start = std::chrono::steady_clock::now();
  auto url = gateway_endpoint(context, "/v1/ai/responses/raw");
  if (!url) return ProviderFailure{url.error(), debug_calls};

  json::Value input = json::Value::object();
  input["body"] = call.body;
  json::Value envelope = json::Value::object();
  envelope["documentId"] = optional_text(call.document_id);
  envelope["executionTier"] = optional_text(call.execution_tier);
  envelope["feature"] = call.feature;
  envelope["input"] = std::move(input);
  envelope["projectId"] = project_id(call.project);

  records::AIProviderDebugCall debug;
  debug.label = "Vozododer Managed AI Responses API";
  debug.method = "POST";
  debug.url = *url;
  debug.requestHeaders = shown_headers();
  debug.requestBody = format_redacted_request_debug_json(call.body);

  ProviderRequestTrace trace{call.project, call.operation_id, call.feature, call.stage, *url, envelope, {}, {}, {}, 0};

  auto sent = http::send(post_json(*url, context, envelope));
  if (!sent) {
    const auto duration = elapsed_ms(start);
    trace.error = sent.error();
    trace.duration_ms = duration;
    append_ai_provider_request_trace(trace);
    debug.responseStatus.reset();
    debug.responseBody = "(empty)";
    debug.durationMs = duration;
    debug.error = sent.error();
    return ProviderFailure{std::string(kGatewayTextFailed), DebugCalls{std::move(debug)}};
  }
  const std::string text = scrub_secret(reply_text(sent->body), context.access_token);
  const auto duration = elapsed_ms(start);
  trace.status = sent->status;
  trace.reply_text = text;
  trace.duration_ms = duration;
  append_ai_provider_request_trace(trace);
  debug.responseStatus = sent->status;
  debug.responseBody = format_provider_response_debug_body(text);
  debug.durationMs = duration;
  debug_calls.push_back(std::move(debug));

  const json::Value parsed = parse_reply_or_empty_object(text);
  if (sent->status >= 200 && sent->status <= 299) {
    auto reply = rec::read_value<records::ManagedAIRawResponse>(parsed);
    if (!reply)
      return ProviderFailure{"Vozododer Managed AI returned an invalid response: " + reply.error(), debug_calls};
    return std::move(reply).value();
  }
  return ProviderFailure{managed_ai_error_message(parsed, kGatewayTextFailed), debug_calls,
                         provider_error_code(parsed)};
}

ProviderResult<records::ManagedAIRawResponse> send_managed_ai_image_with_debug(const ManagedAIRequestContext& context,
                                                                               const GatewayImageCall& call) {
  auto url = gateway_endpoint(context, "/v1/ai/images");
  if (!url) return ProviderFailure{url.error(), {}};
  const auto start = std::chrono::steady_clock::now();

  json::Value input = json::Value::object();
  input["body"] = call.body;
  input["endpoint"] = call.endpoint;
  input["images"] = call.images;
  json::Value envelope = json::Value::object();
  envelope["documentId"] = optional_text(call.document_id);
  envelope["feature"] = call.feature;
  envelope["input"] = std::move(input);
  envelope["projectId"] = project::path_text(call.project);

  records::AIProviderDebugCall debug;
  debug.label = "Vozododer Managed AI Images API";
  debug.method = "POST";
  debug.url = *url;
  debug.requestHeaders = shown_headers();
  debug.requestBody = format_redacted_request_debug_json(call.body);

  auto sent = http::send(post_json(*url, context, envelope));
  if (!sent) {
    debug.responseBody = "(empty)";
    debug.durationMs = elapsed_ms(start);
    debug.error = sent.error();
    return ProviderFailure{std::string(kGatewayImageFailed), DebugCalls{std::move(debug)}};
  }
  const std::string text = scrub_secret(reply_text(sent->body), context.access_token);
  const json::Value parsed = parse_reply_or_empty_object(text);
  if (sent->status >= 200 && sent->status <= 299) {
    auto reply = rec::read_value<records::ManagedAIRawResponse>(parsed);
    if (!reply) return ProviderFailure{"Vozododer Managed AI returned an invalid image response: " + reply.error(), {}};
    return std::move(reply).value();
  }
  debug.responseStatus = sent->status;
  debug.responseBody = format_provider_response_debug_body(text);
  debug.durationMs = elapsed_ms(start);
  return ProviderFailure{managed_ai_error_message(parsed, kGatewayImageFailed), DebugCalls{std::move(debug)}};
}

}  // namespace voz::ai
