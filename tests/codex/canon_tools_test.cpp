// The advisor's canon tools through the tool dispatcher and the runner, on a small book.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "records/results/codex.hpp"
#include "research/research_tools.hpp"
#include "tests/codex/fixture.hpp"

namespace voz::ctest {
namespace {

// The sample book has three entries: Aria with front matter, Mara with headings alone, and the
// harbor with both. The compilation and the note also carry the word harbor but do not count as
// entries, so a search that returned them would fail the tests.
struct CanonBook : Book {
  CanonBook() {
    write("codex/characters/aria.md",
          "---\nname: Aria Vale\naliases: [The Gray Widow]\nshort_description: Harbor pilot\n---\n\n"
          "She knows the harbor.\n\n## Summary\n\nA pilot.\n");
    // No front matter here, so the name has to come from the heading; the file name dossier says
    // nothing about the person.
    write("codex/characters/mara/dossier.md",
          "# Character Dossier: Mara Quill\n\n### Identity & Admin\n- Role: smuggler\n#### Papers\nforged\n"
          "## Voice\nLow.\n");
    write("codex/locations/harbor.md",
          "---\nname: Harbor Lights\n---\n\n# Harbor Lights\n\n## Geography\nCliffs and tunnels.\n### Tides\nHigh.\n"
          "## Culture\nFishers.\n");
    write("codex/locations/compilation.md", "---\nname: Harbor Compilation\n---\n");
    write("notes/harbor.md", "---\nname: Harbor note\n---\n");
  }
  json::Value ok(const std::string& tool, const json::Value& args) const { return ok_value(tool, args); }
  // A call that succeeds against expectation comes back as "<answered ...>", so the comparison
  // fails and prints the answer.
  std::string error(const std::string& tool, const std::string& args) const {
    // this-> is needed because the parameter tool hides the method of that name.
    auto r = this->tool(tool, args);
    return r.ok() ? "<answered " + r.value().dump() + ">" : r.error();
  }
};

TEST(CanonTools, ContextToolFindsTheEntry) {
  CanonBook book;
  // The name is trimmed, and "gray widow" matches the alias The Gray Widow without its article and
  // in another case. The title is Summary because that is the file's one heading, while name and
  // summary come from the front matter.
  const json::Value r = book.ok("get_character_context", json::Value{{"name", "  gray widow "}});
  EXPECT_EQ(r, (json::Value{{"projectPath", book.path()},
                            {"path", "codex/characters/aria.md"},
                            {"entryType", "character"},
                            {"name", "Aria Vale"},
                            {"title", "Summary"},
                            {"aliases", {"The Gray Widow"}},
                            {"summary", "Harbor pilot"},
                            {"sourceExcerpt", "She knows the harbor.\n\n## Summary\n\nA pilot."}}));
  // the model reads the members in byte order of their keys
  EXPECT_EQ(json::to_compact(r).substr(0, 40), R"({"aliases":["The Gray Widow"],"entryType)");

  const json::Value mara = book.ok("get_character_context", json::Value{{"name", "Mara Quill"}});
  EXPECT_EQ(mara["path"], "codex/characters/mara/dossier.md");
  EXPECT_EQ(mara["name"], "Mara Quill");
  // The title keeps the whole heading; the name drops the prefix "Character Dossier:".
  EXPECT_EQ(mara["title"], "Character Dossier: Mara Quill");
}

TEST(CanonTools, ContextToolSoftMiss) {
  CanonBook book;
  // A miss is an answer and not an error, so the chat can go on, and the guidance text tells the
  // model how. The two update proposals in ArgumentAndNameErrors do fail for an unknown name.
  const json::Value r = book.ok("get_location_context", json::Value{{"name", " Nowhere "}});
  const std::string message = "No location entry found for \"Nowhere\" in " + book.path();
  EXPECT_EQ(r, (json::Value{
                   {"found", false},
                   {"missing", true},
                   {"projectPath", book.path()},
                   {"entryType", "location"},
                   {"requestedName", "Nowhere"},
                   {"message", message},
                   {"guidance",
                    "No dedicated location dossier exists for \"Nowhere\". Answer using the manuscript evidence and "
                    "any user-provided context already available. Do not fail the chat. If the user asks for details "
                    "not present in context, say that the project does not have a dedicated location file yet and "
                    "keep the answer limited."}}));
  // the wrong type folder does not count
  EXPECT_EQ(book.ok("get_item_context", json::Value{{"name", "Aria Vale"}})["missing"], true);
}

TEST(CanonTools, ArgumentAndNameErrors) {
  CanonBook book;
  struct Case {
    std::string tool, args, error;
  };
  // Arguments that are no JSON object, such as name=Aria or an array, count as empty, and a blank
  // text or a number counts as missing. Both spellings entryType and entry_type are accepted, but
  // entryType is looked at first, and its null hides the good value beside it.
  const std::vector<Case> cases = {
      {"get_item_context", "name=Aria", "get_item_context was called without a non-empty name."},
      {"get_style_context", R"({"name":"  "})", "get_style_context was called without a non-empty name."},
      {"get_event_context", R"(["name","Aria"])", "get_event_context was called without a non-empty name."},
      {"get_concept_context", R"({"name":42})", "get_concept_context was called without a non-empty name."},
      {"search_codex", "", "search_codex was called without a non-empty query."},
      {"list_codex_entries", R"({"entryType":null,"entry_type":"characters"})",
       "list_codex_entries was called without a non-empty entryType."},
      {"propose_codex_update", R"({"entry_type":"items","name":"x"})",
       "propose_codex_update was called without a non-empty changeSummary."},
      {"propose_codex_update", R"({"name":"x"})", "propose_codex_update was called without a non-empty entryType."},
      {"propose_codex_create", R"({"entryType":"items"})", "propose_codex_create was called without a non-empty name."},
      {"propose_character_update", R"({"name":"Aria","changeSummary":" "})",
       "propose_character_update was called without a non-empty changeSummary."},
      {"get_manuscript_context", R"({"name":"x"})", "Unsupported local canon tool: get_manuscript_context"},
      {"Search_codex", R"({"query":"x"})", "Unsupported local canon tool: Search_codex"},
      {"propose_codex_update", R"({"entryType":"items","name":"Ghost","changeSummary":"x"})",
       "No item entry found for \"Ghost\" in " + book.path()},
      {"propose_character_update", R"({"name":"Ghost","changeSummary":"x"})",
       "No character entry found for \"Ghost\" in " + book.path()},
  };
  // Missing arguments are reported in the order entryType, name, changeSummary: {"name":"x"} lacks
  // two of them and is told about entryType. The entry is looked up once the arguments are
  // complete, which is how Ghost gets as far as "No item entry found".
  for (const auto& c : cases) EXPECT_EQ(book.error(c.tool, c.args), c.error) << c.tool << " " << c.args;

  auto gone = codex::execute_canon_tool_call(book.path() + "/missing", "search_codex", R"({"query":"x"})");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "Project path is not a directory: " + book.path() + "/missing");
}

// Joins path and score in the order of the results, so one comparison checks the hits, their
// points and their ranking.
std::vector<std::string> hit_paths(const json::Value& result) {
  std::vector<std::string> out;
  for (const auto& hit : result["results"]) out.push_back(hit["path"].get<std::string>() + ":" + hit["score"].dump());
  return out;
}

TEST(CanonTools, SearchScoresAndFilters) {
  CanonBook book;
  using V = std::vector<std::string>;
  const json::Value all = book.ok("search_codex", json::Value{{"query", "  harbor "}});
  EXPECT_EQ(all["query"], "harbor");
  EXPECT_TRUE(all["entryType"].is_null());
  // stem 100 + word 10 + all words 25 / word 10 + all 25 + summary 20 / a word in the path only
  EXPECT_EQ(hit_paths(all), (V{"codex/locations/harbor.md:135", "codex/characters/aria.md:55"}));
  // The harbor file has no short_description, so the summary is put together from its text with
  // the headings left out.
  EXPECT_EQ(all["results"][0], (json::Value{{"path", "codex/locations/harbor.md"},
                                            {"entryType", "location"},
                                            {"name", "Harbor Lights"},
                                            {"title", "Harbor Lights"},
                                            {"summary", "Cliffs and tunnels. High. Fishers."},
                                            {"score", 135}}));

  // people is understood as character. The next calls use odd, an unknown type, which is taken as
  // concept; the book has no concepts, so the result is empty.
  const json::Value people = book.ok("search_codex", json::Value{{"query", "harbor"}, {"entryType", "people"}});
  EXPECT_EQ(people["entryType"], "character");
  EXPECT_EQ(hit_paths(people), V{"codex/characters/aria.md:55"});
  EXPECT_EQ(hit_paths(book.ok("search_codex", json::Value{{"query", "harbor"}, {"entry_type", "odd"}})), V{});
  EXPECT_EQ(book.ok("search_codex", json::Value{{"query", "harbor"}, {"entry_type", "odd"}})["entryType"], "concept");
  // a blank type is no filter
  EXPECT_EQ(book.ok("search_codex", json::Value{{"query", "harbor"}, {"entryType", " "}})["entryType"], nullptr);

  // a repeated word earns its points twice: 60 + 10 + 10 + 25
  EXPECT_EQ(hit_paths(book.ok("search_codex", json::Value{{"query", "aria aria"}})), V{"codex/characters/aria.md:105"});
  // Without letters or digits there is no word to look for, so nothing matches.
  EXPECT_EQ(hit_paths(book.ok("search_codex", json::Value{{"query", "!!!"}})), V{});
  // every entry holds its type and path, so those words match them all
  EXPECT_EQ(book.ok("search_codex", json::Value{{"query", "codex"}})["results"].size(), 3u);
}

TEST(CanonTools, SearchKeepsTheBestEight) {
  Book book;
  // Written from 12 down to 1, so an order by creation would not pass for the order by path.
  for (int i = 12; i >= 1; --i) {
    // The leading zero makes path order agree with number order; without it lamp-10 would come
    // before lamp-2.
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    book.write("codex/items/lamp-" + n + ".md", "---\nname: Lamp " + n + "\n---\n");
  }
  book.write("codex/items/lamp.md", "---\nname: Lamp\n---\n");
  const json::Value r = book.ok_value("search_codex", json::Value{{"query", "lamp"}});
  // Thirteen entries match and eight are kept. The exact name earns 100 + 10 + 25 = 135; the
  // numbered lamps tie at 115 and are ranked by path, which keeps 01 to 07 and drops 08 to 12.
  ASSERT_EQ(r["results"].size(), 8u);
  EXPECT_EQ(r["results"][0]["path"], "codex/items/lamp.md");
  EXPECT_EQ(r["results"][0]["score"], 135);
  EXPECT_EQ(r["results"][1]["path"], "codex/items/lamp-01.md");
  EXPECT_EQ(r["results"][7]["path"], "codex/items/lamp-07.md");
  EXPECT_EQ(r["results"][7]["score"], 115);
}

TEST(CanonTools, ListToolUsesThePathOrder) {
  CanonBook book;
  // A characters folder at the top of the book is searched as well. Its path sorts before codex/
  // because "h" comes before "o".
  book.write("characters/zed.md", "---\nname: Abe\n---\n");
  const json::Value r = book.ok("list_codex_entries", json::Value{{"entry_type", "character"}});
  EXPECT_EQ(r["entryType"], "character");
  EXPECT_EQ(r["projectPath"], book.path());
  std::vector<std::string> paths;
  for (const auto& e : r["entries"]) paths.push_back(e["path"]);
  EXPECT_EQ(paths, (std::vector<std::string>{"characters/zed.md", "codex/characters/aria.md",
                                             "codex/characters/mara/dossier.md"}));
  // A list entry leaves out the sourceExcerpt and projectPath that the context tool adds.
  EXPECT_EQ(r["entries"][1], (json::Value{{"path", "codex/characters/aria.md"},
                                          {"entryType", "character"},
                                          {"name", "Aria Vale"},
                                          {"title", "Summary"},
                                          {"aliases", {"The Gray Widow"}},
                                          {"summary", "Harbor pilot"}}));
  const json::Value places = book.ok("list_codex_entries", json::Value{{"entryType", "locations"}});
  ASSERT_EQ(places["entries"].size(), 1u);  // the compilation is not an entry
}

// A damaged file, a pipe or a link among the entries hides none of the others.
TEST(CanonTools, DamagedFilesArePassedOver) {
  CanonBook book;
  // The name in this file would match the query aria too; the byte \xff makes it invalid UTF-8, so
  // it is skipped.
  book.write("codex/characters/broken.md", std::string("---\nname: Aria \xff\n---\n"));
  book.write("manuscript/chapter-1.md", std::string("\xfe\xff"));
  // Without the pipe this part of the test would prove nothing, hence the ASSERT. Opening a pipe
  // that has no writer would normally block the reader.
  ASSERT_EQ(::mkfifo((book.root / "codex/characters/pipe.md").c_str(), 0644), 0);
  std::filesystem::create_symlink("/etc/hostname", book.root / "codex/characters/link.md");
  const json::Value hits = book.ok("search_codex", json::Value{{"query", "aria"}});
  ASSERT_EQ(hits["results"].size(), 1u);
  EXPECT_EQ(hits["results"][0]["path"], "codex/characters/aria.md");
  // Aria and Mara are the two left; the broken file, the pipe and the link are not counted.
  EXPECT_EQ(book.ok("list_codex_entries", json::Value{{"entryType", "characters"}})["entries"].size(), 2u);
  EXPECT_EQ(book.ok("get_character_context", json::Value{{"name", "Aria"}})["path"], "codex/characters/aria.md");
  // The interface's command of the same name must pass over the same files; its value is the array
  // itself, not an object with entries.
  auto listed = book.request("list_codex_entries", {{"entryType", "characters"}});
  ASSERT_TRUE(listed.ok) << listed.payload;
  EXPECT_EQ(listed.value().size(), 2u);
}

// The four research tools go to the research library unchanged, answers and errors alike.
TEST(CanonTools, ResearchToolsArePassedOn) {
  CanonBook book;
  auto saved = book.request("save_research_item", {{"scopeType", "book"},
                                                   {"scopeId", "book"},
                                                   {"title", "Harbor tide tables"},
                                                   {"kind", "source"},
                                                   {"sourceMetadata", {{"citationKey", "tides1901"}}}});
  ASSERT_TRUE(saved.ok) << saved.payload;
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"search_research", R"({"query":"harbor"})"},
      {"get_research_for_context", R"({"targetPath":"manuscript/one.md"})"},
      {"get_source_by_citation_key", R"({"citation_key":"tides1901"})"},
      {"get_research_continuity_notes", R"({"targetType":"chapter","targetId":"c1"})"},
      {"search_research", "query=harbor"},
      {"get_source_by_citation_key", R"({"citationKey":"nobody"})"},
  };
  for (const auto& [name, args] : calls) {
    // Text that does not parse, query=harbor, is replaced by an empty object for the direct call,
    // since the dispatcher treats such arguments as empty.
    auto direct = research::execute_research_tool_call(
        book.root, name, json::parse(args).ok() ? json::parse(args).value() : json::Value::object());
    auto passed = book.tool(name, args);
    // Both must succeed or fail together before values or errors are compared; ASSERT stops the
    // test from reading the wrong one.
    ASSERT_EQ(passed.ok(), direct.ok()) << name << " " << args;
    if (passed.ok())
      EXPECT_EQ(json::to_compact(passed.value()), json::to_compact(direct.value())) << name;
    else
      EXPECT_EQ(passed.error(), direct.error()) << name;
  }
  // Equal answers could both be empty, so these lines pin down real ones.
  EXPECT_EQ(book.ok("search_research", json::Value{{"query", "harbor"}})["items"][0]["title"], "Harbor tide tables");
  EXPECT_EQ(book.ok("get_source_by_citation_key", json::Value{{"citationKey", "tides1901"}})["missing"], false);
  EXPECT_EQ(book.error("search_research", "query=harbor"), "search_research was called without a non-empty query.");

  const RunResult run =
      run_invoke("execute_canon_tool_call",
                 json::Value{{"projectPath", book.path()},
                             {"call", {{"id", "c"}, {"name", "search_research"}, {"arguments", R"({"query":"tide"})"}}}}
                     .dump());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, json::to_compact(book.ok("search_research", json::Value{{"query", "tide"}})) + "\n");
}

