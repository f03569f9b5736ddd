// The advisor tool catalogue: the function tools an advisor chat request offers the model,
// chosen by the persona's tool profile, and the preview of that list for the interface.
#pragma once

#include <string_view>
#include <vector>

#include "ai/features/advisor_instructions.hpp"
#include "records/json.hpp"
#include "records/requests/ai.hpp"
#include "records/results/ai.hpp"

namespace voz::ai {

json::Value book_tool_definition();
json::Value manuscript_context_tool_definition();
// One canon context tool: the base text with the shared suffix, one required `name`.
json::Value context_tool_definition(std::string_view name, std::string_view base_description);
// All 18 tools in catalogue order.
json::Value advisor_tool_catalogue();

// Sets `tools` (the profile's list), `tool_choice` "auto" and `parallel_tool_calls` false.
void add_openai_advisor_tools_to_body(json::Value& body, ChatToolProfile profile);
void add_openai_canon_tools_to_body(json::Value& body);

// The tools a chat request would carry, by name and description; empty for another mode or
// for the local provider.
std::vector<records::AdvisorToolPreviewLine> preview_ai_chat_tools(const records::GenerateAIResponseRequest& request);

}  // namespace voz::ai
