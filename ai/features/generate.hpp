// generate_ai_response: one conversation to a model through the managed gateway (with the
// advisor tool loop for chat turns) or a local Ollama server, one answer back, and a provenance
// record of it. Its steps are also the base of the AI features that send one text request.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ai/transport/responses.hpp"
#include "core/command_table.hpp"
#include "records/requests/ai.hpp"
#include "records/results/ai.hpp"

namespace voz::ai {

// An answer that has arrived, before its provenance record is written.
struct AITextAnswer {
  std::filesystem::path root;  // the project folder the request named
  std::string provider;
  std::string model;
  std::string mode;
  OpenAITextGeneration generation;
};

// Checks the request (project folder, mode, a non-empty conversation), normalises provider
// and model and sends it. A provider failure is the error text.
Result<AITextAnswer> request_ai_text(const core::AppHandle& app, const records::GenerateAIResponseRequest& request);

// The provenance record of an answer: provider, model, mode, source document and selection,
// codex entries, operation and usage ids, prompt template version, not yet accepted.
json::Value ai_text_provenance_record(const records::GenerateAIResponseRequest& request, std::string_view provider,
                                      std::string_view model, std::string_view mode,
                                      const OpenAITextGeneration& generation);

// Puts a provenance record that could not be written in the book's application log (event
// "ai.provenance_write_failed", with the error and the record's mode, model, provider and
// output paths), or on standard error when even that fails. Every AI feature that loses a
// provenance record says so here.
void log_ai_provenance_write_failure(const std::filesystem::path& root, const json::Value& record,
                                     std::string_view error, std::string_view feature, std::string_view operation_id);

// Appends the provenance record of an answer that has already arrived (and was paid for).
// A failed write never loses the answer: it is logged (above) and the answer goes on without
// a provenance id.
std::optional<std::string> append_ai_provenance_or_log(const std::filesystem::path& root, json::Value record,
                                                       std::string_view feature, std::string_view operation_id);

Result<records::GenerateAIResponseResult> generate_ai_response(const core::AppHandle& app,
                                                               const records::GenerateAIResponseRequest& request);

}  // namespace voz::ai
