// The advisor tool catalogue and preview_ai_chat_tools through the command table.
#include <gtest/gtest.h>

#include "ai/features/advisor_tools.hpp"
#include "tests/ai/features/fixture.hpp"

namespace voz::advtest {
namespace {

using ai::ChatToolProfile;
using V = std::vector<std::string>;

// Pins the list of tools offered to an advisor, how it is attached to a request body, and what
// preview_ai_chat_tools reports for a persona, mode and provider. The catalogue function is
// checked first, and the later tests then use its result as their reference. The order of the
// names here is part of the contract: the tests match it by index against the catalogue and
// compare it whole with the previews.
const V kAllTools = {"get_book",
                     "get_manuscript_context",
                     "search_research",
                     "get_research_for_context",
                     "get_source_by_citation_key",
                     "get_research_continuity_notes",
                     "get_character_context",
                     "get_location_context",
                     "get_organization_context",
                     "get_item_context",
                     "get_concept_context",
                     "get_event_context",
                     "get_style_context",
                     "list_codex_entries",
                     "propose_character_update",
                     "propose_codex_update",
                     "propose_codex_create",
                     "search_codex"};

// Returns a reference into the given list, so the list has to outlive the result. An unknown name
// gives a null value.
const json::Value& find_tool(const json::Value& tools, const std::string& name) {
  for (const auto& t : tools)
    if (t["name"] == name) return t;
  // Static because it is returned by reference; a local value would be gone by the time the caller
  // reads it.
  static const json::Value none;
  return none;
}

TEST(AdvisorTools, CatalogueShape) {
  const json::Value tools = ai::advisor_tool_catalogue();
  // Stops the test on a mismatch, since the loop below uses the same index for the catalogue, the
  // names and the expected pairs.
  ASSERT_EQ(tools.size(), 18u);
  // description lengths and strictness of every tool, in catalogue order
  const std::vector<std::pair<std::size_t, bool>> want = {
      {183, true}, {269, false}, {198, false}, {201, false}, {127, true}, {118, false},
      {273, true}, {265, true},  {269, true},  {266, true},  {269, true}, {277, true},
      {273, true}, {214, true},  {268, true},  {272, true},  {291, true}, {214, false}};
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const auto& t = tools[i];
    SCOPED_TRACE(kAllTools[i]);
    EXPECT_EQ(t["name"], kAllTools[i]);
    EXPECT_EQ(t["type"], "function");
    // The length in bytes stands in for the full text, so rewording a description means updating
    // its number above.
    EXPECT_EQ(t["description"].get<std::string>().size(), want[i].first);
    EXPECT_EQ(t["strict"], want[i].second);
    EXPECT_EQ(t["parameters"]["type"], "object");
    EXPECT_EQ(t["parameters"]["additionalProperties"], false);
    // a strict tool requires every argument it has
    const auto& props = t["parameters"]["properties"];
    // A missing "required" list counts as zero. get_book has no arguments, so 0 equals 0 and it is
    // strict; a tool with even one optional argument has fewer required names than properties and
    // must not be strict.
    const std::size_t required = t["parameters"].contains("required") ? t["parameters"]["required"].size() : 0;
    EXPECT_EQ(required == props.size(), t["strict"].get<bool>());
  }
  // One tool is compared as complete text, which also shows that a tool without arguments has no
  // "required" key at all.
  EXPECT_EQ(
      json::to_compact(find_tool(tools, "get_book")),
      R"({"description":"Read the full included manuscript text from the selected Vozododer book/project in book )"
      R"(order. Use when an advisor needs whole-book context and targeted chapter refs are insufficient.",)"
      R"("name":"get_book","parameters":{"additionalProperties":false,"properties":{},"type":"object"},)"
      R"("strict":true,"type":"function"})");
  EXPECT_EQ(find_tool(tools, "get_manuscript_context")["parameters"]["properties"]["refs"],
            (json::Value{{"type", "array"},
                         {"description", "Multiple manuscript references for comparisons."},
                         {"items", {{"type", "string"}}}}));
  const auto& character = find_tool(tools, "get_character_context");
  EXPECT_EQ(character["parameters"]["required"], json::Value::array({"name"}));
  // The description is 273 bytes long, so cutting at 186 leaves the closing 87, the sentence that
  // tells the model not to supply a path.
  EXPECT_EQ(character["description"].get<std::string>().substr(186),
            " The caller supplies only the entry name; Vozododer supplies the selected project path.");
  const auto& create = find_tool(tools, "propose_codex_create")["parameters"];
  // The comparison includes the order of the names. All seven arguments are required, as a strict
  // tool demands.
  EXPECT_EQ(create["required"], json::Value::array({"entryType", "name", "changeSummary", "fields", "customFields",
                                                    "markdownBody", "soulMarkdown"}));
  EXPECT_EQ(
      create["properties"]["fields"]["items"],
      (json::Value{{"type", "object"},
                   {"properties",
                    {{"name", {{"type", "string"}, {"description", "The field name to set."}}},
                     {"value",
                      {{"type", "string"},
                       {"description", "The field value as text. Use comma-separated text for multiple values."}}}}},
                   {"required", json::Value::array({"name", "value"})},
                   {"additionalProperties", false}}));
  // Both "location" and "place" are accepted as entry types here.
  EXPECT_EQ(
      find_tool(tools, "search_codex")["parameters"]["properties"]["entryType"]["enum"],
      json::Value::array({"character", "location", "place", "organization", "item", "concept", "event", "style"}));
  EXPECT_EQ(find_tool(tools, "search_research")["parameters"]["properties"]["scopeType"]["enum"],
            json::Value::array({"book", "series", "global"}));
}

