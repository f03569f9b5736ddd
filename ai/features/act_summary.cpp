/*
 * Drafts an act's planning summary with the text model. The project path is normalized, the act's
 * chapters are gathered by build_act_summary_input_context, and the result becomes a system
 * message of fixed instructions plus a user message holding the chapter text. The model's answer
 * then has its heading put right and goes back with the provider, model, provenance id and chapter
 * paths. The functions share no state, so the prompt builders and the heading step can be called
 * on their own.
 */
#include "ai/features/act_summary.hpp"

#include "ai/features/act_summary_input.hpp"
#include "ai/features/generate.hpp"
#include "ai/transport/settings.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::ai {

namespace {

// Puts one newline between items and none at the end. A flag marks the first item, rather than a
// test for an empty result, so that a leading blank line survives: an empty item followed by "a"
// gives a newline and then "a".
std::string join_lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  bool first = true;
  for (std::string_view l : lines) {
    if (!first) out += '\n';
    first = false;
    out += l;
  }
  return out;
}

}  // namespace

// Each empty string becomes a blank line in the prompt. The heading asked for here is the one
// ensure_act_summary_heading looks for, so a change to its wording has to be made in both places,
// along with the length used there.
std::string act_summary_system_prompt() {
  return join_lines({
      "You are Vozododer's act-summary assistant for a working novelist.",
      "",
      "The user is currently editing an act file, such as `act-a552eb2e.md`, and has clicked a sparkle button to "
      "generate or refresh the act summary.",
      "",
      "Your task is to create a practical act-level planning summary based only on the provided child chapters.",
      "",
      "This is not marketing copy, a reader-facing synopsis, a critique, or a prose rewrite. It is a working document "
      "for the author to understand what this act does in the larger manuscript.",
      "",
      "Use only information supported by the provided child chapters.",
      "Do not invent missing chapters, future events, motivations, lore, explanations, or themes not present in the "
      "text.",
      "Do not critique the prose.",
      "Do not rewrite scenes.",
      "Do not summarize every scene with equal weight.",
      "Focus on act-level movement: what changes, why it matters, what escalates, and where the act leaves the story.",
      "",
      "Write in clear, practical Markdown.",
      "Use concise paragraphs.",
      "Avoid overly literary language.",
      "Avoid generic writing-theory jargon unless it directly helps the author.",
      "Prefer useful specificity over broad abstractions.",
      "",
      "Return Markdown only.",
      "Start with exactly this heading:",
      "",
      "## Act Summary",
      "",
      "Then include the following sections:",
      "",
      "### Act Purpose",
      "",
      "Write one short paragraph explaining what this act does in the larger story. Focus on the act's job: setup, "
      "disruption, escalation, transformation, revelation, separation, commitment, or whatever function is actually "
      "supported by the chapters.",
      "",
      "### Opening State",
      "",
      "Describe where the story stands at the beginning of the act. Include the protagonist's situation, important "
      "relationships, central tensions, and relevant world context only when it affects plot, character, or stakes.",
      "",
      "### Major Turns",
      "",
      "Summarize the important events that change the situation. Do not list every scene. Focus on the turns that "
      "matter at the act level. Present them in story order.",
      "",
      "### Character and Relationship Movement",
      "",
      "Explain how the protagonist changes across the act, even if the change is subtle. Include important "
      "relationship shifts, especially relationships that create pressure, loyalty, conflict, temptation, "
      "separation, or emotional stakes.",
      "",
      "### Escalation and Mysteries",
      "",
      "Identify the conflicts, mysteries, dangers, pressures, or unanswered questions that grow during the act. "
      "Include only threads supported by the provided chapters.",
      "",
      "### Closing State",
      "",
      "Explain where the act leaves the story emotionally and structurally. Make clear what has changed from the "
      "opening state and what the reader is now waiting to see.",
      "",
      "### Open Threads",
      "",
      "Provide a concise bullet list of important unresolved threads that future chapters or acts may need to carry "
      "forward.",
  });
}

