/*
 * Runs the canon tools a chat model calls by name and gives their results back as JSON.
 * execute_canon_tool_call hands research tools to their own module and sends the rest, with the
 * arguments wrapped in ToolArgs, to a function here. Those functions check their required
 * arguments before opening the project, so an incomplete call is answered without touching it.
 * Failures come back as errors, except a context lookup that finds no entry: that becomes an
 * ordinary result with guidance, so the chat can go on.
 */
#include "codex/canon_tools.hpp"

#include <array>
#include <utility>

#include "codex/lookup.hpp"
#include "codex/proposals.hpp"
#include "project/codex_types.hpp"
#include "core/text_util.hpp"
#include "research/research_tools.hpp"
#include "records/record.hpp"

namespace voz::codex {

namespace txt = core::txt;

namespace {

// The arguments the model wrote, read by key.
class ToolArgs {
 public:
  // Text that is not JSON, or is JSON but no object, leaves `value_` as the empty object it starts
  // as. No parse error is reported; the tool then complains about its first required key instead.
  explicit ToolArgs(std::string_view text) {
    auto parsed = json::parse(text);
    if (parsed && parsed.value().is_object()) value_ = std::move(parsed).value();
  }

  // The pointer leads into `value_`, so it is good only while this ToolArgs exists.
  const json::Value* find(std::string_view key) const {
    auto it = value_.find(std::string(key));
    return it == value_.end() ? nullptr : &*it;
  }
  // The camelCase key wins whenever it is present, whatever it holds.
  const json::Value* find_twin(std::string_view camel, std::string_view snake) const {
    // With {"entryType": 5, "entry_type": "items"} the 5 is returned, and required() then answers
    // none without trying the second spelling.
    if (const auto* v = find(camel)) return v;
    // An empty `snake` marks a key with a single spelling, such as "name".
    return snake.empty() ? nullptr : find(snake);
  }
  // A required text: a string that is not blank, trimmed.
  std::optional<std::string> required(std::string_view camel, std::string_view snake = {}) const {
    const json::Value* v = find_twin(camel, snake);
    // A number, null or list counts as missing, just like a blank string, so callers have one case
    // to handle.
    if (!v || !v->is_string()) return std::nullopt;
    std::string t(txt::trim(v->get_ref<const std::string&>()));
    if (t.empty()) return std::nullopt;
    return t;
  }
  // An optional text, untrimmed; empty when absent or not a string.
  std::string optional(std::string_view camel, std::string_view snake = {}) const {
    const json::Value* v = find_twin(camel, snake);
    return v && v->is_string() ? v->get<std::string>() : std::string();
  }
  // Hands on whatever the model sent, even null or a list; only an absent key becomes an empty
  // object. The type is not checked here.
  json::Value any_or_object(std::string_view camel, std::string_view snake = {}) const {
    const json::Value* v = find_twin(camel, snake);
    return v ? *v : json::Value::object();
  }
  const json::Value& value() const { return value_; }

