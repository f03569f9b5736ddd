/*
 * Builds the progress messages and events of an advisor turn and turns each tool call's JSON
 * output into an evidence record. execute_and_log_advisor_tool_call is the path through it: it
 * runs the call, has advisor_evidence_tool_call derive kind, name and summary from the keys the
 * output holds, and logs that record. On success the caller gets the same record along with the
 * raw output. The two message functions only build text; emit_advisor_progress sends the text it
 * is given. No state is kept between calls, and neither a lost event nor the log's answer changes
 * a call's result.
 */
#include "ai/features/advisor_progress.hpp"

#include "ai/features/advisor_execution.hpp"
#include "ai/transport/settings.hpp"
#include "core/app_log.hpp"
#include "project/book_files.hpp"
#include "core/text_util.hpp"
#include "records/record.hpp"

namespace voz::ai {

namespace txt = core::txt;

namespace {

// The pointer leads into v, so it must not outlive v or a change to it. A key that holds JSON null
// still counts as found; only an absent key or a non-object gives nullptr.
const json::Value* member(const json::Value& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}
bool has(const json::Value& v, const char* key) { return member(v, key) != nullptr; }
// A number, null or object under the key counts as no text, so callers move on to their next key
// instead of failing on the type.
const std::string* text(const json::Value& v, const char* key) {
  const json::Value* m = member(v, key);
  return m && m->is_string() ? &m->get_ref<const std::string&>() : nullptr;
}
const json::Value* array(const json::Value& v, const char* key) {
  const json::Value* m = member(v, key);
  return m && m->is_array() ? m : nullptr;
}
// The first of the keys that holds text, trimmed; none when that text is blank.
std::optional<std::string> first_text(const json::Value& v, std::initializer_list<const char*> keys) {
  // The first key with a string decides, even when it is blank: {"name": " ", "query": "Mira"}
  // gives nothing, while {"name": null, "query": "Mira"} gives "Mira".
  for (const char* k : keys) {
    if (const std::string* s = text(v, k)) {
      std::string t(txt::trim(*s));
      if (t.empty()) return std::nullopt;
      return t;
    }
  }
  return std::nullopt;
}
// The first of the keys that holds text non-blank after trimming, shortened.
std::optional<std::string> first_summary_text(const json::Value& v, std::initializer_list<const char*> keys) {
  for (const char* k : keys) {
    if (const std::string* s = text(v, k)) {
      // Blank text ends the search within this key list only; advisor_evidence_tool_call then
      // tries its next list.
      if (txt::trim(*s).empty()) return std::nullopt;
      return truncate_advisor_evidence_text(*s);
    }
  }
  return std::nullopt;
}

// The units bring their own leading space: 1 with " entry", " entries", " listed" gives "1 entry
// listed", and 0 gives "0 entries listed".
std::string counted(std::size_t n, std::string_view one, std::string_view many, std::string_view tail) {
  return std::to_string(n) + std::string(n == 1 ? one : many) + std::string(tail);
}

json::Value opt(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(); }

}  // namespace

void emit_advisor_progress(const core::AppHandle& app, const records::GenerateAIResponseRequest& request,
                           std::string_view stage, std::string message,
                           const std::optional<records::AdvisorEvidenceToolCall>& tool_call) {
  // A request without an id, or with a blank one, gets no events at all. Otherwise the event
  // carries the trimmed id.
  if (!request.clientOperationId) return;
  std::string id(txt::trim(*request.clientOperationId));
  if (id.empty()) return;
  records::AdvisorProgressEvent e{std::move(id), std::string(stage), std::move(message), request.executionTier,
                                  tool_call};
  try {
    core::emit_event(app, std::string(kAdvisorProgressEvent), rec::to_compact(e));
  } catch (...) {
    // an event that cannot be delivered changes nothing
  }
}

std::string managed_ai_progress_message(const std::optional<std::string>& execution_tier, std::string_view phase) {
  // Only the exact lower-case names are replaced; another tier appears as trimmed, and a missing
  // or blank one becomes "Managed AI". So " fast " in phase "accepted" reads "Fast request went
  // through."
  std::string label = execution_tier ? std::string(txt::trim(*execution_tier)) : std::string();
  if (label == "flex")
    label = "Flex";
  else if (label == "fast")
    label = "Fast";
  else if (label.empty())
    label = "Managed AI";
  if (phase == "started") return "Reading with " + label + "...";
  if (phase == "accepted") return label + " request went through.";
  if (phase == "continued") return label + " accepted the request. Reading returned context...";
  if (phase == "finalizing") return label + " is drafting the answer...";
  return label + " is working...";
}

std::string advisor_tool_progress_message(std::string_view tool_name, std::string_view phase,
                                          const std::optional<std::string>& detail) {
  // Tools without a branch below, such as get_book and search_research, keep this general label.
  std::string_view label = "local context";
  if (tool_name == "search_codex")
    label = "Codex search results";
  else if (tool_name == "list_codex_entries")
    label = "Codex entries";
  else if (tool_name == "get_character_context")
    label = "character canon";
  else if (tool_name == "get_location_context")
    label = "location canon";
  else if (tool_name == "get_organization_context")
    label = "organization canon";
  else if (tool_name == "get_item_context")
    label = "item canon";
  else if (tool_name == "get_concept_context")
    label = "concept canon";
  else if (tool_name == "get_event_context")
    label = "event canon";
  else if (tool_name == "get_style_context")
    label = "style guide";
  else if (tool_name == "propose_codex_create" || tool_name == "propose_codex_update" ||
           tool_name == "propose_character_update")
    label = "canon proposal";
  else if (tool_name == "get_manuscript_context")
    label = "manuscript";
  const std::string l(label);
  // A failure shows its detail untrimmed, even when empty; a finished call drops a blank detail
  // and ends with a full stop instead.
  if (phase == "failed") return "Could not read " + l + ": " + (detail ? *detail : std::string("tool failed"));
  if (phase == "finished") {
    if (detail && !txt::trim(*detail).empty()) return "Read " + l + ": " + std::string(txt::trim(*detail));
    return "Read " + l + ".";
  }
  return "Reading " + l + "...";
}

std::string truncate_advisor_evidence_text(std::string_view text) {
  std::string joined;
  std::string_view t = txt::trim(text);
  std::size_t i = 0;
  bool gap = false;
  while (i < t.size()) {
    const std::size_t start = i;
    const char32_t cp = txt::next_code_point(t, i);
    if (txt::is_white_space(cp)) {
      gap = true;
      continue;
    }
    // A space is written only once the next visible character arrives, so a run of tabs and line
    // breaks becomes one space and none is left at the end.
    if (gap && !joined.empty()) joined += ' ';
    gap = false;
    joined.append(t.substr(start, i - start));
  }
  std::size_t count = 0, j = 0, cut = 0;
  while (j < joined.size()) {
    txt::next_code_point(joined, j);
    // Counts code points but remembers a byte offset, so the cut cannot split a multi-byte
    // character. With exactly 220 the text is returned whole; with 221 the first 220 stay and
    // "..." makes it 223.
    if (++count == 220) cut = j;
  }
  if (count <= 220) return joined;
  return joined.substr(0, cut) + "...";
}

records::AdvisorEvidenceToolCall advisor_evidence_tool_call(const OpenAIFunctionCall& call, const json::Value& output,
                                                            std::string_view status) {
  records::AdvisorEvidenceToolCall r;
  r.toolName = call.name;
  // Arguments that do not parse are recorded as an empty object, so a malformed call still gets
  // its record.
  auto args = json::parse(call.arguments);
  r.arguments = args ? std::move(args).value() : json::Value::object();
  r.status = std::string(status);

  const json::Value* missing = member(output, "missing");
  // The first match wins, so the order matters: an output with both a `results` array and
  // `missing` true is a "search", not "missing". The proposal test needs only the presence of its
  // keys, whatever their values.
  if (has(output, "proposedMarkdown") && (has(output, "proposalType") || has(output, "type")))
    r.resultKind = "proposal";
  else if (array(output, "results"))
    r.resultKind = "search";
  else if (array(output, "entries"))
    r.resultKind = "list";
  else if (array(output, "contexts"))
    r.resultKind = "manuscript";
  else if (missing && missing->is_boolean() && missing->get<bool>())
    r.resultKind = "missing";
  else if (has(output, "sourceExcerpt") || has(output, "source_excerpt"))
    r.resultKind = "lookup";
  else
    r.resultKind = "result";

  r.entryType = first_text(output, {"entryType", "entry_type"});
  r.name = first_text(output, {"name", "requestedName", "query"});
  r.title = first_text(output, {"title"});
  r.path = first_text(output, {"path"});
  // Set apart from resultKind, so a search or list can carry the flag too.
  r.missing = missing && missing->is_boolean() && missing->get<bool>();

  // Text in the output goes before counts, and a message before an excerpt. With {"message": "",
  // "results": [a, b]} the blank message yields nothing, no other text is found, and the summary
  // becomes "2 search results". If nothing fits, it stays unset.
  if (auto s = first_summary_text(output, {"message", "changeSummary"}))
    r.summary = s;
  else if (auto s2 = first_summary_text(output, {"summary"}))
    r.summary = s2;
  else if (auto s3 = first_summary_text(output, {"sourceExcerpt", "source_excerpt"}))
    r.summary = s3;
  else if (const json::Value* a = array(output, "results"))
    r.summary = counted(a->size(), " search result", " search results", "");
  else if (const json::Value* e = array(output, "entries"))
    r.summary = counted(e->size(), " entry", " entries", " listed");
  else if (const json::Value* c = array(output, "contexts"))
    r.summary = counted(c->size(), " manuscript context", " manuscript contexts", " returned");
  return r;
}

std::optional<std::string> append_advisor_tool_call_log(const std::filesystem::path& project_root,
                                                        const std::string& operation_id, const std::string& feature,
                                                        const std::string& stage, const std::string& call_id,
                                                        const records::AdvisorEvidenceToolCall& record) {
  json::Value metadata = json::Value::object();
  metadata["arguments"] = record.arguments;
  metadata["callId"] = call_id;
  // Absent values are written as JSON null, so each log line has the same set of metadata keys.
  metadata["entryType"] = opt(record.entryType);
  metadata["missing"] = record.missing;
  metadata["name"] = opt(record.name);
  metadata["path"] = opt(record.path);
  metadata["resultKind"] = record.resultKind;
  metadata["status"] = record.status;
  metadata["summary"] = opt(record.summary);
  metadata["title"] = opt(record.title);
  metadata["toolName"] = record.toolName;
  records::AppLogRecord e;
  // Only the status "error" raises the level; an "ok" call whose entry is missing is logged as
  // info.
  e.level = record.status == "error" ? "error" : "info";
  e.target = "ai";
  e.event = "ai.advisor_tool_call";
  e.operationId = operation_id;
  e.feature = feature;
  e.stage = stage;
  e.message = record.summary;
  e.metadata = std::move(metadata);
  return core::append_app_log_event(project::book_app_log(project_root), std::move(e));
}

Result<AdvisorToolSuccess> execute_and_log_advisor_tool_call(const std::filesystem::path& project_root,
                                                             const records::GenerateAIResponseRequest& request,
                                                             const std::string& operation_id,
                                                             const std::string& feature, const std::string& stage,
                                                             const OpenAIFunctionCall& call) {
  auto result = execute_advisor_tool_call(project_root, request, call);
  if (!result) {
    // The error is shaped like a tool output so that the same function can build the record:
    // resultKind becomes "missing" and the error text becomes the summary.
    const json::Value failed = {{"message", result.error()}, {"missing", true}};
    append_advisor_tool_call_log(project_root, operation_id, feature, stage, call.call_id,
                                 advisor_evidence_tool_call(call, failed, "error"));
    return err(result.error());
  }
  // The record must be built and logged before the return below moves the output and the record
  // away.
  auto record = advisor_evidence_tool_call(call, result.value(), "ok");
  append_advisor_tool_call_log(project_root, operation_id, feature, stage, call.call_id, record);
  return AdvisorToolSuccess{std::move(result).value(), std::move(record)};
}

}  // namespace voz::ai
