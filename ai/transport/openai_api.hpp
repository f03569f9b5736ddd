// Direct calls to the OpenAI API with the user's own key: the provider test and the model list.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ai/transport/usage.hpp"
#include "core/command_table.hpp"
#include "records/requests/ai.hpp"
#include "records/results/ai.hpp"

namespace voz::ai {

// The public OpenAI API. Tests point it at a stand-in through the runner's option or
// set_openai_api_base_for_tests; nothing the application reads can change it.
inline constexpr std::string_view kOpenAIApiBase = "https://api.openai.com";
std::string openai_api_base();
void set_openai_api_base_for_tests(std::optional<std::string> base);

// Token counts of an OpenAI reply's `usage` block.
std::optional<TokenUsage> extract_openai_usage(const json::Value& reply);
std::string openai_status_message_from_value(std::uint16_t status, const json::Value& reply);

// The price list of the editor preferences; an empty list when they cannot be read.
using PriceSource = std::function<PriceList(const core::AppHandle&)>;

Result<records::TestAIProviderResult> test_ai_provider(const core::AppHandle& app,
                                                       const records::TestAIProviderRequest& request,
                                                       const PriceSource& prices);

std::vector<std::string> ranked_openai_text_models(const std::vector<std::string>& ids);
std::vector<std::string> ranked_openai_image_models(const std::vector<std::string>& ids);
std::string openai_models_status_message(std::uint16_t status, const json::Value& reply);
Result<records::OpenAiModelsResult> list_openai_models(const core::AppHandle& app);

}  // namespace voz::ai
