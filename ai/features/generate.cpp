/*
 * Carries one AI text request from check to stored record. request_ai_text validates and sends it,
 * ai_text_provenance_record turns request and answer into JSON, and append_ai_provenance_or_log
 * stores that JSON; generate_ai_response runs them in that order. An error before the answer
 * arrives ends the run, while a failed store costs only the provenance id. AITextAnswer carries
 * the normalised provider, model and mode onward, so the record and the result name the same
 * values.
 */
#include "ai/features/generate.hpp"

#include <cstdio>

#include "ai/features/advisor_turn.hpp"
#include "ai/transport/ollama.hpp"
#include "ai/transport/provenance.hpp"
#include "ai/transport/settings.hpp"
#include "core/app_log.hpp"
#include "project/book_files.hpp"
#include "project/paths.hpp"

namespace voz::ai {

namespace {

// Missing and blank values both become null. Trimming only decides that question: " ch1 " is
// stored with its spaces.
json::Value optional_source(const std::optional<std::string>& v) {
  if (v && !trimmed(*v).empty()) return *v;
  return nullptr;
}

}  // namespace

Result<AITextAnswer> request_ai_text(const core::AppHandle& app, const records::GenerateAIResponseRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  const std::string provider = normalize_ai_provider(request.provider);
  std::string mode = trimmed(request.mode);
  // This one mode passes as it stands once trimmed. Any other value goes through
  // normalize_ai_mode, which can refuse it and so end the request before anything is sent.
  if (mode != "ai-note-title") {
    VOZ_TRY(m, normalize_ai_mode(request.mode));
    mode = m;
  }
  if (request.messages.empty()) return err("Add a prompt before asking AI for feedback.");
  // A provider other than "openai" is handled as Ollama, here and in the send below. The two tests
  // must stay alike, or a model name normalised for one provider would go to the other.
  const std::string model =
      provider == "openai" ? normalize_openai_model(request.model) : normalize_ollama_model(request.model);

  VOZ_TRY(generated, provider == "openai" ? generate_openai_text_with_debug(app, request, model)
                                          : generate_ollama_text_with_debug(request, model));
  return AITextAnswer{std::move(root), provider, model, mode, std::move(generated)};
}

json::Value ai_text_provenance_record(const records::GenerateAIResponseRequest& request, std::string_view provider,
                                      std::string_view model, std::string_view mode,
                                      const OpenAITextGeneration& generation) {
  // Starts as an array, so a request without ids records [] and not null. Blank ids are dropped,
  // but order and repeats stay: " a ", "", "a" gives ["a", "a"].
  json::Value codex_ids = json::Value::array();
  if (request.codexEntryIds)
    for (const auto& id : *request.codexEntryIds)
      if (std::string t = trimmed(id); !t.empty()) codex_ids.push_back(t);
  json::Value record = json::Value::object();
  record["acceptedByUser"] = false;
  record["codexEntryIds"] = std::move(codex_ids);
  record["mode"] = mode;
  record["model"] = model;
  record["operationId"] = generation.operation_id;
  record["promptTemplateVersion"] = "ai-prompts-v1";
  record["provider"] = provider;
  record["sourceDocumentId"] = optional_source(request.sourceDocumentId);
  record["sourceSelectionHash"] = optional_source(request.sourceSelectionHash);
  record["usageEventIds"] = generation.usage_event_ids;
  return record;
}

void log_ai_provenance_write_failure(const std::filesystem::path& root, const json::Value& record,
                                     std::string_view error, std::string_view feature, std::string_view operation_id) {
  json::Value metadata = json::Value::object();
  if (record.is_object())
    for (const char* key : {"mode", "model", "outputAssetPaths", "provider"})
      if (record.contains(key)) metadata[key] = record[key];
  metadata["error"] = error;
  const std::string message = "Could not save the AI provenance record: " + std::string(error);
  records::AppLogRecord e;
  e.level = "error";
  e.target = "ai";
  e.event = "ai.provenance_write_failed";
  e.operationId = std::string(operation_id);
  e.feature = std::string(feature);
  e.stage = "provenance";
  e.message = message;
  e.metadata = std::move(metadata);
  // The event got a copy of message because this last resort still prints it after e has been
  // moved from.
  if (!core::append_app_log_event(project::book_app_log(root), std::move(e)))
    std::fprintf(stderr, "vozododer: %s (%s)\n", message.c_str(), root.c_str());
}

std::optional<std::string> append_ai_provenance_or_log(const std::filesystem::path& root, json::Value record,
                                                       std::string_view feature, std::string_view operation_id) {
  // record is not moved here: the failure path below still needs it for the log.
  auto id = append_ai_provenance(root, record);
  if (id) return *id;
  log_ai_provenance_write_failure(root, record, id.error(), feature, operation_id);
  return std::nullopt;
}

Result<records::GenerateAIResponseResult> generate_ai_response(const core::AppHandle& app,
                                                               const records::GenerateAIResponseRequest& request) {
  VOZ_TRY(answer, request_ai_text(app, request));
  json::Value record =
      ai_text_provenance_record(request, answer.provider, answer.model, answer.mode, answer.generation);
  // The answer has arrived (and, through the gateway, been paid for): a lost provenance record
  // is logged, not allowed to lose the answer.
  auto provenance_id = append_ai_provenance_or_log(
      answer.root, std::move(record), managed_ai_feature_for_text_request(request), answer.generation.operation_id);
  return records::GenerateAIResponseResult{answer.provider, answer.model, answer.mode,
                                           std::move(answer.generation.text), std::move(provenance_id)};
}

}  // namespace voz::ai
