/*
 * Carries one chat turn from request to answer: it checks the mode, picks provider and model,
 * sends the conversation and records where the reply came from. A bad project path or a mode other
 * than chat ends as an error, while an empty conversation or a provider failure comes back as a
 * result whose message explains it. The provenance record reads the generation before its text,
 * proposals and evidence are moved into the result, so that order has to stay.
 */
#include "ai/features/chat_turn.hpp"

#include "ai/features/advisor_turn.hpp"
#include "ai/features/generate.hpp"
#include "ai/transport/ollama.hpp"
#include "ai/transport/settings.hpp"
#include "project/paths.hpp"

namespace voz::ai {

Result<records::GenerateAIChatResponseResult> generate_ai_chat_response(
    const core::AppHandle& app, const records::GenerateAIResponseRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  const std::string provider = normalize_ai_provider(request.provider);
  VOZ_TRY(mode, normalize_ai_mode(request.mode));
  if (mode != "chat") return err("Choose chat mode before sending a chat message.");

  records::GenerateAIChatResponseResult out;
  out.provider = provider;
  out.mode = mode;
  if (request.messages.empty()) {
    // nothing is sent, so no model is chosen either: the request's own, trimmed
    out.model = trimmed(request.model);
    out.message = "Add a prompt before chatting.";
    return out;
  }
  // Whatever does not normalize to "openai" takes the Ollama branch, here for the model name and
  // again for the call below, so both tests must agree.
  out.model = provider == "openai" ? normalize_openai_model(request.model) : normalize_ollama_model(request.model);

  // The turn runs for the book itself, whichever of its folders the request named: the tools
  // read the book, and the usage records and traces go to the book's own logs.
  records::GenerateAIResponseRequest book_request = request;
  book_request.projectPath = project::path_text(root);
  auto generated = provider == "openai" ? generate_openai_text_with_debug(app, book_request, out.model)
                                        : generate_ollama_text_with_debug(book_request, out.model);
  // The debug calls of a failed turn still reach the caller, but no provenance record is written
  // for it.
  if (!generated) {
    out.message = generated.failure().message;
    out.debug = std::move(generated.failure().debug_calls);
    return out;
  }
  OpenAITextGeneration& g = generated.value();

  json::Value record = ai_text_provenance_record(request, provider, out.model, mode, g);
  // A reply without a response id is stored as an explicit null, so the key is present either way.
  record["personaResponseId"] = g.response_id ? json::Value(*g.response_id) : json::Value(nullptr);
  out.provenanceId = append_ai_provenance_or_log(root, std::move(record), managed_ai_feature_for_text_request(request),
                                                 g.operation_id);
  out.ok = true;
  out.message = out.provenanceId ? "Saved local provenance " + *out.provenanceId
                                 : std::string(
                                       "The answer arrived, but its provenance record could not be saved. "
                                       "The failure is in the book's application log.");
  out.content = std::move(g.text);
  out.responseId = g.response_id;
  out.canonProposals = std::move(g.proposals);
  out.evidenceTrace.toolCalls = std::move(g.evidence);
  out.debug = std::move(g.debug_calls);
  return out;
}

}  // namespace voz::ai
