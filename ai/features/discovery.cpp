/*
 * Carries one discovery run from the book's text to a stored result, and reads back what earlier
 * runs stored. A run gathers the evidence, asks the model, parses and normalises the reply, stages
 * the cache file, records provenance and then commits the file. The evidence hash made at the
 * start ties together the request, the result and the provenance record. Without evidence the run
 * stops early with an empty result and no model call. Loading a stored result or fetching the
 * evidence alone involves neither the model nor a provenance record.
 */
#include "ai/features/discovery.hpp"

#include "ai/features/advisor_turn.hpp"
#include "ai/features/codex_item_description.hpp"
#include "ai/transport/provenance.hpp"
#include "ai/transport/settings.hpp"
#include "core/app_log.hpp"
#include "core/clock.hpp"
#include "project/book_files.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::ai {

namespace {

// The last `n` characters (Unicode scalar values) of a valid UTF-8 text.
std::string last_chars(std::string_view text, std::size_t n) {
  // Records the byte offset at which each character starts, so the cut never splits a multi-byte
  // one. For "aéb" and n = 2 the starts are 0, 1 and 3, and the text from starts[1] on, "éb", is
  // returned. n must be at least 1.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size();) {
    starts.push_back(i);
    txt::next_code_point(text, i);
  }
  if (starts.size() <= n) return std::string(text);
  return std::string(text.substr(starts[starts.size() - n]));
}

// An absent value becomes JSON null, so the key still appears in the log metadata and the
// provenance record.
json::Value optional_text(const std::optional<std::string>& v) {
  if (v) return *v;
  return nullptr;
}

}  // namespace

