// The small pure functions that decide which AI setting values exist: provider, review mode,
// persona, models, reasoning effort, verbosity, image size, the Ollama address and model, and
// the feature ids that requests and usage lines carry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/requests/ai.hpp"
#include "records/result.hpp"

namespace voz::ai {

// Every normaliser trims Unicode white space first and then compares exactly.
std::string normalize_ai_provider(std::string_view provider);
// One of the eight review modes, or "Choose a valid AI review mode.".
Result<std::string> normalize_ai_mode(std::string_view mode);
std::string normalize_chat_persona_id(std::string_view persona_id);
std::string normalize_openai_model(std::string_view model);
std::string normalize_openai_reasoning_effort(std::string_view effort);
std::string normalize_openai_verbosity(std::string_view verbosity);
std::string normalize_openai_image_size(const std::optional<std::string>& size);
// WIDTHxHEIGHT: multiples of 16, longer edge at most 3840 and at most 3x the shorter one,
// 655,360 to 8,294,400 pixels. Not trimmed.
bool is_valid_openai_image_size(std::string_view size);

inline constexpr std::string_view kDefaultOllamaBaseUrl = "http://localhost:11434/api";
inline constexpr std::string_view kDefaultOllamaModel = "llama3.2";
std::string normalize_ollama_base_url(std::string_view url);
// The address the chat and model-list endpoints sit under: the normalised address, with
// "/api" added when it names only the server (http://localhost:11434).
std::string ollama_api_base_url(std::string_view url);
std::string normalize_ollama_model(std::string_view model);

// The usage-ledger feature of a review mode: "ai", "chat", "summarize" or "ai-<mode>".
std::string ai_feature_for_mode(std::string_view mode);
// The managed gateway's feature id of a text request.
std::string managed_ai_feature_for_text_request(const records::GenerateAIResponseRequest& request);

// Unicode-trimmed copy.
std::string trimmed(std::string_view text);

}  // namespace voz::ai
