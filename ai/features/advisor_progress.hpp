// What an advisor turn tells the interface while it works (vozododer:advisor-progress) and
// what it keeps of every tool call: the evidence record returned with the answer and the
// ai.advisor_tool_call line of the project's application log.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ai/transport/responses.hpp"
#include "core/command_table.hpp"
#include "records/json.hpp"
#include "records/requests/ai.hpp"
#include "records/results/ai.hpp"

namespace voz::ai {

inline constexpr std::string_view kAdvisorProgressEvent = "vozododer:advisor-progress";

// Sends the event when the request carries a non-blank clientOperationId; never fails.
void emit_advisor_progress(const core::AppHandle& app, const records::GenerateAIResponseRequest& request,
                           std::string_view stage, std::string message,
                           const std::optional<records::AdvisorEvidenceToolCall>& tool_call = std::nullopt);

// Phases "started", "accepted", "continued", "finalizing" (anything else: working).
std::string managed_ai_progress_message(const std::optional<std::string>& execution_tier, std::string_view phase);
// Phases "started", "finished", "failed".
std::string advisor_tool_progress_message(std::string_view tool_name, std::string_view phase,
                                          const std::optional<std::string>& detail);

// White space runs joined by single spaces, cut to 220 characters plus "...".
std::string truncate_advisor_evidence_text(std::string_view text);
records::AdvisorEvidenceToolCall advisor_evidence_tool_call(const OpenAIFunctionCall& call, const json::Value& output,
                                                            std::string_view status);
// Appends the ai.advisor_tool_call event; answers its id or nothing (never fails the caller).
std::optional<std::string> append_advisor_tool_call_log(const std::filesystem::path& project_root,
                                                        const std::string& operation_id, const std::string& feature,
                                                        const std::string& stage, const std::string& call_id,
                                                        const records::AdvisorEvidenceToolCall& record);

struct AdvisorToolSuccess {
  json::Value output;
  records::AdvisorEvidenceToolCall record;
};

// Runs one call and logs it (one log event per call, success or not).
Result<AdvisorToolSuccess> execute_and_log_advisor_tool_call(const std::filesystem::path& project_root,
                                                             const records::GenerateAIResponseRequest& request,
                                                             const std::string& operation_id,
                                                             const std::string& feature, const std::string& stage,
                                                             const OpenAIFunctionCall& call);

}  // namespace voz::ai