Result<DiscoveryResult> generate_manuscript_discovery_candidates(
    const core::AppHandle& app, const records::GenerateManuscriptCharacterCandidatesRequest& request,
    DiscoveryKind kind) {
  const DiscoveryKindTexts& k = discovery_kind_texts(kind);
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  VOZ_TRY(evidence, collect_manuscript_evidence_context_with_count(root));
  const std::string hash = source_selection_hash(evidence.text);

  // Evidence can be blank although units were counted, so the text decides, not the count. The
  // empty result is still written, replacing what an earlier run stored for this kind.
  if (txt::trim(evidence.text).empty()) {
    DiscoveryResult empty;
    empty.summary = "No " + std::string(k.plural) + " found because no manuscript-page evidence is available.";
    empty.contextSummary = "No manuscript-page evidence was available.";
    empty.evidenceCount = evidence.count;
    empty.generatedAt = core::created_at_iso_like();
    empty.sourceSelectionHash = hash;
    VOZ_CHECK(write_manuscript_discovery_candidates_cache(root, kind, empty));
    return empty;
  }

  const std::string model = request.model ? normalize_openai_model(*request.model) : std::string("gpt-5.5");
  // A blank id counts as no thread, which makes the prompt carry the evidence.
  std::optional<std::string> previous;
  if (request.previousResponseId && !trimmed(*request.previousResponseId).empty())
    previous = trimmed(*request.previousResponseId);
  const std::vector<std::string> known = request.knownCodexNames.value_or(std::vector<std::string>{});

  records::GenerateAIResponseRequest ai;
  ai.projectPath = project::path_text(root);
  ai.provider = "openai";
  ai.mode = std::string(k.request_mode);
  ai.model = model;
  // A run that continues a thread relies on the evidence sent earlier in it; a fresh one sends it.
  const auto ask = [&](const std::optional<std::string>& thread) {
    // Messages and thread id change together here, so the prompt cannot refer to earlier evidence
    // while starting a new thread; the fields set below survive a second call.
    ai.messages = {
        {"system", manuscript_discovery_system_message(kind)},
        {"user", manuscript_discovery_prompt(kind, thread ? std::nullopt : std::optional(evidence.text), known)}};
    ai.previousResponseId = thread;
  };
  ask(previous);
  ai.responseFormat = "json";
  ai.reasoningEffort = "low";
  ai.verbosity = "low";
  ai.sourceDocumentId = "manuscript/prose";
  ai.sourceSelectionHash = hash;
  ai.maxOutputTokens = 10000;
  ai.aiGatewayUrl = request.aiGatewayUrl;
  ai.aiAccessToken = request.aiAccessToken;

  auto generated = generate_openai_text_with_debug(app, ai, model);
  // Only an expired thread is retried, and once: other failures, and a failure of the second
  // request, are returned below.
  if (!generated && previous && names_expired_response(generated.failure())) {
    // The service no longer holds the thread, and with it the evidence: a fresh thread with the
    // whole evidence, whose response id the run keeps.
    ask(std::nullopt);
    generated = generate_openai_text_with_debug(app, ai, model);
  }
  if (!generated) return err(generated.error());
  const OpenAITextGeneration& g = generated.value();

  auto parsed = parse_manuscript_character_candidates_json(g.text);
  if (!parsed) {
    json::Value metadata = json::Value::object();
    metadata["discoveryType"] = std::string(k.plural);
    metadata["evidenceCount"] = evidence.count;
    metadata["responseId"] = optional_text(g.response_id);
    metadata["sourceSelectionHash"] = hash;
    metadata["contentLength"] = g.text.size();
    metadata["contentTail"] = last_chars(g.text, 500);
    records::AppLogRecord entry;
    entry.level = "error";
    entry.target = "manuscript-intelligence";
    entry.event = "manuscript_discovery_parse_failed";
    entry.operationId = g.operation_id;
    entry.feature = std::string(k.request_mode);
    entry.stage = "parse";
    entry.message = "Could not parse " + std::string(k.singular) + " discovery JSON: " + parsed.error();
    entry.metadata = std::move(metadata);
    core::append_app_log_event(project::book_app_log(root), std::move(entry));
    return err("The manuscript " + std::string(k.singular) +
               " analysis response was incomplete or unreadable. Try again; a debug log was saved for this run.");
  }

  DiscoveryResult result =
      normalize_manuscript_character_candidates_result(std::move(parsed).value(), true, evidence.count, true, kind);
  // Set after normalising, which clears the ids of a fresh result so that none the model wrote
  // into its JSON survive.
  result.responseId = g.response_id;
  result.sourceSelectionHash = hash;

  // The cache file is written (to a temporary name) before the provenance record and put in
  // place after it, so a run that fails at either step leaves neither behind.
  const std::string provenance_id = new_ai_provenance_id();
  // The id has to be in the result before the cache text is built from it, and the provenance
  // record below uses the same one.
  result.provenanceId = provenance_id;
  StagedCacheFile cache;
  VOZ_CHECK(cache.prepare(root, manuscript_discovery_candidates_cache_path(root, kind),
                          manuscript_discovery_cache_text(result)));

  json::Value record = json::Value::object();
  record["acceptedByUser"] = false;
  record["discoveryType"] = std::string(k.plural);
  record["evidenceCount"] = evidence.count;
  record["mode"] = std::string(k.request_mode);
  record["model"] = model;
  record["operationId"] = g.operation_id;
  record["promptTemplateVersion"] = "ai-prompts-v1";
  record["provider"] = "openai";
  record["responseId"] = optional_text(g.response_id);
  record["sourceSelectionHash"] = hash;
  record["usageEventIds"] = g.usage_event_ids;
  VOZ_CHECK(append_ai_provenance_with_id(root, provenance_id, std::move(record)));

  VOZ_CHECK(cache.commit());
  return result;
}

// A kind with no stored file gives an empty result, an unreadable file an error.
Result<DiscoveryResult> load_manuscript_discovery_candidates(const std::string& project_path, DiscoveryKind kind) {
  VOZ_TRY(root, project::normalize_book_project_path(project_path));
  return read_manuscript_discovery_candidates_cache(root, kind);
}

Result<records::ManuscriptIntelligenceContextResult> get_manuscript_intelligence_context(
    const std::string& project_path) {
  VOZ_TRY(root, project::normalize_book_project_path(project_path));
  VOZ_TRY(evidence, collect_manuscript_evidence_context_with_count(root));
  // The count covers the units found, so it can exceed the blocks in the text, which leaves out
  // blank units and those past the cap.
  return records::ManuscriptIntelligenceContextResult{evidence.count, std::move(evidence.text)};
}

}  // namespace voz::ai
