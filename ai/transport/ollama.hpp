// The local Ollama server: one non-streaming chat request per text request, with a debug
// record and a usage line per call.
#pragma once

#include <cstdint>
#include <string>

#include "ai/transport/responses.hpp"
#include "records/requests/ai.hpp"

namespace voz::ai {

inline constexpr std::string_view kOllamaUnreachable = "Could not connect to Ollama. Make sure Ollama is running.";
inline constexpr std::string_view kOllamaModelMissing =
    "The selected Ollama model was not found. Pull the model first.";

// The text for a reply outside 200-299: a missing model, else the server's own error text
// with the status.
std::string ollama_status_message(std::uint16_t status, const json::Value& reply);
// "Ollama returned HTTP <status>: <its error text>" (or without the text when it gave none).
std::string ollama_http_error_message(std::uint16_t status, const json::Value& reply);
// The answer of a chat reply's content: a leading <think>...</think> block (the model's
// reasoning, which some models write into the content) is not part of it.
std::string ollama_answer_text(std::string_view content);
// The chat request body of a conversation.
json::Value build_ollama_chat_body(const records::GenerateAIResponseRequest& request, const std::string& model);

// `model` is sent as given (normally normalize_ollama_model of the request's model).
ProviderResult<OpenAITextGeneration> generate_ollama_text_with_debug(const records::GenerateAIResponseRequest& request,
                                                                     const std::string& model);

}  // namespace voz::ai
