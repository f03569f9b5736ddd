/*
 * Answers the advisor's research tool calls by turning loosely typed JSON arguments into queries
 * on the project's research database. A call enters through execute_research_tool_call, which
 * picks a handler by name; the handler reads its arguments, opens its own connection, runs the
 * queries of research/reading.hpp and packs the rows into a JSON object. Nothing is kept between
 * calls. A failing step ends the handler with that step's error, while an unknown citation key is
 * a normal answer with missing set to true.
 */
#include "research/research_tools.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "core/sqlite.hpp"
#include "core/text_util.hpp"
#include "research/database.hpp"
#include "research/reading.hpp"
#include "research/vocabulary.hpp"

namespace voz::research {

namespace {

using records::ListResearchItemsRequest;

// The member under `key` (else `fallback` when `key` is absent) when it is a string.
const std::string* string_member(const json::Value& args, std::string_view key, std::string_view fallback = {}) {
  // Arguments that are not an object count as having no members, so the caller sees a missing
  // argument instead of a JSON type error.
  if (!args.is_object()) return nullptr;
  auto it = args.find(std::string(key));
  // The fallback name is tried only when the first is absent, not when it holds the wrong type:
  // {"path": null, "targetPath": "ch1"} gives no string at all.
  if (it == args.end() && !fallback.empty()) it = args.find(std::string(fallback));
  if (it == args.end() || !it->is_string()) return nullptr;
  // Points into args, so the result must not outlive the caller's JSON value.
  return &it->get_ref<const std::string&>();
}

// The trimmed string argument, none when missing, not a string or blank.
std::optional<std::string> text_argument(const json::Value& args, std::string_view key,
                                         std::string_view fallback = {}) {
  const std::string* s = string_member(args, key, fallback);
  if (!s) return std::nullopt;
  std::string_view t = txt::trim(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Keeps the member in the answer as an explicit null when there is no text.
json::Value or_null(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(); }

Result<SQLite::Database> open_for_tool(const std::filesystem::path& project_root) {
  VOZ_TRY(root, normalize_project_path(project_root.native()));
  return open_research_connection(root);
}

Result<json::Value> search_research(const std::filesystem::path& project_root, const json::Value& args) {
  auto query = text_argument(args, "query");
  // Refused before the database is opened, so a call without a query does not create one in a
  // project that has none.
  if (!query) return err("search_research was called without a non-empty query.");
  VOZ_TRY(db, open_for_tool(project_root));
  ListResearchItemsRequest request;
  request.status = "active";
  request.query = *query;
  // scopeType and kind are passed on untrimmed, unlike the query; a member that is missing or not
  // a string leaves the filter at its default.
  if (const std::string* s = string_member(args, "scopeType")) request.scopeType = *s;
  if (const std::string* s = string_member(args, "kind")) request.kind = *s;
  request.limit = 8;
  VOZ_TRY(items, list_research_items_for_request(db, request));
  json::Value o = json::Value::object();
  o["entryType"] = "research";
  o["name"] = "Research search results";
  o["query"] = *query;
  o["items"] = compact_research_items(items);
  o["missing"] = false;
  o["summary"] = "Returned research search results for \"" + *query + "\".";
  return o;
}

// A missing path is not an error here: the request runs with no target path and the answer carries
// path as null.
Result<json::Value> get_research_for_context(const std::filesystem::path& project_root, const json::Value& args) {
  auto path = text_argument(args, "path", "targetPath");
  VOZ_TRY(db, open_for_tool(project_root));
  ListResearchItemsRequest request;
  request.status = "active";
  request.linkedTargetPath = path;
  request.limit = 12;
  VOZ_TRY(items, list_research_items_for_request(db, request));
  json::Value o = json::Value::object();
  o["entryType"] = "research";
  o["name"] = "Linked research";
  o["path"] = or_null(path);
  o["items"] = compact_research_items(items);
  o["missing"] = false;
  o["summary"] = "Returned research linked to the requested manuscript or project context.";
  return o;
}

Result<json::Value> get_source_by_citation_key(const std::filesystem::path& project_root, const json::Value& args) {
  auto key = text_argument(args, "citationKey", "citation_key");
  if (!key) return err("get_source_by_citation_key was called without a non-empty citationKey.");
  VOZ_TRY(db, open_for_tool(project_root));
  // Saving strips leading @ signs too and the lookup wants the exact key, so "@smith2020" has to
  // become "smith2020" to match.
  const std::string stripped(strip_leading_at(*key));
  VOZ_TRY(found, item_id_for_citation_key(db, stripped));
  json::Value o = json::Value::object();
  o["entryType"] = "researchSource";
  if (!found) {
    // Echoes the key as the model sent it, trimmed but with its @, whereas a found source reports
    // the stored key.
    o["name"] = *key;
    o["citationKey"] = *key;
    o["missing"] = true;
    o["summary"] = "No Research Desk source found for citation key " + *key + ".";
    return o;
  }
  VOZ_TRY(detail, research_item_detail(db, *found));
  o["name"] = detail.item.title;
  o["citationKey"] = detail.sourceMetadata ? or_null(detail.sourceMetadata->citationKey) : json::Value();
  o["item"] = compact_research_item(detail.item);
  o["source"] = detail.sourceMetadata ? rec::to_value(*detail.sourceMetadata) : json::Value();
  o["missing"] = false;
  o["summary"] = "Returned one Research Desk source by citation key.";
  return o;
}

// Searches in two passes: first the active canon notes of the target that match "continuity",
// then, if there are none, its active canon notes without the text filter. One match in the first
// pass is therefore enough to leave the other canon notes out of the answer.
Result<json::Value> get_research_continuity_notes(const std::filesystem::path& project_root, const json::Value& args) {
  auto target_type = text_argument(args, "targetType", "target_type");
  auto target_id = text_argument(args, "targetId", "target_id");
  VOZ_TRY(db, open_for_tool(project_root));
  ListResearchItemsRequest request;
  request.kind = "canon_note";
  request.status = "active";
  request.query = "continuity";
  request.linkedTargetType = target_type;
  request.linkedTargetId = target_id;
  request.limit = 12;
  VOZ_TRY(items, list_research_items_for_request(db, request));
  if (items.empty()) {
    // Only the text filter is dropped; kind, status, target and limit carry over into the second
    // pass.
    request.query.reset();
    VOZ_TRY(all, list_research_items_for_request(db, request));
    items = std::move(all);
  }
  json::Value o = json::Value::object();
  o["entryType"] = "researchContinuity";
  o["name"] = "Research continuity notes";
  o["targetType"] = or_null(target_type);
  o["targetId"] = or_null(target_id);
  o["items"] = compact_research_items(items);
  o["missing"] = false;
  o["summary"] = "Returned Research Desk canon and continuity notes for the requested target.";
  return o;
}

}  // namespace

bool is_research_tool(std::string_view tool_name) {
  return std::find(kResearchToolNames.begin(), kResearchToolNames.end(), tool_name) != kResearchToolNames.end();
}

// The names tested here must stay in step with kResearchToolNames: a name added only to that array
// passes is_research_tool and then ends in the "Unsupported" error below.
Result<json::Value> execute_research_tool_call(const std::filesystem::path& project_root, std::string_view tool_name,
                                               const json::Value& arguments) {
  if (tool_name == "search_research") return search_research(project_root, arguments);
  if (tool_name == "get_research_for_context") return get_research_for_context(project_root, arguments);
  if (tool_name == "get_source_by_citation_key") return get_source_by_citation_key(project_root, arguments);
  if (tool_name == "get_research_continuity_notes") return get_research_continuity_notes(project_root, arguments);
  return err("Unsupported Research Desk tool: " + std::string(tool_name));
}

}  // namespace voz::research
