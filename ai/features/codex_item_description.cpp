/*
 * Derives a short item description from the book's own prose. The manuscript is gathered into a
 * bounded context, placed in a prompt with the item's name, sent through the gateway, and the
 * reply is cleaned down to one plain line before it is returned with its provenance id. A blank
 * name, a book without prose or a reply that cleans down to nothing ends as an error. The first
 * two are caught before the model is called, the last before a provenance record is written.
 */
#include "ai/features/codex_item_description.hpp"

#include "ai/features/advisor_turn.hpp"
#include "ai/features/discovery_evidence.hpp"
#include "ai/features/generate.hpp"
#include "ai/transport/responses.hpp"
#include "ai/transport/settings.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::ai {

namespace txt = core::txt;

namespace {

constexpr std::size_t kUnitChars = 5000;
// Compared with a sum of code points, not bytes, so accented or non-Latin prose gets the same room
// as plain ASCII.
constexpr std::size_t kContextChars = 48000;

// next_code_point moves i past what it reads, which is why the loop header steps n alone. A curly
// quote of three UTF-8 bytes counts as one.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) txt::next_code_point(text, i);
  return n;
}

// Strips every leading repetition of `prefix` (and what `rest` allows to follow it on its line).
std::string_view strip_leading(std::string_view s, std::string_view prefix) {
  while (s.starts_with(prefix)) s.remove_prefix(prefix.size());
  return s;
}

// On a match, len receives the byte length to remove: 1 for the plain quote, 3 for a curly one in
// UTF-8. Without a match it is left untouched, so use it only after a true result.
bool starts_with_quote(std::string_view s, std::size_t& len) {
  for (std::string_view q : {std::string_view("\""), std::string_view("\u201C"), std::string_view("\u201D")})
    if (s.starts_with(q)) {
      len = q.size();
      return true;
    }
  return false;
}
// Both curly forms are accepted at either end, so a reply with its quotes swapped is stripped too.
bool ends_with_quote(std::string_view s, std::size_t& len) {
  for (std::string_view q : {std::string_view("\""), std::string_view("\u201C"), std::string_view("\u201D")})
    if (s.ends_with(q)) {
      len = q.size();
      return true;
    }
  return false;
}

}  // namespace

Result<ItemDescriptionContext> item_description_context(const std::filesystem::path& root) {
  VOZ_TRY(files, project::find_markdown_files(root));
  std::string context;
  std::size_t total = 0;
  for (const auto& unit : manuscript_evidence_units(files)) {
    const std::string text = manuscript_evidence_text(unit, kUnitChars);
    // Blank units add neither a block nor a separator, so a book of empty chapters still ends up
    // with an empty context.
    if (txt::trim(text).empty()) continue;
    if (!context.empty()) context += "\n\n";
    context += manuscript_evidence_block(unit, text);
    total += char_count(text);
    // Tested after the block is added, so the last unit stays whole and the total may pass the
    // limit. With units of 5000 characters, nine give 45000 and the loop goes on; the tenth gives
    // 50000 and ends it. Block headings and separators are not counted.
    if (total > kContextChars) break;
  }
  // No prose is reported as a value, not an error; generate_codex_item_description turns it into
  // its own message.
  if (txt::trim(context).empty()) return ItemDescriptionContext{"empty", ""};
  return ItemDescriptionContext{"manuscript prose", std::move(context)};
}

std::string clean_generated_item_description(std::string_view text) {
  // A fence that opens the answer: "```" directly followed by text on its line (```text,
  // ```markdown) or bare; and one that closes it.
  std::string_view s = txt::trim(text);
  // The labelled fences must go before the bare one: stripping "```" first would leave "text" or
  // "markdown" standing as the first word of the description.
  s = strip_leading(s, "```text");
  s = strip_leading(s, "```markdown");
  s = strip_leading(s, "```");
  while (s.ends_with("```")) s.remove_suffix(3);
  // Removing the closing fence exposes the line break before it, which would hide a closing quote
  // from the check below.
  s = txt::trim(s);
  std::size_t n = 0;
  while (starts_with_quote(s, n)) s.remove_prefix(n);
  while (ends_with_quote(s, n)) s.remove_suffix(n);

  std::string joined;
  std::size_t start = 0;
  // The condition includes s.size() so that a last line without a line break is still read; start
  // then becomes s.size() + 1 and the loop ends, also for empty text.
  while (start <= s.size()) {
    std::size_t end = s.find('\n', start);
    if (end == std::string_view::npos) end = s.size();
    std::string_view line = s.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = txt::trim(line);
    // Heading lines are dropped whole, not just their marks: "# Dagger" followed by "A thin
    // blade." gives "A thin blade."
    if (!line.empty() && line.front() != '#') {
      if (!joined.empty()) joined.push_back(' ');
      joined += line;
    }
    start = end + 1;
  }

  std::string out;
  // Counts words by Unicode white space and joins them with single spaces, so inner runs of spaces
  // collapse. The cut at 100 words falls between words and may end in the middle of a sentence.
  std::size_t words = 0, i = 0;
  const std::string_view all = joined;
  while (i < all.size() && words < 100) {
    // skip white space
    std::size_t j = i;
    while (j < all.size()) {
      std::size_t k = j;
      // k runs ahead and j follows only when the code point was white space, so j stops at the
      // first byte of the word.
      if (!txt::is_white_space(txt::next_code_point(all, k))) break;
      j = k;
    }
    if (j >= all.size()) break;
    std::size_t w = j;
    while (w < all.size()) {
      std::size_t k = w;
      if (txt::is_white_space(txt::next_code_point(all, k))) break;
      w = k;
    }
    if (!out.empty()) out.push_back(' ');
    out += all.substr(j, w - j);
    ++words;
    i = w;
  }
  return out;
}