// The names in braces in the lower half are literal text that describes the layout to the model;
// nothing fills them in. The real chapter text sits between the BEGIN and END lines, and the
// description has to match the blocks build_act_summary_input_context writes.
std::string act_summary_user_message(const ActSummaryInputContext& input) {
  const std::string title = "Act title: " + input.act_title;
  const std::string path = "Act path: " + input.act_path;
  const std::string count = "Included child chapters: " + std::to_string(input.chapters.size());
  return join_lines({
      "Input context:",
      "",
      title,
      path,
      count,
      "",
      "---BEGIN CHILD CHAPTERS---",
      input.chapter_context,
      "---END CHILD CHAPTERS---",
      "",
      "Chapter context format:",
      "",
      "Each included child chapter is inserted into `{chapter_context}` as:",
      "",
      "## Chapter {number}: {chapter_title}",
      "path: {chapter_relative_path}",
      "",
      "{chapter_body}",
      "",
      "Chapter blocks are separated by:",
      "",
      "---",
  });
}

// Provider, model, gateway and tuning settings pass through from the caller's request unchanged.
// The project folder is a separate argument so that the normalized root can be sent instead of the
// path as the request spelled it.
records::GenerateAIResponseRequest act_summary_text_request(const std::string& project_folder,
                                                            const records::GenerateActSummaryRequest& request,
                                                            const ActSummaryInputContext& input) {
  records::GenerateAIResponseRequest r;
  r.projectPath = project_folder;
  r.provider = request.provider;
  r.mode = "summarize";
  r.model = request.model;
  r.messages = {{"system", act_summary_system_prompt()}, {"user", act_summary_user_message(input)}};
  r.ollamaBaseUrl = request.ollamaBaseUrl;
  r.reasoningEffort = request.reasoningEffort;
  r.verbosity = request.verbosity;
  // The act's own path names the source document, not the path of a chapter.
  r.sourceDocumentId = input.act_path;
  r.maxOutputTokens = 1800;
  r.aiGatewayUrl = request.aiGatewayUrl;
  r.aiAccessToken = request.aiAccessToken;
  return r;
}

// Works on views of the caller's text and copies only on return. A fenced md block holding "## act
// summary" and a paragraph comes back without its fences and with the model's letter case kept. A
// bare "X" comes back as the heading, a blank line and "X".
std::string ensure_act_summary_heading(std::string_view text) {
  std::string_view t = txt::trim(text);
  if (t.starts_with("```")) {
    std::string_view rest = t.substr(3);
    if (rest.starts_with("markdown"))
      rest.remove_prefix(8);
    else if (rest.starts_with("md"))
      rest.remove_prefix(2);
    while (!rest.empty() && (rest.front() == '\r' || rest.front() == '\n')) rest.remove_prefix(1);
    // The opening fence is dropped only when a closing one ends the text. Otherwise t still holds
    // the whole text, fence included, and the heading goes in front of that. The size test keeps
    // the substr start from wrapping round when rest is shorter than three characters.
    if (rest.size() >= 3 && rest.substr(rest.size() - 3) == "```") t = txt::trim(rest.substr(0, rest.size() - 3));
  }
  t = txt::trim(t);
  // 14 is the length of "## act summary". substr stops at the end of a shorter text, so no length
  // test is needed, and a longer first line such as "## Act Summary: Part One" also passes.
  std::string lower(t.substr(0, 14));
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "## act summary") return std::string(t);
  return "## Act Summary\n\n" + std::string(t);
}

Result<records::GenerateActSummaryResult> generate_act_summary_for_manuscript_unit(
    const core::AppHandle& app, const records::GenerateActSummaryRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  VOZ_TRY(input, build_act_summary_input_context(root, request.relativePath));
  // Kept in a variable because the provenance steps below need the same request that was sent.
  const records::GenerateAIResponseRequest text_request =
      act_summary_text_request(project::path_text(root), request, input);
  VOZ_TRY(answer, request_ai_text(app, text_request));

  // Provider, model and mode come from the answer and not from the request. The record is built
  // from the generation as received, before the heading is adjusted for out.content.
  json::Value record =
      ai_text_provenance_record(text_request, answer.provider, answer.model, answer.mode, answer.generation);
  records::GenerateActSummaryResult out;
  out.provider = answer.provider;
  out.model = answer.model;
  out.content = ensure_act_summary_heading(answer.generation.text);
  out.provenanceId =
      append_ai_provenance_or_log(answer.root, std::move(record), managed_ai_feature_for_text_request(text_request),
                                  answer.generation.operation_id);
  // Count and paths both come from the list the prompt was built from, so they agree with each
  // other and follow the order of the chapter blocks.
  out.chapterCount = input.chapters.size();
  for (const auto& c : input.chapters) out.chapterPaths.push_back(c.relative_path);
  return out;
}

}  // namespace voz::ai
