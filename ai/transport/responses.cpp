/*
 * Builds the JSON body of a Responses request and reads the reply back into text, an id and
 * function calls. On the way out, build_openai_text_request_body decides from the request's mode
 * and the model's name which optional settings are sent. On the way back,
 * openai_text_generation_from_value takes the answer text, turns to a refusal or a notice when
 * there is none, and hands the caller's debug calls on in either outcome. Nothing is remembered
 * between calls, and reply fields are type-checked, so a malformed one counts as missing.
 */
#include "ai/transport/responses.hpp"

#include <cmath>

#include "ai/transport/reply_fields.hpp"
#include "ai/transport/settings.hpp"
#include "core/text_util.hpp"

namespace voz::ai {

namespace {

bool is_chat_mode(const records::GenerateAIResponseRequest& r) { return trimmed(r.mode) == "chat"; }

// Requests that may continue an earlier response's thread: advisor chat turns, and the
// Manuscript Intelligence discovery runs, whose follow-up prompt relies on the evidence sent
// earlier in the thread instead of sending it again.
bool continues_response_thread(const records::GenerateAIResponseRequest& r) {
  const std::string mode = trimmed(r.mode);
  return mode == "chat" || mode == "manuscript-character-discovery" || mode == "manuscript-item-discovery" ||
         mode == "manuscript-location-discovery";
}

// What the reply says about an answer it did not finish.
std::string_view incomplete_notice(const json::Value& output) {
  // Comparing an empty optional with text is false, so a reply that gives no reason falls through
  // to the general notice.
  const auto reason = text_at(member(output, "incomplete_details"), "reason");
  if (reason == "content_filter") return "The answer was stopped by the provider's content filter.";
  if (reason == "max_output_tokens") return kCutOffAtOutputLimit;
  return "The answer was cut off before it was finished.";
}

}  // namespace

// Goes by the name alone, trimmed and lower-cased: "GPT-5.1" takes both settings, "o3-mini"
// reasoning only, and "gpt-4o" neither, because the "o" must come first and be followed by a
// digit.
ModelSettings model_settings(std::string_view model) {
  const std::string m = txt::ascii_lower(trimmed(model));
  if (m.starts_with("gpt-5")) return {.reasoning = true, .verbosity = true};
  const bool o_series = m.size() >= 2 && m[0] == 'o' && m[1] >= '0' && m[1] <= '9';
  return {.reasoning = o_series, .verbosity = false};
}

bool is_reasoning_model(std::string_view model) { return model_settings(model).reasoning; }

void add_model_settings(json::Value& body, std::string_view model, const std::optional<std::string>& effort,
                        const std::optional<std::string>& verbosity) {
  const ModelSettings takes = model_settings(model);
  if (takes.reasoning) body["reasoning"] = {{"effort", normalize_openai_reasoning_effort(effort.value_or("medium"))}};
  // Sets one member inside `text`, so the `format` that build_openai_text_request_body adds later
  // can stand beside it.
  if (takes.verbosity) body["text"]["verbosity"] = normalize_openai_verbosity(verbosity.value_or(""));
}

// For example, 1800 answer tokens at "medium" give 1800 + 4096 = 5896. An effort not in the table
// adds nothing.
std::uint32_t output_budget_with_reasoning(std::uint32_t answer_tokens, std::string_view effort) {
  // generous for each effort: unused room costs nothing, a spent budget loses the answer
  static constexpr std::pair<std::string_view, std::uint32_t> kRoom[] = {
      {"minimal", 1024}, {"low", 2048}, {"medium", 4096}, {"high", 8192}, {"xhigh", 16384}};
  const std::string e = normalize_openai_reasoning_effort(effort);
  for (const auto& [name, room] : kRoom)
    if (e == name) return answer_tokens + room;
  return answer_tokens;
}

std::uint32_t max_output_tokens(const std::optional<std::uint32_t>& requested) {
  if (!requested) return 1800;
  // A request for 5 becomes 16; there is no upper bound here.
  return *requested < 16 ? 16 : *requested;
}

json::Value temperature_value(float temperature) {
  // JSON has no number for NaN or infinity.
  if (!std::isfinite(temperature)) return nullptr;
  return static_cast<double>(temperature);
}

// Each character outside ASCII letters, digits, "_" and "-" becomes one underscore, then
// separators at both ends are dropped: "Café plan!" turns into "Caf__plan_" and then "Caf__plan".
std::string response_schema_name(const std::optional<std::string>& name) {
  const std::string t = trimmed(name ? *name : std::string("vozododer_response"));
  std::string cleaned;
  std::size_t i = 0;
  while (i < t.size()) {
    // next_code_point moves i on, so the start is kept. A character that passes the test is a
    // single byte, which makes t[at] the whole of it.
    const std::size_t at = i;
    const char32_t cp = txt::next_code_point(t, i);
    const bool keep =
        (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_' || cp == '-';
    if (keep)
      cleaned.push_back(t[at]);
    else
      cleaned.push_back('_');
  }
  std::size_t b = 0, e = cleaned.size();
  while (b < e && (cleaned[b] == '_' || cleaned[b] == '-')) ++b;
  while (e > b && (cleaned[e - 1] == '_' || cleaned[e - 1] == '-')) --e;
  cleaned = cleaned.substr(b, e - b);
  return cleaned.empty() ? "vozododer_response" : cleaned;
}

json::Value build_openai_text_request_body(const records::GenerateAIResponseRequest& request, const std::string& model,
                                           const std::string& instructions, const std::string& input) {
  // Blank instructions get a default; others are used as given, without trimming.
  std::string text_instructions =
      trimmed(instructions).empty() ? std::string("You are Vozododer's editorial assistant.") : instructions;
  const bool json_mode = request.responseFormat && *request.responseFormat == "json";
  if (json_mode) text_instructions += "\n\nReturn valid JSON only. Do not wrap it in Markdown fences.";

  json::Value body = json::Value::object();
  body["model"] = model;
  body["instructions"] = text_instructions;
  body["input"] = input;
  body["max_output_tokens"] = max_output_tokens(request.maxOutputTokens);
  // models without reasoning refuse the reasoning settings, and all but the GPT-5 family a
  // verbosity: either would fail the request whole
  add_model_settings(body, model, request.reasoningEffort, request.verbosity);
  if (json_mode) {
    // With a schema the reply is held to it strictly; without one, only JSON as such is asked for.
    if (request.responseSchema) {
      body["text"]["format"] = {{"type", "json_schema"},
                                {"name", response_schema_name(request.responseSchemaName)},
                                {"strict", true},
                                {"schema", *request.responseSchema}};
    } else {
      body["text"]["format"] = {{"type", "json_object"}};
    }
  }
  // A chat turn sends no temperature, even when the request carries one.
  const bool chat = is_chat_mode(request);
  // reasoning models refuse sampling settings: the request would fail whole
  if (!chat && request.temperature && !is_reasoning_model(model))
    body["temperature"] = temperature_value(*request.temperature);
  // In other modes a given id is ignored, and a blank one counts as absent, so the request starts
  // without an earlier thread.
  if (continues_response_thread(request) && request.previousResponseId && !trimmed(*request.previousResponseId).empty())
    body["previous_response_id"] = trimmed(*request.previousResponseId);
  return body;
}

namespace {

// The `key` texts of the answer's content parts of that `type`: those of the reply's messages,
// final-answer messages only where the reply marks a phase.
std::string answer_parts(const json::Value& output, std::string_view type, std::string_view key) {
  std::string text;
  const json::Value& items = member(output, "output");
  if (!items.is_array()) return text;
  for (const auto& item : items) {
    if (text_at(item, "type") != "message") continue;
    // messages between tool calls are the model's commentary, not its answer
    const auto phase = text_at(item, "phase");
    if (phase && *phase != "final_answer") continue;
    const json::Value& content = member(item, "content");
    if (!content.is_array()) continue;
    for (const auto& part : content) {
      if (text_at(part, "type") != type) continue;
      // Parts are joined in reply order with nothing between them: "Hel" and "lo" give "Hello".
      if (const auto t = text_at(part, key)) text += *t;
    }
  }
  return text;
}

}  // namespace

// None means the reply is no object. An object without an answer gives empty text, so callers must
// test for both. A top-level `output_text` string wins over the message parts, even when empty.
std::optional<std::string> extract_response_text(const json::Value& output) {
  if (!output.is_object()) return std::nullopt;
  auto ot = output.find("output_text");
  if (ot != output.end() && ot->is_string()) return ot->get<std::string>();
  return answer_parts(output, "output_text", "text");
}

std::optional<std::string> extract_response_id(const json::Value& output) {
  if (!output.is_object()) return std::nullopt;
  auto id = output.find("id");
  if (id == output.end() || !id->is_string()) return std::nullopt;
  std::string t = trimmed(id->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  return t;
}

// The error code decides first. The wording is the fallback for a failure without that code, and
// must both begin with the phrase and contain "not found".
bool names_expired_response(const ProviderFailure& failure) {
  if (failure.error_code == "previous_response_not_found") return true;
  return failure.message.rfind("Previous response with id ", 0) == 0 &&
         failure.message.find("not found") != std::string::npos;
}

// A call without a text call_id or name is skipped, while one whose arguments are missing or not
// text is kept with "{}".
std::vector<OpenAIFunctionCall> extract_function_calls(const json::Value& output) {
  std::vector<OpenAIFunctionCall> calls;
  if (!output.is_object()) return calls;
  auto items = output.find("output");
  if (items == output.end() || !items->is_array()) return calls;
  for (const auto& item : *items) {
    if (!item.is_object()) continue;
    auto type = item.find("type");
    if (type == item.end() || !type->is_string() || *type != "function_call") continue;
    auto call_id = item.find("call_id");
    auto name = item.find("name");
    if (call_id == item.end() || !call_id->is_string() || name == item.end() || !name->is_string()) continue;
    auto args = item.find("arguments");
    calls.push_back({call_id->get<std::string>(), name->get<std::string>(),
                     args != item.end() && args->is_string() ? args->get<std::string>() : std::string("{}")});
  }
  return calls;
}

ProviderResult<OpenAITextGeneration> openai_text_generation_from_value(
    const json::Value& output, DebugCalls debug_calls, std::vector<records::AdvisorEvidenceToolCall> evidence,
    std::string operation_id, std::vector<std::string> usage_event_ids) {
  auto text = extract_response_text(output);
  const bool incomplete = text_at(output, "status") == "incomplete";
  if (!text || trimmed(*text).empty()) {
    // a model that declines says why in a refusal part instead of an answer
    std::string refusal = answer_parts(output, "refusal", "refusal");
    // The refusal is looked for before the incomplete notice, so the model's own words win when a
    // reply has both.
    if (!trimmed(refusal).empty()) return ProviderFailure{trimmed(refusal), std::move(debug_calls)};
    return ProviderFailure{std::string(incomplete ? incomplete_notice(output) : kEmptyResponse),
                           std::move(debug_calls)};
  }
  OpenAITextGeneration g;
  g.text = std::move(*text);
  // A partial answer is kept as a success, with the notice set off by a blank line.
  if (incomplete) {
    g.text += "\n\n";
    g.text += incomplete_notice(output);
  }
  g.evidence = std::move(evidence);
  g.debug_calls = std::move(debug_calls);
  g.operation_id = std::move(operation_id);
  g.usage_event_ids = std::move(usage_event_ids);
  g.response_id = extract_response_id(output);
  return g;
}

}  // namespace voz::ai
