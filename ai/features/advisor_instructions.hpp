// The advisor's tool profile per Editorial Board persona, and the instructions an advisor chat
// turn carries: the quote rule, a tool-use section that fits the profile and the compliance
// check last; follow-up requests of the turn carry the composed text again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/json.hpp"
#include "records/requests/ai.hpp"

namespace voz::ai {

enum class ChatToolProfile {
  DevelopmentalEditor,
  CharacterPsychologist,
  ContinuityEditor,
  WorldbuildingAuditor,
  FirstTimeReader,
  WritingCoach,
};

// The profile of a request's persona; DevelopmentalEditor for a missing or unknown persona.
ChatToolProfile request_chat_tool_profile(const records::GenerateAIResponseRequest& request);
std::string_view chat_tool_profile_display_name(ChatToolProfile profile);

// Fixed texts of the composition.
std::string_view advisor_quote_rule();
std::string_view advisor_final_compliance_check();
std::string_view advisor_persona_priorities(ChatToolProfile profile);  // empty for the first-time reader
std::string_view advisor_canon_tool_rules();
std::string_view advisor_reading_rules();
// What the final request of a turn says once the tool budget is spent.
std::string_view advisor_tool_budget_message(ChatToolProfile profile);

// The text before the first "\n\n# Final Compliance Check", trailing white space removed.
std::string instructions_without_final_compliance(std::string_view text);
// Replaces the body's `instructions` with the advisor composition for the profile.
void add_openai_advisor_instructions_to_body(json::Value& body, ChatToolProfile profile);
// Sets `instructions` to the trimmed kept text; leaves the body alone when there is none.
void add_openai_advisor_continuation_instructions(json::Value& body, const std::optional<std::string>& text);

}  // namespace voz::ai