Result<records::GenerateCodexItemDescriptionResult> generate_codex_item_description(
    const core::AppHandle& app, const records::GenerateCodexItemDescriptionRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  const std::string item_name(txt::trim(request.itemName));
  if (item_name.empty()) return err("Name the item before asking AI for a description.");
  VOZ_TRY(context, item_description_context(root));
  if (txt::trim(context.context).empty()) return err("Add manuscript chapters before deriving an item description.");
  const std::string model = request.model ? normalize_openai_model(*request.model) : std::string("gpt-5.5");
  // The label stands in for the path in the prompt, the codex entry ids and the provenance record,
  // so a new item without a path still has a name there.
  std::string label = request.itemPath ? std::string(txt::trim(*request.itemPath)) : std::string();
  if (label.empty()) label = "unsaved item";

  const std::string system =
      "You are Vozododer's canon assistant. Derive concise item descriptions only from supplied manuscript prose. Do "
      "not invent unsupported properties. If evidence is thin, write a cautious description that says what is known "
      "or implied. Return plain text only.";
  std::string user;
  user += "Using the supplied " + context.contextSource + ", answer this question:\n";
  user += "\n";
  user +=
      "What is " + item_name + ", and how would you describe it in 100 words or less for a Codex item description?\n";
  user += "\n";
  user += "Rules:\n";
  user += "- Return only the description text.\n";
  user += "- 100 words or less.\n";
  user += "- No heading, bullets, Markdown, citations, or quotation marks.\n";
  user += "- Prefer concrete story facts over generic wording.\n";
  user += "- If the context does not establish a detail, do not invent it.\n";
  user += "\n";
  user += "Item path: " + label + "\n";
  user += "\n";
  user += "Context:\n";
  user += context.context;

  records::GenerateAIResponseRequest ai;
  ai.projectPath = project::path_text(root);
  ai.provider = "openai";
  ai.mode = "codex-item-description";
  ai.model = model;
  ai.messages = {{"system", system}, {"user", std::move(user)}};
  ai.responseFormat = "text";
  // Set before the output budget, which dereferences this optional.
  ai.reasoningEffort = request.reasoningEffort.value_or("medium");
  ai.verbosity = request.verbosity.value_or("low");
  // about 100 words, with room for whatever reasoning the chosen effort spends first
  ai.maxOutputTokens = output_budget_with_reasoning(260, *ai.reasoningEffort);
  ai.temperature = 0.2f;
  ai.sourceDocumentId = request.itemPath;
  ai.codexEntryIds = std::vector<std::string>{label};
  ai.aiGatewayUrl = request.aiGatewayUrl;
  ai.aiAccessToken = request.aiAccessToken;

  VOZ_TRY(g, generate_openai_text_with_debug(app, ai, model));
  std::string description = clean_generated_item_description(g.text);
  if (description.empty()) return err("The AI did not return a usable item description.");

  json::Value record = json::Value::object();
  record["acceptedByUser"] = false;
  record["codexEntryIds"] = json::Value::array({label});
  record["contextSource"] = context.contextSource;
  record["mode"] = "codex-item-description";
  record["model"] = model;
  record["operationId"] = g.operation_id;
  record["promptTemplateVersion"] = "ai-prompts-v1";
  record["provider"] = "openai";
  // A missing or blank path becomes null here; the "unsaved item" label is not used as a document
  // id.
  record["sourceDocumentId"] =
      request.itemPath && !txt::trim(*request.itemPath).empty() ? json::Value(*request.itemPath) : json::Value(nullptr);
  record["usageEventIds"] = g.usage_event_ids;
  // The description is the author's even when its provenance cannot be written; the failure
  // goes to the book's application log.
  std::optional<std::string> provenance_id =
      append_ai_provenance_or_log(root, std::move(record), "codex-item-description", g.operation_id);
  return records::GenerateCodexItemDescriptionResult{std::move(description), context.contextSource,
                                                     std::move(provenance_id)};
}

}  // namespace voz::ai
