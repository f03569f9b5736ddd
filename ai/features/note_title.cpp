/*
 * Reads a captured note, sends its body with the advisor and chapter names as one short text
 * request, and turns the answer into a title. The checks narrow step by step from the project path
 * to the note path, the file and its frontmatter, so the model is asked only once all of them
 * pass. The same request record drives the call, the provenance record and the choice of feature.
 */
#include "ai/features/note_title.hpp"

#include <algorithm>

#include "ai/features/generate.hpp"
#include "ai/features/manuscript_context.hpp"
#include "ai/transport/settings.hpp"
#include "notes/captured_notes.hpp"
#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::ai {

Result<records::GenerateCapturedAINoteTitleResult> generate_captured_ai_note_title(
    const core::AppHandle& app, const records::GenerateCapturedAINoteTitleRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  // Only the verdict matters here; the path itself is used below as the request gave it.
  VOZ_CHECK(project::safe_relative_path(request.notePath, "Note path"));
  if (!project::is_markdown(request.notePath)) return err("Not a Markdown note: " + request.notePath);
  VOZ_TRY(note_file, project::project_file_path(root, request.notePath, "Note path"));
  auto note = project::read_utf8_text_file(note_file);
  if (!note) return err("Could not read captured note: " + note.error());
  // The view refers to the text in note, which has to outlive every use of fm.
  const project::FrontmatterView fm = project::parse_frontmatter_view(*note);
  if (!notes::is_captured_editorial_board_note_frontmatter(fm.entries))
    return err("Only captured Editorial Board notes can generate advisor titles.");

  // A note without an advisor name still gets a title, with an empty name in the prompt.
  const std::string advisor = project::frontmatter_value(fm.entries, "board_member_name").value_or("");
  std::string chapter;
  if (auto linked = project::frontmatter_value(fm.entries, "linked_chapter_title");
      linked && !txt::trim(*linked).empty())
    chapter = *linked;
  else
    chapter = project::frontmatter_value(fm.entries, "captured_scope") == "book" ? "whole book" : "linked chapter";
  const std::string note_text = truncate_for_ai_context(fm.body, 6000);

  // Forward slashes give a note the same document id whichever separator the caller used.
  std::string document_id = request.notePath;
  std::replace(document_id.begin(), document_id.end(), '\\', '/');
  records::GenerateAIResponseRequest r;
  r.projectPath = project::path_text(root);
  r.provider = request.provider;
  r.mode = "ai-note-title";
  r.model = request.model;
  r.messages = {{"system", std::string(kNoteTitleSystemPrompt)},
                {"user", "Advisor: " + advisor + "\nChapter: " + chapter + "\n\nSaved note content:\n\n" + note_text}};
  r.ollamaBaseUrl = request.ollamaBaseUrl;
  r.responseFormat = "text";
  r.reasoningEffort = "none";
  r.verbosity = "low";
  r.sourceDocumentId = document_id;
  r.maxOutputTokens = 80;
  r.executionTier = request.executionTier;
  r.aiGatewayUrl = request.aiGatewayUrl;
  r.aiAccessToken = request.aiAccessToken;
  VOZ_TRY(answer, request_ai_text(app, r));

  // Provider and model come from the answer rather than the request, here and in the result.
  json::Value record = ai_text_provenance_record(r, answer.provider, answer.model, answer.mode, answer.generation);
  records::GenerateCapturedAINoteTitleResult out;
  out.title = notes::normalize_captured_ai_note_title(answer.generation.text);
  out.provider = answer.provider;
  out.model = answer.model;
  out.provenanceId = append_ai_provenance_or_log(answer.root, std::move(record), managed_ai_feature_for_text_request(r),
                                                 answer.generation.operation_id);
  return out;
}

}  // namespace voz::ai