TEST(CanonTools, RunnerEntry) {
  CanonBook book;
  // arguments is a JSON text inside the JSON call, so args is dumped once on its own and then
  // again as a string within the whole.
  auto call_args = [&](const std::string& tool, const json::Value& args) {
    return json::Value{{"projectPath", book.path()},
                       {"call", {{"id", "call_1"}, {"name", tool}, {"arguments", args.dump()}}}}
        .dump();
  };
  const RunResult found =
      run_invoke("execute_canon_tool_call", call_args("get_character_context", {{"name", "Aria Vale"}}));
  EXPECT_EQ(found.status, 0) << found.err;
  // printed as the model receives it: compact, members in byte order of their keys
  EXPECT_EQ(found.out, json::to_compact(book.ok("get_character_context", json::Value{{"name", "Aria Vale"}})) + "\n");
  EXPECT_EQ(found.out.substr(0, 12), R"({"aliases":[)");

  const RunResult proposal =
      run_invoke("execute_canon_tool_call",
                 call_args("propose_codex_create", {{"entryType", "item"}, {"name", "Oar"}, {"changeSummary", "x"}}));
  EXPECT_EQ(proposal.status, 0);
  // The printed text must be readable again as a proposal. The missing folder checked after it
  // shows that proposing writes no entry to the book.
  EXPECT_TRUE(records::canon_proposal_from_tool_output(json::parse(proposal.out).value()));
  EXPECT_FALSE(book.exists("codex/items"));

  // A failed tool call gives status 1, prints nothing on standard output and puts the plain
  // message on standard error, so a caller cannot take an error for an answer.
  const RunResult failed =
      run_invoke("execute_canon_tool_call", call_args("get_manuscript_context", json::Value::object()));
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "Unsupported local canon tool: get_manuscript_context\n");

  const RunResult malformed = run_invoke("execute_canon_tool_call", R"({"projectPath":"/x"})");
  EXPECT_EQ(malformed.status, 1);
  EXPECT_EQ(malformed.err, "invalid arguments for execute_canon_tool_call: missing field `call`\n");

  // not a command of the interface
  EXPECT_FALSE(testing::call("execute_canon_tool_call", call_args("search_codex", {{"query", "x"}})).found);
  // The runner accepts this tool by name but leaves it out of its list; list_codex_entries is
  // looked for to prove that the list was printed at all.
  const RunResult listed = run_invoke("--list", "");
  EXPECT_EQ(listed.out.find("execute_canon_tool_call"), std::string::npos);
  EXPECT_NE(listed.out.find("list_codex_entries"), std::string::npos);
}

}  // namespace
}  // namespace voz::ctest
