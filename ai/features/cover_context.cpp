/*
 * Prepares and runs the text calls behind book covers. The book file is located and read, the
 * author's direction, manuscript evidence, codex summaries and overview are joined into one
 * context, and a callback supplied by the caller turns that context into the system and user
 * messages. The call settings then go into a general AI request, with defaults where the caller
 * gave none. Answers that come back as fenced JSON can be unwrapped separately, since the call
 * returns the model's text as it is.
 */
#include "ai/features/cover_context.hpp"

#include <sys/stat.h>

#include "ai/features/advisor_turn.hpp"
#include "ai/features/discovery_evidence.hpp"
#include "ai/features/manuscript_context.hpp"
#include "ai/transport/settings.hpp"
#include "project/book_files.hpp"
#include "project/codex_types.hpp"
#include "project/frontmatter.hpp"
#include "project/markdown.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"
#include "records/requests/ai.hpp"

namespace voz::ai {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSeparator = "\n\n---\n\n";
constexpr std::size_t kMaxCodexLines = 60;
constexpr std::size_t kMaxOverviewChars = 10000;

// "- <semantic type>: <name> (<path>) - <summary>" for each codex entry with a summary, the
// first 60 by path.
std::vector<std::string> codex_summary_lines(const std::vector<project::MarkdownFile>& files) {
  std::vector<std::string> lines;
  for (const auto& file : files) {
    // The limit counts lines written, not files seen, so entries without a summary do not use up
    // the 60 places.
    if (lines.size() >= kMaxCodexLines) break;
    const auto type = project::codex_type_from_path(file.relative_path);
    if (!type) continue;
    const project::FrontmatterView fm = project::parse_frontmatter_view(file.content);
    std::optional<std::string> summary;
    // Keys are tried in this order and the search stops at the first one found; a value that is
    // blank after trimming leaves the entry out.
    for (const char* key : {"ai_context", "short_description", "description"})
      if (auto v = project::frontmatter_value(fm.entries, key)) {
        summary = std::string(txt::trim(*v));
        break;
      }
    if (!summary || summary->empty()) continue;
    std::string name = project::frontmatter_value(fm.entries, "name").value_or("");
    // The name falls back in steps: the "name" field, then a title from frontmatter or body, then
    // one made from the path.
    if (name.empty()) name = project::title_from_frontmatter(file.relative_path, fm.entries, fm.body).value_or("");
    if (name.empty()) name = project::title_from_relative_path(file.relative_path);
    lines.push_back("- " + project::codex_semantic_type(*type) + ": " + name + " (" + file.relative_path + ") - " +
                    *summary);
  }
  return lines;
}

// Compared in lower case, so "Book.MD" is accepted as well.
bool markdown_extension(const fs::path& path) {
  const std::string ext = txt::ascii_lower(path.extension().string());
  return ext == ".md" || ext == ".mdx";
}

}  // namespace

// Blank text counts as missing, so a prompt line built from it does not end in nothing.
std::string prompt_optional(const std::optional<std::string>& value) {
  if (!value) return "Not provided";
  const auto t = txt::trim(*value);
  return t.empty() ? "Not provided" : std::string(t);
}

// Sections run from the author's direction through the manuscript evidence to the supporting codex
// and overview, and their headings tell the model which is primary. Empty sections get a sentence
// saying so instead of being dropped. A failure to collect evidence or list files ends the whole
// call.
Result<std::string> book_cover_generation_context(const fs::path& root, std::string_view overview,
                                                  const std::optional<std::string>& direction) {
  const std::string direction_text =
      direction && !txt::trim(*direction).empty() ? std::string(txt::trim(*direction)) : "No extra direction provided.";
  VOZ_TRY(evidence, collect_manuscript_evidence_context_with_count(root));
  VOZ_TRY(files, project::find_markdown_files(root));
  std::string codex;
  for (const auto& line : codex_summary_lines(files)) {
    if (!codex.empty()) codex.push_back('\n');
    codex += line;
  }
  std::string out = "Author front-cover direction:\n" + direction_text;
  out += kSeparator;
  out += "Primary manuscript-page evidence:\n";
  out += txt::trim(evidence.text).empty()
             ? "No manuscript-page evidence found. Use the supporting book overview and Codex context instead."
             : evidence.text;
  out += kSeparator;
  out += "Supporting Codex summaries:\n";
  out += txt::trim(codex).empty() ? "No Codex summaries found." : codex;
  out += kSeparator;
  // Cut to 10000 characters and fenced, so headings inside the overview are not taken for sections
  // of the prompt.
  out += "Supporting book overview:\n```markdown\n" + truncate_for_ai_context(overview, kMaxOverviewChars) + "\n```";
  return out;
}

Result<std::string> run_cover_text_call(const core::AppHandle& app, const CoverTextCall& call,
                                        const std::function<CoverMessages(const std::string& context)>& messages) {
  VOZ_TRY(root, project::normalize_book_project_path(call.project_path));
  VOZ_TRY(book_rel, safe_project_relative_path(call.book_path, "book.md"));
  const fs::path book_file = root / book_rel;
  struct stat st {};
  // A missing path, a folder or a file of another type all give the caller's own message, before
  // anything is read or sent.
  if (::stat(book_file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !markdown_extension(book_file))
    return err(call.missing_book_message);
  VOZ_TRY(overview, project::read_project_text(root, book_file));
  VOZ_TRY(context, book_cover_generation_context(root, overview, call.direction));
  // The callback runs once the full context exists, and its two texts are moved into the request
  // below.
  auto [system, user] = messages(context);

  records::GenerateAIResponseRequest request;
  request.projectPath = root.string();
  request.provider = "openai";
  request.mode = call.mode;
  request.model = normalize_openai_model(call.model.value_or("gpt-5.5"));
  request.messages = {{"system", std::move(system)}, {"user", std::move(user)}};
  request.responseFormat = call.response_format;
  request.reasoningEffort = call.reasoning_effort.value_or(call.default_reasoning_effort);
  request.verbosity = call.verbosity.value_or(call.default_verbosity);
  std::string document_id = book_rel;
  // Document ids use "/", so a path given as "drafts\book.md" becomes "drafts/book.md".
  for (auto& c : document_id)
    if (c == '\\') c = '/';
  request.sourceDocumentId = document_id;
  request.maxOutputTokens = call.max_output_tokens;
  request.aiGatewayUrl = call.gateway_url;
  request.aiAccessToken = call.access_token;
  return generate_openai_text(app, request, request.model);
}

std::string unfenced_json_answer(std::string_view answer) {
  std::string_view t = txt::trim(answer);
  // The labelled fence is tested first, or "json" would remain in the answer. The sizes are 7 + 3
  // here and 3 + 3 below; they keep both fences from sharing characters, as in a lone "```", where
  // the subtraction would wrap around. For "```json\n{}\n```", 14 characters long, substr(7, 4) is
  // trimmed to "{}".
  if (t.size() >= 10 && t.starts_with("```json") && t.ends_with("```"))
    return std::string(txt::trim(t.substr(7, t.size() - 10)));
  if (t.size() >= 6 && t.starts_with("```") && t.ends_with("```"))
    return std::string(txt::trim(t.substr(3, t.size() - 6)));
  return std::string(t);
}

}  // namespace voz::ai
