#include "ai/transport/text_generation.hpp"

#include "ai/transport/settings.hpp"
#include "core/clock.hpp"
#include "project/paths.hpp"

namespace voz::ai {

std::string conversation_instructions(const std::vector<records::AIMessage>& messages) {
  std::string out;
  for (const auto& m : messages) {
    if (m.role != "system") continue;
    std::string c = trimmed(m.content);
    if (c.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += c;
  }
  return out;
}

std::string conversation_input(const std::vector<records::AIMessage>& messages) {
  std::string out;
  bool first = true;
  for (const auto& m : messages) {
    if (m.role == "system") continue;
    if (!first) out += "\n\n";
    first = false;
    out += m.role == "assistant" ? "Assistant" : "User";
    out += ":\n";
    out += trimmed(m.content);
  }
  return out;
}

ProviderResult<Unit> GatewayTurn::send(std::string_view stage, const json::Value& body) {
  GatewayTextCall call;
  call.project = envelope_project;
  call.execution_tier = request->executionTier;
  call.document_id = request->sourceDocumentId;
  call.feature = feature;
  call.operation_id = operation_id;
  call.stage = std::string(stage);
  call.body = body;
  VOZ_TRY(reply, send_managed_ai_raw_response_with_debug(context, call, debug_calls));
  reply_ids.push_back(reply.id);
  latest_output = std::move(reply.response);
  return Unit{};
}

ProviderResult<OpenAITextGeneration> GatewayTurn::finish(std::vector<records::AdvisorEvidenceToolCall> evidence,
                                                         std::vector<records::CanonMutationProposal> proposals) {
  auto g = openai_text_generation_from_value(latest_output, std::move(debug_calls), std::move(evidence), operation_id,
                                             std::move(reply_ids));
  if (g) g.value().proposals = std::move(proposals);
  return g;
}

}  // namespace voz::ai
