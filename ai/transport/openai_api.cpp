/*
 * Tests an AI provider and lists OpenAI models, turning each reply into a result record or a
 * message for the user. test_ai_provider picks the Ollama or the OpenAI path from the normalised
 * provider name, and list_openai_models stands beside it with its own request. Both OpenAI calls
 * keep one order: read the key, send, scrub the key from the reply text, parse that text, and only
 * then fill debug fields and messages. The test paths also write usage events, while the listing
 * writes none. The only mutable state shared between calls is the test base address, held under a
 * mutex.
 */
#include "ai/transport/openai_api.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "ai/transport/debug_text.hpp"
#include "ai/transport/http.hpp"
#include "ai/transport/key_store.hpp"
#include "ai/transport/ollama.hpp"
#include "ai/transport/provider_call.hpp"
#include "ai/transport/reply_fields.hpp"
#include "ai/transport/settings.hpp"
#include "core/clock.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::ai {

namespace {

// Guards g_test_base. The reader returns a copy made under the lock, so a caller never holds a
// reference that a later set could invalidate.
std::mutex g_base_mutex;
std::optional<std::string> g_test_base;

constexpr std::string_view kProviderFailed = "The AI provider could not complete the request.";
constexpr std::string_view kRateLimited =
    "The provider reported a rate limit. Try again later or choose a different model.";
constexpr std::string_view kOutOfCredits =
    "The OpenAI account has run out of credits. Check its plan and billing details, then try again.";

// Accepts non-negative integers only: 12 gives 12, while -1, 12.5, "12" and a missing key give
// none, so an unreported count stays distinct from a reported zero.
std::optional<std::uint64_t> count_at(const json::Value& obj, std::string_view key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // The sign is tested before the cast, because -1 would otherwise wrap to 18446744073709551615.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

// A 429 is either a rate limit (wait and retry) or an account out of credits (retrying
// cannot help); the error's code tells them apart.
std::string_view too_many_requests_message(const json::Value& reply) {
  const json::Value& error = member(reply, "error");
  // Either field is enough. A reply without an error object makes both lookups empty, and the
  // answer is then the rate limit text.
  if (text_at(error, "code") == "insufficient_quota" || text_at(error, "type") == "insufficient_quota")
    return kOutOfCredits;
  return kRateLimited;
}

// The project is optional context for the usage event, so a missing, blank or unusable path gives
// none instead of failing the provider test.
std::optional<std::filesystem::path> optional_project(const std::optional<std::string>& path) {
  if (!path || trimmed(*path).empty()) return std::nullopt;
  auto root = project::normalize_project_path(*path);
  if (!root) return std::nullopt;
  return *root;
}

}  // namespace

std::string openai_api_base() {
  std::lock_guard lk(g_base_mutex);
  return g_test_base ? *g_test_base : std::string(kOpenAIApiBase);
}

// No value restores the public address. Callers append paths such as "/v1/models", so a base that
// ends in a slash would yield a double slash.
void set_openai_api_base_for_tests(std::optional<std::string> base) {
  std::lock_guard lk(g_base_mutex);
  g_test_base = std::move(base);
}

std::optional<TokenUsage> extract_openai_usage(const json::Value& reply) {
  // Presence is tested before the indexing, since a const value cannot gain a missing member.
  if (!reply.is_object() || !reply.contains("usage")) return std::nullopt;
  const json::Value& usage = reply["usage"];
  // A `usage` of the wrong type still gives a TokenUsage, with these five counts empty, because
  // count_at and member accept a value of any type.
  TokenUsage t;
  t.input = count_at(usage, "input_tokens");
  t.output = count_at(usage, "output_tokens");
  t.total = count_at(usage, "total_tokens");
  t.cached_input = count_at(member(usage, "input_tokens_details"), "cached_tokens");
  t.reasoning = count_at(member(usage, "output_tokens_details"), "reasoning_tokens");
  return t;
}

// Only 400 and 429 look into the reply; the other cases depend on the status alone. An empty
// object is fine as the reply and leads to the general text of its status.
std::string openai_status_message_from_value(std::uint16_t status, const json::Value& reply) {
  const json::Value& error = member(reply, "error");
  const auto param = text_at(error, "param");
  const auto message = text_at(error, "message");
  switch (status) {
    case 400: {
      // Tested before the provider's message, so this parameter gets its fixed text even when the
      // reply also explains the error.
      if (param && *param == "max_output_tokens")
        return "The OpenAI test request used an invalid token limit. Try again with the updated test request.";
      // a message that quotes a key is never shown
      if (message && !message->empty() && message->find("sk-") == std::string::npos) {
        // Exactly 240 characters are shown whole; 241 are cut to the first 240 and followed by
        // "...".
        std::string shown = char_count(*message) > 240 ? first_chars(*message, 240) + "..." : *message;
        return "OpenAI rejected the request: " + shown;
      }
      // Reached when the message is missing, empty or contains "sk-".
      return "The selected OpenAI model was rejected by the Responses API. Refresh models and choose one available to "
             "this key.";
    }
    case 401:
      return "OpenAI API key was rejected. Update the saved key and try again.";
    case 404:
      return "The selected OpenAI model is not available to this key. Refresh models and choose one from the list.";
    case 429:
      return std::string(too_many_requests_message(reply));
    case 502:
      return "OpenAI returned 502 Bad Gateway. The provider likely failed upstream or timed out while processing the "
             "request; retrying may succeed.";
    default:
      return std::string(kProviderFailed);
  }
}

namespace {

// Asks the server for its tag list to learn whether it answers. The model is only echoed in the
// result, not looked up in that list. Failures come back as an error, where test_openai mostly
// answers a result with success false.
Result<records::TestAIProviderResult> test_ollama(const records::TestAIProviderRequest& request,
                                                  const std::string& model) {
  const std::string base =
      ollama_api_base_url(request.ollamaBaseUrl ? *request.ollamaBaseUrl : std::string(kDefaultOllamaBaseUrl));
  // Trailing slashes go before the path is added, so a base ending in "/api//" gives "/api/tags".
  // The usage metadata keeps the base as it was before this trimming.
  std::string url = base;
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += "/tags";
  AIUsageContext usage;
  usage.project = optional_project(request.projectPath);
  usage.operation_id = core::new_ai_operation_id();
  usage.provider = "ollama";
  usage.model = model;
  usage.feature = "provider-test";
  usage.stage = "tags";
  usage.metadata = {{"baseUrl", base}};

  // A steady clock keeps the duration right when the system time is changed during the call.
  const auto start = std::chrono::steady_clock::now();
  http::Request req;
  req.url = url;
  auto sent = http::send(req);
  const auto duration = elapsed_ms(start);
  if (!sent) {
    append_unanswered_usage_event(usage, duration, sent.error(), url);
    return err(std::string(kOllamaUnreachable));
  }
  const bool success = sent->status >= 200 && sent->status <= 299;
  // Listing tags generates nothing, so the place where test_openai passes token counts stays
  // empty.
  append_ai_usage_event(usage, success ? "success" : "error", duration, std::nullopt, std::nullopt,
                        {{"responseStatus", sent->status}, {"url", url}});
  // the server answered, so it runs: what it said is more use than "not running"
  if (!success)
    return err(ollama_http_error_message(sent->status, parse_reply_or_empty_object(reply_text(sent->body))));
  return records::TestAIProviderResult{"ollama", model, true, "Ollama is reachable.", {}};
}

// Sends a small real generation request. Only a missing key is an error; a lost connection or a
// refused request is a result with success false, so that its debug record still reaches the
// caller.
Result<records::TestAIProviderResult> test_openai(const core::AppHandle& app,
                                                  const records::TestAIProviderRequest& request,
                                                  const std::string& model, const PriceSource& prices) {
  auto key = read_openai_api_key(app);
  if (!key) return err(std::string(kKeyNotConfigured));
  AIUsageContext usage;
  // Calling an empty std::function throws, so without a price source the list is simply empty.
  usage.prices = prices ? prices(app) : PriceList{};
  usage.project = optional_project(request.projectPath);
  usage.operation_id = core::new_ai_operation_id();
  usage.provider = "openai";
  usage.model = model;
  usage.feature = "provider-test";
  usage.stage = "connection-test";
  usage.metadata = json::Value::object();

  // The limit of 16 is also the lowest value that max_output_tokens lets through for ordinary
  // requests.
  json::Value body = {
      {"model", model}, {"instructions", "Reply with OK."}, {"input", "Connection test."}, {"max_output_tokens", 16}};
  const std::string url = openai_api_base() + "/v1/responses";
  records::AIProviderDebugCall debug;
  debug.label = "Test OpenAI Responses API";
  debug.method = "POST";
  debug.url = url;
  // Written by hand with a placeholder, because the debug record is returned to the caller; the
  // real key goes into req.bearer_token alone.
  debug.requestHeaders = {"Content-Type: application/json", "Authorization: Bearer [redacted]"};
  debug.requestBody = format_debug_json(body);

  const auto start = std::chrono::steady_clock::now();
  http::Request req;
  req.method = "POST";
  req.url = url;
  req.headers = {{"Content-Type", "application/json"}};
  req.bearer_token = *key;
  req.body = json::to_compact(body);
  auto sent = http::send(req);
  if (!sent) {
    // Must run before the return below, which moves the debug record into the result.
    record_unanswered_call(debug, usage, elapsed_ms(start), sent.error(), url);
    return records::TestAIProviderResult{"openai", model, false, std::string(kProviderFailed), {std::move(debug)}};
  }
  // Scrubbing comes before parsing, so the debug body and an error message taken from the parsed
  // reply both derive from the scrubbed text.
  const std::string text = scrub_secret(reply_text(sent->body), *key);
  const json::Value parsed = parse_reply_or_empty_object(text);
  // Taken after reading and parsing the reply, so it includes that work; test_ollama stops its
  // clock right after the send.
  const auto duration = elapsed_ms(start);
  debug.responseStatus = sent->status;
  debug.responseBody = format_debug_body(text);
  debug.durationMs = duration;
  const bool success = sent->status >= 200 && sent->status <= 299;
  append_ai_usage_event(usage, success ? "success" : "error", duration, extract_openai_usage(parsed), std::nullopt,
                        {{"responseStatus", sent->status}, {"url", url}});
  return records::TestAIProviderResult{
      "openai",
      model,
      success,
      success ? std::string("OpenAI API key is configured.") : openai_status_message_from_value(sent->status, parsed),
      {std::move(debug)}};
}

}  // namespace

// Whatever the normaliser does not turn into "ollama" goes to OpenAI. Each model name passes
// through its own provider's normaliser, and prices matter to the OpenAI path only.
Result<records::TestAIProviderResult> test_ai_provider(const core::AppHandle& app,
                                                       const records::TestAIProviderRequest& request,
                                                       const PriceSource& prices) {
  const std::string provider = normalize_ai_provider(request.provider);
  if (provider == "ollama") return test_ollama(request, normalize_ollama_model(request.model));
  return test_openai(app, request, normalize_openai_model(request.model), prices);
}

namespace {

// The position is the rank: ranked() puts earlier names first, so reordering this list reorders
// the models offered.
constexpr std::string_view kPreferredText[] = {"gpt-5.5", "gpt-5.4",      "gpt-5.4-mini", "gpt-5.1",
                                               "gpt-4.1", "gpt-4.1-mini", "gpt-4o",       "gpt-4o-mini"};
constexpr std::string_view kPreferredImage[] = {"gpt-image-2", "gpt-image-1", "dall-e-3", "dall-e-2"};
// Matched as substrings of the lower-cased id, so entries must be lower case. "gpt-3" drops
// "gpt-3.5-turbo", for example.
constexpr std::string_view kTextExclusions[] = {"audio",  "clip",  "codex",      "dall-e",      "edit",     "embedding",
                                                "gpt-3",  "image", "instruct",   "moderation",  "realtime", "search",
                                                "speech", "tts",   "transcribe", "translation", "whisper"};

// Puts preferred ids first in the order of their list, then the rest in byte order: gpt-4o, gpt-9,
// gpt-5.5 become gpt-5.5, gpt-4o, gpt-9. The match is exact and case-sensitive, and a preferred
// name missing from the ids is not added.
template <std::size_t N>
std::vector<std::string> ranked(std::vector<std::string> ids, const std::string_view (&preferred)[N]) {
  auto rank = [&](const std::string& id) -> std::size_t {
    for (std::size_t i = 0; i < N; ++i)
      if (id == preferred[i]) return i;
    return N;
  };
  std::stable_sort(ids.begin(), ids.end(), [&](const std::string& a, const std::string& b) {
    const std::size_t ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    // Two ids sharing a rank below N are the same name, so neither precedes the other. All others
    // share rank N and are compared by text.
    if (ra < N) return false;
    return a < b;
  });
  return ids;
}

// substr stops at the end of the text, so a text shorter than the prefix compares unequal instead
// of throwing.
bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

// An id needs a known prefix and none of the excluded words: "o3-mini" stays, "gpt-4o-mini-tts"
// falls to "tts", and "chatgpt-4o-latest" has no matching prefix. Lower case serves the comparison
// only; ids keep their spelling.
std::vector<std::string> ranked_openai_text_models(const std::vector<std::string>& ids) {
  std::vector<std::string> kept;
  for (const auto& id : ids) {
    const std::string lower = txt::ascii_lower(id);
    bool excluded = false;
    for (auto w : kTextExclusions)
      if (lower.find(w) != std::string::npos) excluded = true;
    if (excluded) continue;
    if (starts(lower, "gpt-") || starts(lower, "o1") || starts(lower, "o3") || starts(lower, "o4")) kept.push_back(id);
  }
  return ranked(std::move(kept), kPreferredText);
}

// No id can appear in both rankings, since "image" and "dall-e" are also among the text
// exclusions.
std::vector<std::string> ranked_openai_image_models(const std::vector<std::string>& ids) {
  std::vector<std::string> kept;
  for (const auto& id : ids) {
    const std::string lower = txt::ascii_lower(id);
    if (lower.find("image") != std::string::npos || starts(lower, "dall-e")) kept.push_back(id);
  }
  return ranked(std::move(kept), kPreferredImage);
}

// The message is lower-cased for the search and never shown. A missing one becomes empty text,
// which does not contain "model", so such a 400 gets the general answer at the end.
std::string openai_models_status_message(std::uint16_t status, const json::Value& reply) {
  const std::string message = txt::ascii_lower(text_at(member(reply, "error"), "message").value_or(""));
  if (status == 400 && message.find("model") != std::string::npos)
    return "OpenAI could not list models for this key. Update the key or choose a model manually after the provider is "
           "available.";
  if (status == 401) return "OpenAI API key was rejected. Update the saved key and try again.";
  if (status == 429) return std::string(too_many_requests_message(reply));
  return "Could not load OpenAI models right now.";
}

// A missing key, a failed send or a status outside 200 to 299 gives an error with text alone; the
// debug record is returned only with a successful list.
Result<records::OpenAiModelsResult> list_openai_models(const core::AppHandle& app) {
  auto key = read_openai_api_key(app);
  if (!key) return err(std::string(kKeyNotConfigured));
  const std::string url = openai_api_base() + "/v1/models";
  const auto start = std::chrono::steady_clock::now();
  http::Request req;
  req.url = url;
  req.bearer_token = *key;
  auto sent = http::send(req);
  if (!sent) return err(std::string(kProviderFailed));
  const std::string text = scrub_secret(reply_text(sent->body), *key);
  const json::Value parsed = parse_reply_or_empty_object(text);
  records::AIProviderDebugCall debug;
  debug.label = "List OpenAI models";
  debug.method = "GET";
  debug.url = url;
  debug.requestHeaders = {"Authorization: Bearer [redacted]"};
  debug.requestBody = "(empty)";
  debug.responseStatus = sent->status;
  debug.responseBody = format_debug_body(text);
  debug.durationMs = elapsed_ms(start);
  if (sent->status < 200 || sent->status > 299) return err(openai_models_status_message(sent->status, parsed));

  std::vector<std::string> ids;
  const json::Value& data = member(parsed, "data");
  // Entries without a text id are skipped. A successful reply without a `data` array gives empty
  // lists, not an error.
  if (data.is_array())
    for (const auto& e : data)
      if (auto id = text_at(e, "id")) ids.push_back(*id);
  // std::unique removes only neighbouring duplicates, so the sort must come first; it also leaves
  // allModels in byte order.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  records::OpenAiModelsResult out;
  // Both rankings read ids, so they must run before it is moved into allModels.
  out.textModels = ranked_openai_text_models(ids);
  out.imageModels = ranked_openai_image_models(ids);
  out.allModels = std::move(ids);
  out.debug.push_back(std::move(debug));
  return out;
}

}  // namespace voz::ai
