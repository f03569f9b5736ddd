// generate_act_summary_for_manuscript_unit: an act's planning summary drafted by the model
// from the act's included chapters, returned (never written into the act file).
#pragma once

#include <string>
#include <string_view>

#include "core/command_table.hpp"
#include "records/requests/ai.hpp"
#include "records/requests/ai_chat.hpp"
#include "records/results/ai_chat.hpp"

namespace voz::ai {

struct ActSummaryInputContext;

std::string act_summary_system_prompt();
std::string act_summary_user_message(const ActSummaryInputContext& input);
// The text request of a summary: mode "summarize", the two messages, 1800 output tokens.
records::GenerateAIResponseRequest act_summary_text_request(const std::string& project_folder,
                                                            const records::GenerateActSummaryRequest& request,
                                                            const ActSummaryInputContext& input);

// The model's text with a surrounding ```markdown fence taken off and "## Act Summary" in front
// unless it already starts with that heading (in any ASCII case).
std::string ensure_act_summary_heading(std::string_view text);

Result<records::GenerateActSummaryResult> generate_act_summary_for_manuscript_unit(
    const core::AppHandle& app, const records::GenerateActSummaryRequest& request);

}  // namespace voz::ai