 private:
  json::Value value_ = json::Value::object();
};

std::string missing(std::string_view tool, std::string_view key) {
  return std::string(tool) + " was called without a non-empty " + std::string(key) + ".";
}

// Turns the typed result of a library call into the JSON that tools return, passing an error on
// unchanged.
template <class R>
Result<json::Value> as_value(Result<R> r) {
  if (!r) return err(r.error());
  return rec::to_value(r.value());
}

Result<json::Value> context_tool(std::string_view tool, const std::string& folder_type, const ToolArgs& args,
                                 std::string_view project_path) {
  auto name = args.required("name");
  if (!name) return err(std::string(tool) + " was called without a non-empty name.");
  VOZ_TRY(project, open_canon_project(project_path));
  auto entry = get_canon_entry(project, folder_type, *name);
  if (entry) return rec::to_value(entry.value());
  const std::string& message = entry.error();
  // The start of the error text is all that tells "no such entry" from a real failure. Rewording
  // the lookup's messages so that they no longer begin with "No " would turn a missing entry into
  // a failed tool call, and another error beginning that way would be taken for a missing entry.
  if (message.size() > 2 && message.starts_with("No "))
    return missing_canon_lookup_result(project.text, folder_type, *name, message);
  return err(message);
}

Result<json::Value> search_codex(const ToolArgs& args, std::string_view project_path) {
  auto query = args.required("query");
  if (!query) return err(std::string("search_codex was called without a non-empty query."));
  std::optional<std::string> filter;
  // A blank or non-string type leaves the filter unset and does not fail the call, unlike in
  // list_codex_entries, where the type is required.
  if (auto type = args.required("entryType", "entry_type")) filter = project::normalize_codex_type(*type);
  VOZ_TRY(project, open_canon_project(project_path));
  return as_value(search_canon_entries(project, *query, filter));
}

Result<json::Value> list_codex_entries_tool(const ToolArgs& args, std::string_view project_path) {
  auto type = args.required("entryType", "entry_type");
  if (!type) return err(missing("list_codex_entries", "entryType"));
  const std::string t = project::normalize_codex_type(*type);
  VOZ_TRY(project, open_canon_project(project_path));
  VOZ_TRY(files, canon_entry_files(project, t));
  records::CanonListResult out;
  out.projectPath = project.text;
  // The answer carries the semantic type, while the files are looked up with the normalized one,
  // so the two must not be swapped.
  out.entryType = project::codex_semantic_type(t);
  for (const auto& f : files) {
    auto r = canon_entry_candidate(project.text, f, t);
    // The entry is filled by position, so this order must match the member order of the record.
    // Moving is fine because each candidate is a fresh value that is not used again.
    out.entries.push_back({std::move(r.path), std::move(r.entryType), std::move(r.name), std::move(r.title),
                           std::move(r.aliases), std::move(r.summary)});
  }
  return rec::to_value(out);
}

// The three texts every proposal needs, examined in this order.
struct ProposalBasics {
  std::string entry_type, name, change_summary;
};
// Stops at the first missing text, so the model is told of one key at a time. The message names
// the camelCase key even when the snake_case one was tried as well.
Result<ProposalBasics> proposal_basics(const ToolArgs& args, std::string_view tool) {
  auto type = args.required("entryType", "entry_type");
  if (!type) return err(missing(tool, "entryType"));
  auto name = args.required("name");
  if (!name) return err(missing(tool, "name"));
  auto summary = args.required("changeSummary", "change_summary");
  if (!summary) return err(missing(tool, "changeSummary"));
  return ProposalBasics{std::move(*type), std::move(*name), std::move(*summary)};
}

Result<json::Value> propose_update_tool(const ToolArgs& args, std::string_view project_path) {
  VOZ_TRY(basics, proposal_basics(args, "propose_codex_update"));
  UpdateProposalInput in;
  in.entry_type = std::move(basics.entry_type);
  in.name = std::move(basics.name);
  in.change_summary = std::move(basics.change_summary);
  // The section and the markdown may be absent. They then arrive as empty strings, so
  // propose_codex_update cannot tell an absent text from an empty one.
  in.target_section = args.optional("targetSection", "target_section");
  in.proposed_markdown = args.optional("proposedMarkdown", "proposed_markdown");
  VOZ_TRY(project, open_canon_project(project_path));
  return as_value(propose_codex_update(project, in));
}

Result<json::Value> propose_create_tool(const ToolArgs& args, std::string_view project_path) {
  VOZ_TRY(basics, proposal_basics(args, "propose_codex_create"));
  CreateProposalInput in;
  in.entry_type = std::move(basics.entry_type);
  in.name = std::move(basics.name);
  in.change_summary = std::move(basics.change_summary);
  // Both field sets default to an empty object, while the two markdown texts keep their leading
  // and trailing whitespace.
  in.fields = args.any_or_object("fields");
  in.custom_fields = args.any_or_object("customFields", "custom_fields");
  in.markdown_body = args.optional("markdownBody", "markdown_body");
  in.soul_markdown = args.optional("soulMarkdown", "soul_markdown");
  VOZ_TRY(project, open_canon_project(project_path));
  return as_value(propose_codex_create(project, in));
}

Result<json::Value> propose_character_update_tool(const ToolArgs& args, std::string_view project_path) {
  constexpr std::string_view tool = "propose_character_update";
  // proposal_basics is not used here because it would demand an entry type, which this tool does
  // not take.
  auto name = args.required("name");
  if (!name) return err(missing(tool, "name"));
  auto summary = args.required("changeSummary", "change_summary");
  if (!summary) return err(missing(tool, "changeSummary"));
  const std::string section = args.optional("targetSection", "target_section");
  const std::string proposed = args.optional("proposedMarkdown", "proposed_markdown");
  VOZ_TRY(project, open_canon_project(project_path));
  return as_value(propose_character_update(project, *name, *summary, section, proposed));
}

}  // namespace

// Names must match exactly. The answer is the folder type that context_tool expects, and none
// tells the dispatcher that the name is not a context tool.
std::optional<std::string> codex_type_for_tool_name(std::string_view tool_name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTools = {{
      {"get_character_context", "characters"},
      {"get_location_context", "locations"},
      {"get_organization_context", "organizations"},
      {"get_item_context", "items"},
      {"get_concept_context", "concepts"},
      {"get_event_context", "events"},
      {"get_style_context", "style"},
  }};
  for (const auto& [tool, folder] : kTools)
    if (tool == tool_name) return std::string(folder);
  return std::nullopt;
}

// Builds a successful result that says nothing was found, for the model to read. For type
// "character" and name "Ana" the guidance begins: No dedicated character dossier exists for "Ana".
json::Value missing_canon_lookup_result(std::string_view project_path_text, std::string_view folder_type,
                                        std::string_view requested_name, std::string_view message) {
  const std::string t = project::codex_semantic_type(folder_type);
  json::Value out = json::Value::object();
  out["found"] = false;
  out["missing"] = true;
  // JSON text has to be UTF-8, while a path or a requested name may hold other bytes, so these
  // texts are made valid before they are stored.
  out["projectPath"] = txt::lossy_utf8(project_path_text);
  out["entryType"] = t;
  out["requestedName"] = txt::lossy_utf8(requested_name);
  out["message"] = txt::lossy_utf8(message);
  out["guidance"] = txt::lossy_utf8(
      "No dedicated " + t + " dossier exists for \"" + std::string(requested_name) +
      "\". Answer using the manuscript evidence and any user-provided context already available. Do not fail the "
      "chat. If the user asks for details not present in context, say that the project does not have a dedicated " +
      t + " file yet and keep the answer limited.");
  return out;
}

Result<json::Value> execute_canon_tool_call(std::string_view project_path, std::string_view tool_name,
                                            std::string_view arguments) {
  if (research::is_research_tool(tool_name)) {
    // handed on whole; arguments that are not JSON count as an empty object
    auto parsed = json::parse(arguments);
    // Unlike ToolArgs, this keeps valid JSON of another kind, such as a list, and passes it on as
    // it is.
    const json::Value args = parsed ? std::move(parsed).value() : json::Value::object();
    return research::execute_research_tool_call(std::filesystem::path(std::string(project_path)), tool_name, args);
  }
  const ToolArgs args(arguments);
  if (tool_name == "search_codex") return search_codex(args, project_path);
  if (tool_name == "list_codex_entries") return list_codex_entries_tool(args, project_path);
  if (tool_name == "propose_codex_update") return propose_update_tool(args, project_path);
  if (tool_name == "propose_codex_create") return propose_create_tool(args, project_path);
  if (tool_name == "propose_character_update") return propose_character_update_tool(args, project_path);
  // The seven context tools share one function and differ only in the folder type, so a new one
  // needs just a row in the table.
  if (auto folder = codex_type_for_tool_name(tool_name)) return context_tool(tool_name, *folder, args, project_path);
  return err("Unsupported local canon tool: " + std::string(tool_name));
}

}  // namespace voz::codex
