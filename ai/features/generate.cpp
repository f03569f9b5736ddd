#include "ai/features/generate.hpp"

#include "ai/features/advisor_turn.hpp"
#include "ai/transport/ollama.hpp"
#include "ai/transport/provenance.hpp"
#include "ai/transport/settings.hpp"
#include "project/paths.hpp"

namespace voz::ai {

namespace {

json::Value optional_source(const std::optional<std::string>& v) {
  if (v && !trimmed(*v).empty()) return *v;
  return nullptr;
}

}  // namespace

Result<records::GenerateAIResponseResult> generate_ai_response(const core::AppHandle& app,
                                                               const records::GenerateAIResponseRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  const std::string provider = normalize_ai_provider(request.provider);
  std::string mode = trimmed(request.mode);
  if (mode != "ai-note-title") {
    VOZ_TRY(m, normalize_ai_mode(request.mode));
    mode = m;
  }
  if (request.messages.empty()) return err("Add a prompt before asking AI for feedback.");
  const std::string model =
      provider == "openai" ? normalize_openai_model(request.model) : normalize_ollama_model(request.model);

  auto generated = provider == "openai" ? generate_openai_text_with_debug(app, request, model)
                                        : generate_ollama_text_with_debug(request, model);
  if (!generated) return err(generated.error());
  auto& g = generated.value();

  json::Value codex_ids = json::Value::array();
  if (request.codexEntryIds)
    for (const auto& id : *request.codexEntryIds)
      if (std::string t = trimmed(id); !t.empty()) codex_ids.push_back(t);
  json::Value record = json::Value::object();
  record["acceptedByUser"] = false;
  record["codexEntryIds"] = std::move(codex_ids);
  record["mode"] = mode;
  record["model"] = model;
  record["operationId"] = g.operation_id;
  record["promptTemplateVersion"] = "ai-prompts-v1";
  record["provider"] = provider;
  record["sourceDocumentId"] = optional_source(request.sourceDocumentId);
  record["sourceSelectionHash"] = optional_source(request.sourceSelectionHash);
  record["usageEventIds"] = g.usage_event_ids;
  VOZ_TRY(provenance_id, append_ai_provenance(root, std::move(record)));

  return records::GenerateAIResponseResult{provider, model, mode, std::move(g.text), provenance_id};
}

}  // namespace voz::ai
