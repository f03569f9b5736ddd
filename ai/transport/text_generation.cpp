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
  auto reply = send_managed_ai_raw_response_with_debug(context, call, debug_calls);
  if (!reply) return std::move(reply.failure());
  reply_ids.push_back(reply.value().id);
  latest_output = std::move(reply.value().response);
  return Unit{};
}

ProviderResult<OpenAITextGeneration> GatewayTurn::finish(std::vector<records::AdvisorEvidenceToolCall> evidence) {
  return openai_text_generation_from_value(latest_output, std::move(debug_calls), std::move(evidence), operation_id,
                                           std::move(reply_ids));
}

ProviderResult<OpenAITextGeneration> generate_openai_text_with_debug(const core::AppHandle& app,
                                                                     const records::GenerateAIResponseRequest& request,
                                                                     const std::string& model) {
  auto context = managed_ai_context_from_options(request.aiGatewayUrl, request.aiAccessToken);
  if (!context) return ProviderFailure{std::string(kSignInRequired), {}};

  GatewayTurn turn;
  turn.app = &app;
  turn.request = &request;
  turn.context = std::move(*context);
  turn.model = model;
  const json::Value body = build_openai_text_request_body(request, model, conversation_instructions(request.messages),
                                                          conversation_input(request.messages));
  turn.operation_id = core::new_ai_operation_id();
  if (!trimmed(request.projectPath).empty()) {
    if (auto root = project::normalize_project_path(request.projectPath)) turn.envelope_project = *root;
  }
  turn.feature = managed_ai_feature_for_text_request(request);

  auto sent = turn.send("initial", body);
  if (!sent) return std::move(sent.failure());
  // Function calls in the answer are not run here: the answer is its text.
  return turn.finish();
}

Result<std::string> generate_openai_text(const core::AppHandle& app, const records::GenerateAIResponseRequest& request,
                                         const std::string& model) {
  auto g = generate_openai_text_with_debug(app, request, model);
  if (!g) return err(g.error());
  return std::move(g.value().text);
}

}  // namespace voz::ai
