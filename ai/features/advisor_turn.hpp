// One text generation through the managed gateway, and for an advisor chat turn the tool-call
// loop: the model's function calls run against the book, their outputs go back in follow-up
// requests, for at most four tool passes and one final request without tools.
#pragma once

#include <string>

#include "ai/transport/provider_call.hpp"
#include "ai/transport/responses.hpp"
#include "core/command_table.hpp"
#include "records/requests/ai.hpp"

namespace voz::ai {

inline constexpr int kAdvisorToolPasses = 4;
inline constexpr std::string_view kMissingToolResponseId = "The OpenAI tool response did not include a response id.";

// Answers a request through the gateway. `model` is already normalised by the caller.
ProviderResult<OpenAITextGeneration> generate_openai_text_with_debug(const core::AppHandle& app,
                                                                     const records::GenerateAIResponseRequest& request,
                                                                     const std::string& model);
// The same, keeping only the answer text or the error text.
Result<std::string> generate_openai_text(const core::AppHandle& app, const records::GenerateAIResponseRequest& request,
                                         const std::string& model);

}  // namespace voz::ai
