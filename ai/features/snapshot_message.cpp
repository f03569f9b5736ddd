#include "ai/features/snapshot_message.hpp"

#include "ai/features/generate.hpp"
#include "ai/transport/responses.hpp"
#include "ai/transport/settings.hpp"
#include "output/snapshot_repo.hpp"
#include "output/snapshots.hpp"
#include "project/paths.hpp"

namespace voz::ai {

namespace {

std::optional<std::string> unless_blank(const std::optional<std::string>& v) {
  if (v && !trimmed(*v).empty()) return v;
  return std::nullopt;
}

// The book's snapshot repository ready to be summarised: opened, or created and marked as the
// application's; a commit identity; the managed ignore block.
Status prepare_snapshot_repository(const std::filesystem::path& book) {
  output::ensure_libgit2();
  VOZ_TRY(repo, output::open_or_init_book_snapshot_repo(book));
  VOZ_CHECK(output::ensure_book_snapshot_git_identity(repo.get()));
  VOZ_CHECK(output::ensure_book_snapshot_gitignore(book));
  return ok_status();
}

}  // namespace

Result<records::GenerateBookSnapshotMessageResult> generate_book_snapshot_message(
    const core::AppHandle& app, const records::GenerateBookSnapshotMessageRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  VOZ_CHECK(prepare_snapshot_repository(root));
  VOZ_TRY(summary, output::book_snapshot_change_summary(root));
  if (summary == "No changed files.") return err("There are no new changes to summarize.");

  records::GenerateAIResponseRequest r;
  r.projectPath = project::path_text(root);
  r.provider = request.provider;
  r.mode = "summarize";
  r.model = request.model;
  r.messages = {{"system", std::string(kSnapshotMessageSystemPrompt)},
                {"user", std::string(kSnapshotMessageUserIntro) + "\n\n" + summary}};
  r.ollamaBaseUrl = request.ollamaBaseUrl;
  r.responseFormat = "text";
  r.reasoningEffort = unless_blank(request.reasoningEffort).value_or("none");
  r.verbosity = unless_blank(request.verbosity).value_or("low");
  // a one-line message, with room for whatever reasoning the chosen effort spends first
  r.maxOutputTokens = output_budget_with_reasoning(180, *r.reasoningEffort);
  r.executionTier = request.executionTier;
  r.aiGatewayUrl = request.aiGatewayUrl;
  r.aiAccessToken = request.aiAccessToken;
  VOZ_TRY(answer, request_ai_text(app, r));

  json::Value record = json::Value::object();
  record["acceptedByUser"] = false;
  record["executionTier"] = request.executionTier ? json::Value(*request.executionTier) : json::Value(nullptr);
  record["mode"] = "book-snapshot-message";
  record["model"] = answer.model;
  record["operationId"] = answer.generation.operation_id;
  record["promptTemplateVersion"] = "ai-prompts-v1";
  record["provider"] = answer.provider;
  record["usageEventIds"] = answer.generation.usage_event_ids;

  records::GenerateBookSnapshotMessageResult out;
  out.message = output::clean_snapshot_message(answer.generation.text);
  out.summary = std::move(summary);
  out.provenanceId = append_ai_provenance_or_log(answer.root, std::move(record), managed_ai_feature_for_text_request(r),
                                                 answer.generation.operation_id);
  return out;
}

}  // namespace voz::ai
