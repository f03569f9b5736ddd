// The steps of one text generation through the managed gateway: the conversation turned into
// instructions and input, one request per step, and the answer read from the last reply. The
// generation itself (with the advisor tool loop) is built on it one layer up.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ai/transport/gateway.hpp"
#include "ai/transport/responses.hpp"
#include "core/command_table.hpp"
#include "records/requests/ai.hpp"

namespace voz::ai {

// The state of one generation on the gateway path. Every step goes out through send(), which
// wraps the body in the envelope, records the trace and debug call and keeps the reply id and
// output object; a multi-step turn (tool calls and their follow-up requests) builds on it.
struct GatewayTurn {
  const core::AppHandle* app = nullptr;
  const records::GenerateAIResponseRequest* request = nullptr;
  ManagedAIRequestContext context;
  std::string model;
  std::string operation_id;
  std::optional<std::filesystem::path> envelope_project;
  std::string feature;
  DebugCalls debug_calls;
  std::vector<std::string> reply_ids;
  json::Value latest_output;

  // Sends one body; on a reply its id is kept and its `response` becomes latest_output.
  ProviderResult<Unit> send(std::string_view stage, const json::Value& body);
  // The answer from latest_output, with everything gathered so far.
  ProviderResult<OpenAITextGeneration> finish(std::vector<records::AdvisorEvidenceToolCall> evidence = {},
                                              std::vector<records::CanonMutationProposal> proposals = {});
};

// The instructions (system messages) and the input text (every other message) of a conversation.
std::string conversation_instructions(const std::vector<records::AIMessage>& messages);
std::string conversation_input(const std::vector<records::AIMessage>& messages);

}  // namespace voz::ai
