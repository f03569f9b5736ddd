// The advisor's research tools, called the way the tool dispatcher calls them.
#include <gtest/gtest.h>

#include "research/research_tools.hpp"
#include "tests/research/fixture.hpp"

namespace voz::research::test {
namespace {

// Runs one tool call that is expected to succeed. A refused call records a non-fatal failure with
// the tool's name and error and yields a null value, so the test goes on to its other checks. The
// argument text itself must be valid JSON.
Value tool(const ResearchFixture& f, std::string_view name, const std::string& args_json) {
  auto r = execute_research_tool_call(f.root, name, json::parse(args_json).value());
  EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error());
  return r ? *r : Value();
}
// The mirror of tool(): the call has to fail, and its error text is the result. An unexpected
// success yields an empty string, so the caller's comparison with a message fails as well.
std::string tool_error(const ResearchFixture& f, std::string_view name, const std::string& args_json) {
  auto r = execute_research_tool_call(f.root, name, json::parse(args_json).value());
  EXPECT_FALSE(r) << name << " succeeded";
  return r ? std::string() : r.error();
}

TEST(ResearchTools, SearchAnswersSortedKeysAndOnlyActiveItems) {
  ResearchFixture f;
  // Ten active matches are more than the eight a search returns. The draft, the one under review
  // and the archived item also match by title, so only their status can keep them out.
  for (int i = 0; i < 10; ++i) f.save("Harbor note " + std::to_string(i));
  f.save("Harbor draft", "idea", {{"status", "draft"}});
  f.save("Harbor review", "idea", {{"status", "needs_review"}});
  const std::string archived = f.save("Harbor archived");
  f.ok("archive_research_item", {{"id", archived}});

  // The query is trimmed before it is used and echoed. A kind that is not a string is ignored
  // rather than refused: 5 still gives the full eight items.
  Value r = tool(f, "search_research", R"({"query": "  harbor  ", "kind": 5})");
  EXPECT_EQ(r["query"], "harbor");
  EXPECT_EQ(r["summary"], "Returned research search results for \"harbor\".");
  ASSERT_EQ(r["items"].size(), 8u);
  for (const auto& item : r["items"]) EXPECT_EQ(item["status"], "active");
  const std::string text = json::to_compact(r);
  // Comparing the compact text rather than single fields pins the key order and shows that unset
  // fields are written as null instead of being left out.
  EXPECT_TRUE(
      text.starts_with(R"({"entryType":"research","items":[{"attachmentCount":0,"body":null,"bodyExcerpt":null,)"
                       R"("citationKey":null,"collectionId":null,"id":)"))
      << text;
  EXPECT_TRUE(text.ends_with(R"(],"missing":false,"name":"Research search results","query":"harbor",)"
                             R"("summary":"Returned research search results for \"harbor\"."})"))
      << text;
  EXPECT_EQ(r["items"][0].size(), 15u);

  // A kind given as text does filter: no harbor item has this one, and the answer is an empty
  // list, not an error.
  EXPECT_EQ(tool(f, "search_research", R"({"query": "harbor", "kind": " canon-note "})")["items"].size(), 0u);
  // A blank, non-text or absent query and arguments that are not an object at all end in the same
  // message.
  for (const char* args : {R"({"query": "   "})", R"({"query": 5})", R"({})", R"([1])", "null"})
    EXPECT_EQ(tool_error(f, "search_research", args), "search_research was called without a non-empty query.");
}

TEST(ResearchTools, ResearchForContext) {
  ResearchFixture f;
  const std::string linked = f.save("Linked");
  // With the linked item this makes fifteen active items, enough to exceed the twelve that a call
  // without a path returns.
  for (int i = 0; i < 14; ++i) f.save("Other " + std::to_string(i));
  f.ok("add_research_link",
       {{"researchItemId", linked}, {"targetType", "chapter"}, {"targetId", "c"}, {"targetPath", "manuscript/one.md"}});

  // The path is trimmed, then matched against the link's targetPath; the fourteen unlinked items
  // stay out.
  Value by_path = tool(f, "get_research_for_context", R"({"targetPath": " manuscript/one.md "})");
  EXPECT_EQ(by_path["path"], "manuscript/one.md");
  ASSERT_EQ(by_path["items"].size(), 1u);
  EXPECT_EQ(by_path["items"][0]["id"], linked);
  EXPECT_EQ(by_path["items"][0]["linkCount"], 1);

  // "path" present (even null) hides "targetPath": the newest active items of any kind
  Value any = tool(f, "get_research_for_context", R"({"path": null, "targetPath": "manuscript/one.md"})");
  EXPECT_TRUE(any["path"].is_null());
  EXPECT_EQ(any["items"].size(), 12u);
  EXPECT_EQ(any["summary"], "Returned research linked to the requested manuscript or project context.");
}

TEST(ResearchTools, SourceByCitationKey) {
  ResearchFixture f;
  const std::string id =
      f.save("Source", "source", {{"sourceMetadata", {{"citationKey", "smith2020"}, {"authors", {"Jane Smith"}}}}});
  // Archived on purpose: unlike the search, a lookup by citation key still finds the item.
  f.ok("archive_research_item", {{"id", id}});

  // Leading @ signs are dropped for the lookup, and the answer carries the key as stored, without
  // them.
  Value found = tool(f, "get_source_by_citation_key", R"({"citationKey": "@@smith2020"})");
  EXPECT_EQ(found["missing"], false);
  EXPECT_EQ(found["name"], "Source");
  EXPECT_EQ(found["citationKey"], "smith2020");
  EXPECT_EQ(found["item"]["status"], "archived");
  const std::string source = json::to_compact(found["source"]);
  EXPECT_TRUE(source.starts_with(R"({"accessedDate":null,"authors":["Jane Smith"],"citationKey":"smith2020",)"))
      << source;
  EXPECT_EQ(found["source"].size(), 18u);
  EXPECT_EQ(tool(f, "get_source_by_citation_key", R"({"citation_key": "smith2020"})")["name"], "Source");

  // An unknown key is a successful answer with missing set to true. The key is echoed trimmed but
  // with its @ signs, except in the summary's wording around it.
  Value missing = tool(f, "get_source_by_citation_key", R"({"citationKey": " @@nobody "})");
  EXPECT_EQ(json::to_compact(missing),
            R"({"citationKey":"@@nobody","entryType":"researchSource","missing":true,"name":"@@nobody",)"
            R"("summary":"No Research Desk source found for citation key @@nobody."})");
  // The first spelling wins once it is present: the number 1 is refused although citation_key
  // holds a usable key.
  EXPECT_EQ(tool_error(f, "get_source_by_citation_key", R"({"citationKey": 1, "citation_key": "smith2020"})"),
            "get_source_by_citation_key was called without a non-empty citationKey.");
}

TEST(ResearchTools, ContinuityNotes) {
  ResearchFixture f;
  // Each of the three items differs in one respect: a canon note that mentions continuity, a canon
  // note that does not, and an idea that does. Without a target only the first qualifies.
  const std::string rule = f.save("Rule", "canon_note", {{"body", "Continuity: eyes are green."}});
  const std::string plain = f.save("Plain canon", "canon_note");
  f.save("Continuity idea", "idea");
  f.ok("add_research_link", {{"researchItemId", plain}, {"targetType", "character"}, {"targetId", "anna"}});

  Value all = tool(f, "get_research_continuity_notes", "{}");
  ASSERT_EQ(all["items"].size(), 1u);
  EXPECT_EQ(all["items"][0]["id"], rule);
  EXPECT_TRUE(all["targetType"].is_null());

  // nothing mentions continuity for anna: all active canon notes linked to her
  Value anna = tool(f, "get_research_continuity_notes", R"({"target_type": "character", "targetId": " anna "})");
  EXPECT_EQ(anna["targetType"], "character");
  EXPECT_EQ(anna["targetId"], "anna");
  ASSERT_EQ(anna["items"].size(), 1u);
  EXPECT_EQ(anna["items"][0]["id"], plain);
  EXPECT_EQ(anna["entryType"], "researchContinuity");
}

TEST(ResearchTools, NamesAndDatabaseErrors) {
  ResearchFixture f;
  // Tool names are matched with their case, so a capital S makes the name unknown.
  EXPECT_EQ(tool_error(f, "Search_research", R"({"query": "x"})"), "Unsupported Research Desk tool: Search_research");
  EXPECT_TRUE(is_research_tool("get_research_for_context"));
  EXPECT_FALSE(is_research_tool("search_codex"));

  // the first tool call makes an empty database
  EXPECT_EQ(tool(f, "get_research_for_context", "{}")["items"], Value::array());
  EXPECT_EQ(f.scalar("PRAGMA user_version"), 2);
  // Version 2 is what the tools themselves wrote. Raising it by one makes the next call refuse the
  // database, which shows that the version is checked again after the first use.
  f.database().exec("PRAGMA user_version = 3");
  EXPECT_EQ(tool_error(f, "search_research", R"({"query": "x"})"),
            "This Research Desk database was created by a newer Vozododer version.");
}

}  // namespace
}  // namespace voz::research::test
