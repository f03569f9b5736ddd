// OpenAI Responses request bodies for text requests and the reading of Responses output
// objects: the answer text, the response id and the model's function calls.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ai/transport/provider_call.hpp"
#include "records/json.hpp"
#include "records/requests/ai.hpp"
#include "records/results/ai.hpp"
#include "records/results/codex.hpp"

namespace voz::ai {

inline constexpr std::string_view kEmptyResponse = "The AI provider returned an empty response.";
inline constexpr std::string_view kCutOffAtOutputLimit = "The answer was cut off at the output limit.";

// The settings a Responses model takes besides its input. The GPT-5 family takes reasoning
// settings and a verbosity, the o-series reasoning settings only; the others (gpt-4.1,
// gpt-4o, ...) neither. Each refuses, with HTTP 400, the settings it does not take.
struct ModelSettings {
  bool reasoning = false;  // `reasoning.effort`; such a model refuses sampling settings (a temperature)
  bool verbosity = false;  // `text.verbosity` other than "medium"
};
ModelSettings model_settings(std::string_view model);
// Models that take reasoning settings (the GPT-5 family and the o-series).
bool is_reasoning_model(std::string_view model);
// Sets `reasoning.effort` (normalised, "medium" when absent) and `text.verbosity` (normalised)
// in the body, each only where the model takes it.
void add_model_settings(json::Value& body, std::string_view model, const std::optional<std::string>& effort,
                        const std::optional<std::string>& verbosity);
// An output token budget for an answer of about `answer_tokens` that leaves room for the
// reasoning the effort asks for: reasoning tokens count against the same limit.
std::uint32_t output_budget_with_reasoning(std::uint32_t answer_tokens, std::string_view effort);

// The plain Responses body of a text request (model already normalised by the caller).
json::Value build_openai_text_request_body(const records::GenerateAIResponseRequest& request, const std::string& model,
                                           const std::string& instructions, const std::string& input);
// "vozododer_response" unless the name keeps something after cleaning.
std::string response_schema_name(const std::optional<std::string>& name);
// maxOutputTokens raised to 16, 1800 when absent.
std::uint32_t max_output_tokens(const std::optional<std::uint32_t>& requested);
// A 32-bit temperature widened to a double; null when not finite.
json::Value temperature_value(float temperature);

struct OpenAIFunctionCall {
  std::string call_id;
  std::string name;
  std::string arguments;  // JSON text as the model sent it
};

// One finished text generation (gateway or Ollama).
struct OpenAITextGeneration {
  std::string text;
  std::vector<records::AdvisorEvidenceToolCall> evidence;
  std::vector<records::CanonMutationProposal> proposals;  // made by the proposal tools
  DebugCalls debug_calls;
  std::string operation_id;
  std::vector<std::string> usage_event_ids;
  std::optional<std::string> response_id;
};

// The answer: the `output_text` parts of the reply's messages (final-answer messages only
// where the reply marks a phase); reasoning items and commentary are left out.
std::optional<std::string> extract_response_text(const json::Value& output);
std::optional<std::string> extract_response_id(const json::Value& output);
std::vector<OpenAIFunctionCall> extract_function_calls(const json::Value& output);
// A refusal of the request's previous_response_id: the response it names has expired or was
// deleted, so the thread cannot go on from it.
bool names_expired_response(const ProviderFailure& failure);

// The finished generation, or "The AI provider returned an empty response." with the debug calls;
// a reply that holds only the model's refusal fails with the refusal's text.
// A reply the service marks incomplete says so: a notice follows its text, and one without
// any text is an error.
ProviderResult<OpenAITextGeneration> openai_text_generation_from_value(
    const json::Value& output, DebugCalls debug_calls, std::vector<records::AdvisorEvidenceToolCall> evidence,
    std::string operation_id, std::vector<std::string> usage_event_ids);

}  // namespace voz::ai