TEST(AdvisorTools, AttachingReplacesOnlyTheToolKeys) {
  // All three tool keys start with values that must be overwritten, and "model" stands for
  // everything that must be left alone.
  json::Value body = {{"model", "m"}, {"tools", "old"}, {"tool_choice", "none"}, {"parallel_tool_calls", true}};
  ai::add_openai_advisor_tools_to_body(body, ChatToolProfile::FirstTimeReader);
  // Still four keys: the old ones were replaced and nothing was added beside them.
  EXPECT_EQ(body.size(), 4u);
  EXPECT_EQ(body["model"], "m");
  EXPECT_EQ(body["tools"].size(), 2u);
  EXPECT_EQ(body["tools"][0], ai::book_tool_definition());
  EXPECT_EQ(body["tools"][1], ai::manuscript_context_tool_definition());
  EXPECT_NE(json::to_compact(body).find(R"("parallel_tool_calls":false,"tool_choice":"auto")"), std::string::npos);
  // The second call works on the body the first one filled, so it shows that the two reader tools
  // are replaced by the full list and not added to it.
  ai::add_openai_advisor_tools_to_body(body, ChatToolProfile::WritingCoach);
  EXPECT_EQ(body["tools"], ai::advisor_tool_catalogue());
}

TEST(AdvisorTools, PreviewThroughTheCommand) {
  AdvisorBook book;
  testing::StandIn gateway;
  // Lays the extra fields over a normal chat request. It uses EXPECT because ASSERT cannot be used
  // in a function that returns a value; a failed call yields null, which then fails the caller's
  // comparison too.
  auto preview = [&](const json::Value& extra) {
    json::Value r = chat_request(book, gateway);
    for (const auto& [k, v] : extra.items()) r[k] = v;
    auto res = call("preview_ai_chat_tools", args_of(r));
    EXPECT_TRUE(res.ok) << res.payload;
    return res.ok ? res.value() : json::Value();
  };
  auto names = [](const json::Value& lines) {
    V out;
    for (const auto& l : lines) out.push_back(l["name"]);
    return out;
  };

  const json::Value reader = preview({{"personaId", "first-time-reader"}});
  EXPECT_EQ(names(reader), (V{"get_book", "get_manuscript_context"}));
  // each line is exactly the tool's name and description, in that key order
  const json::Value catalogue = ai::advisor_tool_catalogue();
  json::Value reader_request = chat_request(book, gateway);
  reader_request["personaId"] = "first-time-reader";
  // Searching backwards from position 0 can only match at the start, so this tests a prefix. The
  // raw payload is used because the key order must be seen as it was sent.
  EXPECT_EQ(
      call("preview_ai_chat_tools", args_of(reader_request)).payload.rfind(R"([{"name":"get_book","description":)", 0),
      0u);
  const json::Value coach = preview({{"personaId", "writing-coach"}});
  // Guards the indexing in the loop below.
  ASSERT_EQ(coach.size(), 18u);
  for (std::size_t i = 0; i < 18; ++i) {
    EXPECT_EQ(coach[i]["name"], catalogue[i]["name"]);
    EXPECT_EQ(coach[i]["description"], catalogue[i]["description"]);
  }
  // All of these get the full list. An unknown persona is not cut down to the reader's two tools,
  // the mode is trimmed before it is compared, and "Ollama" with a capital does not count as
  // Ollama.
  for (const json::Value& extra :
       {json::Value::object(), json::Value{{"personaId", "stranger"}}, json::Value{{"mode", "  chat "}},
        json::Value{{"provider", "OPENAI"}}, json::Value{{"provider", ""}}, json::Value{{"provider", "Ollama"}}})
    EXPECT_EQ(names(preview(extra)), kAllTools) << extra;
  // These get an empty list, not an error: "Chat" is not the chat mode because case counts, and "
  // ollama " is Ollama once it is trimmed.
  for (const json::Value& extra :
       {json::Value{{"mode", "Chat"}}, json::Value{{"mode", "summarize"}}, json::Value{{"provider", " ollama "}}})
    EXPECT_EQ(preview(extra), json::Value::array()) << extra;

  // the request record is read as strictly as for the other AI commands
  json::Value no_model = chat_request(book, gateway);
  // The key is removed altogether, not set to null or blank, so this tests a missing field.
  no_model.erase("model");
  auto refused = call("preview_ai_chat_tools", args_of(no_model));
  EXPECT_FALSE(refused.ok);
  // The refusal must name the field; the rest of its wording is left open.
  EXPECT_NE(refused.payload.find("model"), std::string::npos) << refused.payload;
}

}  // namespace
}  // namespace voz::advtest
