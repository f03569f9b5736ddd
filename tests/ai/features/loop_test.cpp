// Advisor chat turns against a scripted gateway stand-in over loopback HTTP: every request
// body, the progress events in order, the evidence trace, the proposals and the application
// log, the tool budget, and turns that end early.
#include <gtest/gtest.h>

#include "ai/features/advisor_instructions.hpp"
#include "ai/features/advisor_tools.hpp"
#include "ai/features/advisor_turn.hpp"
#include "ai/transport/http.hpp"
#include "tests/ai/features/fixture.hpp"

namespace voz::advtest {
namespace {

namespace gw = testing::gateway;
using testing::StandIn;
using V = std::vector<std::string>;

// The two ids travel different ways: the response id comes back as previous_response_id in the
// next request, and the gateway id ends up among the usage event ids.
testing::Reply calls_reply(const std::vector<gw::FunctionCall>& calls, const std::string& response_id,
                           const std::string& gateway_id) {
  return gw::raw(gw::function_calls_output(calls, response_id), gateway_id);
}

// The two raw strings join into one JSON object. Its parsed form is compared with the logged
// arguments later, so the fields need to be changed only here.
const std::string kProposal =
    R"({"entryType":"character","name":"Aria","changeSummary":"Make her older","targetSection":"Role",)"
    R"("proposedMarkdown":"Older pilot."})";

// Five answers that ask for tools (the last after the budget is spent) and a final text.
void script_full_turn(StandIn& gateway) {
  // Replies are served in the order they are queued, and the tests rely on reply n carrying resp_n
  // and gw_n. The empty arguments of c2 are deliberate: they make one call fail in an answer whose
  // other call succeeds.
  gateway.enqueue(testing::kGatewayText, calls_reply({{"c1", "get_manuscript_context", R"({"ref":"Chapter 1"})"},
                                                      {"c2", "search_codex", "{}"}},
                                                     "resp_1", "gw_1"));
  gateway.enqueue(testing::kGatewayText, calls_reply({{"c3", "get_character_context", R"({"name":"Aria"})"},
                                                      {"c4", "propose_codex_update", kProposal}},
                                                     "resp_2", "gw_2"));
  gateway.enqueue(testing::kGatewayText, calls_reply({{"c5", "get_book", "{}"}}, "resp_3", "gw_3"));
  gateway.enqueue(testing::kGatewayText,
                  calls_reply({{"c6", "list_codex_entries", R"({"entryType":"character"})"}}, "resp_4", "gw_4"));
  // This is the fifth answer that asks for tools and the last whose calls are run. The budget
  // counts answers, not calls: by now seven calls have been made.
  gateway.enqueue(
      testing::kGatewayText,
      calls_reply({{"c7", "get_research_for_context", R"({"path":"../../etc/passwd"})"}}, "resp_5", "gw_5"));
  // the final answer also asks for a tool, which is never run
  json::Value last = gw::text_output("Final answer.", "resp_6");
  // The final answer holds both text and a call. The text is used, and c8 must not show up in the
  // log or the evidence.
  last["output"].push_back({{"type", "function_call"}, {"call_id", "c8"}, {"name", "get_book"}, {"arguments", "{}"}});
  gateway.enqueue(testing::kGatewayText, gw::raw(last, "gw_6"));
}

// The odd values each test a rule: the spaces around the operation id are trimmed, the tier goes
// into the events with its spaces, and a token limit of 5 is raised to 16.
json::Value full_turn_request(const AdvisorBook& book, const StandIn& gateway) {
  json::Value r = chat_request(book, gateway);
  r["personaId"] = "continuity-editor";
  r["clientOperationId"] = " op-client-1 ";
  r["executionTier"] = " flex ";
  r["maxOutputTokens"] = 5;
  r["verbosity"] = "low";
  return r;
}

// Gives the keys in iteration order, and the expected lists are alphabetical. This checks which
// keys are there, not the order they were written in.
std::vector<std::string> keys(const json::Value& o) {
  std::vector<std::string> out;
  for (const auto& [k, v] : o.items()) out.push_back(k);
  return out;
}

// The top-level keys appear in this order in the written object.
bool keys_in_order(const std::string& text, const V& want) {
  // The search for each key starts after the previous match, so a key that is present but too
  // early counts as not found.
  std::size_t at = 0;
  for (const auto& k : want) {
    // The quotes and the colon keep a plain value with the same text from matching. The colon must
    // follow directly, so the text has to be compact JSON.
    const std::size_t found = text.find("\"" + k + "\":", at);
    if (found == std::string::npos) return false;
    at = found + 1;
  }
  // Ties the first key to the start of the object, since the loop alone would accept another key
  // before it. Extra keys between the wanted ones still pass. The list must not be empty, because
  // front() needs an element.
  return text.rfind("{\"" + want.front() + "\":", 0) == 0;
}

// The output is JSON written into a string, so a comparison with this item checks the exact
// compact text and not only the values.
json::Value output_item(const std::string& call_id, const json::Value& output) {
  return {{"call_id", call_id}, {"output", json::to_compact(output)}, {"type", "function_call_output"}};
}

TEST(AdvisorTurn, FullTurnThroughTheCommand) {
  AdvisorBook book;
  StandIn gateway;
  script_full_turn(gateway);
  // Taken before the turn so that the last check can show that even the proposal changed nothing
  // in the book.
  const auto before = book.files();
  std::vector<Emitted> events;
  auto res = call("generate_ai_response", args_of(full_turn_request(book, gateway)), &events);
  ASSERT_TRUE(res.ok) << res.payload;
  EXPECT_EQ(res.value()["content"], "Final answer.");
  EXPECT_EQ(res.value()["mode"], "chat");

  // --- every request body
  const auto b = bodies(gateway);
  // Five answers that ask for tools and the final one make six requests. The assertion stops the
  // test before the indexing below could run past the end.
  ASSERT_EQ(b.size(), 6u);
  const json::Value& first = b[0];
  // The first request has no previous_response_id, as there is no earlier response to continue.
  EXPECT_EQ(keys(first), (V{"input", "instructions", "max_output_tokens", "model", "parallel_tool_calls", "reasoning",
                            "text", "tool_choice", "tools"}));
  EXPECT_EQ(first["input"], "User:\nHow is chapter one?");
  // The expected text comes from the composer itself, so this checks that the turn uses it with
  // the persona's profile. The wording is pinned in the instructions tests.
  json::Value composed = {{"instructions", "You are the editor."}};
  ai::add_openai_advisor_instructions_to_body(composed, ai::ChatToolProfile::ContinuityEditor);
  EXPECT_EQ(first["instructions"], composed["instructions"]);
  EXPECT_EQ(first["tools"], ai::advisor_tool_catalogue());
  EXPECT_EQ(first["tool_choice"], "auto");
  // The request asks for one call at a time, yet the script sends two in one answer, and the turn
  // must still run both in order.
  EXPECT_EQ(first["parallel_tool_calls"], false);

  for (std::size_t i = 1; i < 6; ++i) {
    SCOPED_TRACE(i);
    // The last request leaves out tools, tool_choice and parallel_tool_calls together, so the
    // model is offered nothing to call.
    const bool last = i == 5;
    V want = {"input", "instructions", "max_output_tokens", "model", "previous_response_id", "reasoning", "text"};
    if (!last)
      want = {"input",     "instructions", "max_output_tokens", "model", "parallel_tool_calls", "previous_response_id",
              "reasoning", "text",         "tool_choice",       "tools"};
    EXPECT_EQ(keys(b[i]), want);
    // Requests count from 0 and replies from 1, so request i follows reply i: b[3] continues
    // resp_3 and carries the output of c5.
    EXPECT_EQ(b[i]["previous_response_id"], "resp_" + std::to_string(i));
    // The instructions go out in full with each continuation, not just at the start.
    EXPECT_EQ(b[i]["instructions"], first["instructions"]);
    // The request asked for 5, which is below the minimum of 16.
    EXPECT_EQ(b[i]["max_output_tokens"], 16);
    EXPECT_EQ(b[i]["reasoning"], (json::Value{{"effort", "medium"}}));
    EXPECT_EQ(b[i]["text"], (json::Value{{"verbosity", "low"}}));
    EXPECT_EQ(b[i]["model"], "gpt-5.5");
    if (!last) {
      EXPECT_EQ(b[i]["tools"], ai::advisor_tool_catalogue());
    }
  }
  // tool outputs go back in call order; a failed call tells the model what went wrong
  ASSERT_EQ(b[1]["input"].size(), 2u);
  EXPECT_EQ(b[1]["input"][0]["call_id"], "c1");
  // The output field is a string, so it has to be parsed before its fields can be read.
  const json::Value c1 = json::parse(b[1]["input"][0]["output"].get<std::string>()).value();
  EXPECT_EQ(c1["contexts"][0]["path"], "manuscript/act-1/chapter-01.md");
  EXPECT_EQ(b[1]["input"][1],
            output_item("c2", {{"message", "search_codex was called without a non-empty query."}, {"missing", true}}));
  EXPECT_EQ(b[2]["input"][0]["call_id"], "c3");
  // A proposal is answered like any other call, so no call id is left without an output.
  EXPECT_EQ(b[2]["input"][1]["call_id"], "c4");
  const json::Value book_output = json::parse(b[3]["input"][0]["output"].get<std::string>()).value();
  EXPECT_EQ(book_output["unitCount"], 3);
  // the final request: the last calls' outputs, then the budget message, and no tools
  ASSERT_EQ(b[5]["input"].size(), 2u);
  EXPECT_EQ(b[5]["input"][0]["call_id"], "c7");
  EXPECT_EQ(
      b[5]["input"][1],
      (json::Value{{"content", std::string(ai::advisor_tool_budget_message(ai::ChatToolProfile::ContinuityEditor))},
                   {"role", "user"}}));
  // Reads the same message from the raw request, where the provider's body sits under input.body,
  // so the envelope is checked without the help of bodies().
  EXPECT_EQ(gateway.received(testing::kGatewayText)[5]
                .json()["input"]["body"]["input"][1]["content"]
                .get<std::string>()
                .rfind("Vozododer has finished the local canon lookup budget", 0),
            0u);

  // --- progress events, in order
  V stages, messages;
  std::vector<json::Value> tool_records;
  for (const auto& e : events) {
    ASSERT_EQ(e.event, "vozododer:advisor-progress");
    const json::Value p = json::parse(e.payload).value();
    // Key order can be seen only in the written text, so this looks at the payload and not at the
    // parsed value.
    EXPECT_TRUE(keys_in_order(e.payload, {"operationId", "stage", "message", "executionTier", "toolCall"}))
        << e.payload;
    EXPECT_EQ(p["operationId"], "op-client-1");
    // The tier keeps its spaces here, although the messages below show that it was still
    // recognized as Flex.
    EXPECT_EQ(p["executionTier"], " flex ");
    stages.push_back(p["stage"]);
    messages.push_back(p["message"]);
    tool_records.push_back(p["toolCall"]);
  }
  const V provider = {"provider_started", "provider_finished"};
  V want_stages = provider;
  // Each call gives a started and a finished event, and a failed call is no exception.
  auto tools = [&](int n) {
    for (int i = 0; i < n; ++i) want_stages.insert(want_stages.end(), {"tool_started", "tool_finished"});
  };
  // The numbers are the calls in the first four answers. With the fifth answer's single call, that
  // makes six request pairs and seven call pairs, or 26 events.
  for (int n : {2, 2, 1, 1}) {
    tools(n);
    want_stages.insert(want_stages.end(), provider.begin(), provider.end());
  }
  tools(1);
  want_stages.insert(want_stages.end(), provider.begin(), provider.end());
  EXPECT_EQ(stages, want_stages);
  ASSERT_GE(messages.size(), 9u);
  // The first nine cover both outcomes of a call and both openings of a request: the first says it
  // is reading, a continuation says it is reading the returned context.
  EXPECT_EQ(V(messages.begin(), messages.begin() + 9),
            (V{"Reading with Flex...", "Flex request went through.", "Reading manuscript...",
               "Read manuscript: Returned 1 manuscript context.", "Reading Codex search results...",
               "Could not read Codex search results: search_codex was called without a non-empty query.",
               "Flex accepted the request. Reading returned context...", "Flex request went through.",
               "Reading character canon..."}));
  // The last two events belong to the final request, whose opening message speaks of drafting
  // instead of reading.
  EXPECT_EQ(messages[messages.size() - 2], "Flex is drafting the answer...");
  EXPECT_EQ(messages.back(), "Flex request went through.");
  // Events 0 and 1 are the first request, 2 and 3 are c1, and 4 and 5 are c2. A record therefore
  // comes with the finished event of a successful call, not with its start.
  EXPECT_EQ(tool_records[3]["toolName"], "get_manuscript_context");
  EXPECT_EQ(tool_records[3]["resultKind"], "manuscript");
  EXPECT_TRUE(tool_records[5].is_null());  // a failed call carries no record
  EXPECT_TRUE(tool_records[0].is_null());

  // --- the application log: one event per call, failures included
  const auto log = book.tool_log();
  // Seven entries, c1 to c7: the failed c2 is logged, and c8 is not because it never ran.
  ASSERT_EQ(log.size(), 7u);
  V call_ids, levels;
  for (const auto& l : log) {
    call_ids.push_back(l["metadata"]["callId"]);
    levels.push_back(l["level"]);
    EXPECT_EQ(l["target"], "ai");
    EXPECT_EQ(l["feature"], "ai_chat");
    EXPECT_EQ(l["stage"], "tool");
    // The log has one id for the whole turn, and it is not the client's: it starts with "op_",
    // while the events carry "op-client-1".
    EXPECT_EQ(l["operationId"], log[0]["operationId"]);
    // The set of keys is the same for every call, so a reader of the log finds each field whether
    // the call worked or not.
    EXPECT_EQ(keys(l["metadata"]), (V{"arguments", "callId", "entryType", "missing", "name", "path", "resultKind",
                                      "status", "summary", "title", "toolName"}));
  }
  EXPECT_EQ(log[0]["operationId"].get<std::string>().rfind("op_", 0), 0u);
  EXPECT_EQ(call_ids, (V{"c1", "c2", "c3", "c4", "c5", "c6", "c7"}));
  EXPECT_EQ(levels, (V{"info", "error", "info", "info", "info", "info", "info"}));
  EXPECT_EQ(log[1]["message"], "search_codex was called without a non-empty query.");
  EXPECT_EQ(log[1]["metadata"]["status"], "error");
  EXPECT_EQ(log[1]["metadata"]["resultKind"], "missing");
  EXPECT_EQ(log[1]["metadata"]["missing"], true);
  EXPECT_EQ(log[3]["metadata"]["resultKind"], "proposal");
  // The arguments are logged as a parsed object, although the model sends them as a string.
  EXPECT_EQ(log[3]["metadata"]["arguments"], json::parse(kProposal).value());

  // the gateway reply ids stand as the usage event ids of the provenance record
  const auto provenance = book.lines(".vozododer/ai/provenance.jsonl");
  // The whole turn leaves one provenance record with the ids of all six replies, and its operation
  // id links it to the tool log.
  ASSERT_EQ(provenance.size(), 1u);
  EXPECT_EQ(provenance[0]["usageEventIds"], json::Value::array({"gw_1", "gw_2", "gw_3", "gw_4", "gw_5", "gw_6"}));
  EXPECT_EQ(provenance[0]["operationId"], log[0]["operationId"]);
  const auto trace = book.lines(".vozododer/logs/ai-provider-requests.jsonl");
  ASSERT_EQ(trace.size(), 6u);
  V trace_stages;
  for (const auto& t : trace) trace_stages.push_back(t["stage"]);
  // The request after the budget is spent has a stage of its own, so the trace tells it apart from
  // an ordinary continuation.
  EXPECT_EQ(trace_stages, (V{"initial", "tool_continuation", "tool_continuation", "tool_continuation",
                             "tool_continuation", "tool_finalization"}));
  // no tool wrote anything into the book
  EXPECT_EQ(book.files(), before);
}

// Calls the generator directly, because the evidence, proposals and debug calls can be read from
// its result without going through the command.
TEST(AdvisorTurn, EvidenceAndProposalsOfAFullTurn) {
  AdvisorBook book;
  StandIn gateway;
  script_full_turn(gateway);
  Recorder rec;
  // The local variable rec does not hide the namespace here: a name before :: is looked up only
  // among namespaces and types.
  auto request = rec::read_value<records::GenerateAIResponseRequest>(full_turn_request(book, gateway)).value();
  auto g = ai::generate_openai_text_with_debug(rec.app, request, "gpt-5.5");
  ASSERT_TRUE(g) << g.error();
  const auto& out = g.value();
  EXPECT_EQ(out.text, "Final answer.");
  EXPECT_EQ(out.response_id, "resp_6");
  EXPECT_EQ(out.usage_event_ids, (V{"gw_1", "gw_2", "gw_3", "gw_4", "gw_5", "gw_6"}));
  // One debug call for each request, the final one included.
  EXPECT_EQ(out.debug_calls.size(), 6u);
  V names, kinds;
  for (const auto& e : out.evidence) {
    names.push_back(e.toolName);
    kinds.push_back(e.resultKind);
    EXPECT_EQ(e.status, "ok");
  }
  // Six names for seven calls: the failed c2 is in the log and in the reply to the model, but it
  // is not evidence.
  EXPECT_EQ(names, (V{"get_manuscript_context", "get_character_context", "propose_codex_update", "get_book",
                      "list_codex_entries", "get_research_for_context"}));
  EXPECT_EQ(kinds, (V{"manuscript", "lookup", "proposal", "manuscript", "list", "result"}));
  EXPECT_EQ(out.evidence[0].summary, "Returned 1 manuscript context.");
  EXPECT_EQ(out.evidence[0].title, "The Harbor");
  EXPECT_EQ(out.evidence[3].summary, "Returned full book manuscript: 3 included units, 2 chapters, 15 words.");
  ASSERT_EQ(out.proposals.size(), 1u);
  EXPECT_EQ(out.proposals[0].entryType, "character");
  EXPECT_EQ(out.proposals[0].proposedMarkdown, "Older pilot.");
  // The proposal is only handed back, so it must not be marked as applied.
  EXPECT_FALSE(out.proposals[0].applied);
  EXPECT_EQ(rec.events->size(), 26u);
}

// The cases share one gateway, so the request counts add up: one after the first case, two after
// the second, and still two after the refused third.
TEST(AdvisorTurn, TurnsWithoutTools) {
  AdvisorBook book;
  StandIn gateway;
  // a chat answer in text: one request, nothing gathered
  gateway.enqueue(testing::kGatewayText, gw::text("Just text.", "gw_1", "resp_1"));
  Recorder rec;
  auto chat = rec::read_value<records::GenerateAIResponseRequest>(chat_request(book, gateway)).value();
  auto g = ai::generate_openai_text_with_debug(rec.app, chat, "gpt-5.5");
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(g.value().text, "Just text.");
  EXPECT_TRUE(g.value().evidence.empty());
  EXPECT_TRUE(g.value().proposals.empty());
  EXPECT_TRUE(rec.events->empty());  // no client operation id: no events
  EXPECT_EQ(gateway.received(testing::kGatewayText).size(), 1u);

  // another mode carries no tools and ignores function calls
  gateway.enqueue(testing::kGatewayText, calls_reply({{"c1", "get_book", "{}"}}, "resp_2", "gw_2"));
  json::Value summarize = chat_request(book, gateway);
  summarize["mode"] = "summarize";
  summarize["clientOperationId"] = "op-2";
  std::vector<Emitted> events;
  auto res = call("generate_ai_response", args_of(summarize), &events);
  EXPECT_FALSE(res.ok);
  // The reply holds only a function call, and without tools it is not run, so there is no text to
  // return.
  EXPECT_EQ(res.payload, "The AI provider returned an empty response.");
  const auto b = bodies(gateway);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_FALSE(b[1].contains("tools"));
  // Outside chat the instructions go out as given, without the quote rule, tool section or closing
  // check.
  EXPECT_EQ(b[1]["instructions"], "You are the editor.");
  EXPECT_TRUE(book.tool_log().empty());
  EXPECT_EQ(events.size(), 2u);

  // no sign-in: nothing is sent and nothing is reported
  json::Value unsigned_request = chat_request(book, gateway);
  unsigned_request.erase("aiAccessToken");
  unsigned_request["clientOperationId"] = "op-3";
  // The events are cleared so that those of the previous case cannot hide whether this one sends
  // any.
  events.clear();
  res = call("generate_ai_response", args_of(unsigned_request), &events);
  EXPECT_EQ(res.payload, "Sign in is required to use Vozododer Managed AI.");
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(gateway.received(testing::kGatewayText).size(), 2u);
}

TEST(AdvisorTurn, FirstTimeReaderBudget) {
  AdvisorBook book;
  StandIn gateway;
  // a model that asks for tools in every answer
  int n = 0;
  // Answers by turn: odd replies ask for search_codex, which this profile may not use, and even
  // ones ask for the manuscript with arguments that are not JSON.
  gateway.fallback(testing::kGatewayText, [&n](const testing::Received&) {
    ++n;
    return calls_reply({{"r" + std::to_string(n), n % 2 ? "search_codex" : "get_manuscript_context",
                         n % 2 ? R"({"query":"Aria"})" : "not json"}},
                       "resp_" + std::to_string(n), "gw_" + std::to_string(n));
  });
  json::Value r = chat_request(book, gateway);
  r["personaId"] = "first-time-reader";
  r["sourceDocumentId"] = "manuscript/act-1/chapter-02.md";
  // 20 is above the minimum of 16 and must come through unchanged, while the verbosity "minimal"
  // is replaced by "medium".
  r["maxOutputTokens"] = 20;
  r["verbosity"] = "minimal";
  r["reasoningEffort"] = "high";
  auto res = call("generate_ai_response", args_of(r));
  // the sixth answer holds only a function call, which is not run: no answer text
  EXPECT_FALSE(res.ok);
  EXPECT_EQ(res.payload, "The AI provider returned an empty response.");
  const auto b = bodies(gateway);
  // The limit is the same as for the other persona: five answers may use tools, refused calls
  // included, and the sixth request must finish.
  ASSERT_EQ(b.size(), 6u);
  // All five requests must offer just two tools, not the full catalogue.
  for (std::size_t i = 0; i < 5; ++i) {
    ASSERT_EQ(b[i]["tools"].size(), 2u) << i;
    EXPECT_EQ(b[i]["tools"][0]["name"], "get_book");
  }
  EXPECT_FALSE(b[5].contains("tools"));
  EXPECT_EQ(b[5]["input"].back()["content"], ai::advisor_tool_budget_message(ai::ChatToolProfile::FirstTimeReader));
  EXPECT_EQ(b[1]["max_output_tokens"], 20);
  EXPECT_EQ(b[1]["text"]["verbosity"], "medium");
  EXPECT_EQ(b[1]["reasoning"]["effort"], "high");
  // the refused canon tool goes back to the model as a missing result
  EXPECT_EQ(b[1]["input"][0],
            output_item("r1", {{"message",
                                "The First-Time Reader can only read manuscript text; search_codex is not "
                                "available."},
                               {"missing", true}}));
  // argument text that is not JSON reads the current document
  const json::Value current = json::parse(b[2]["input"][0]["output"].get<std::string>()).value();
  // This is the output of r2, and the path is that of the request's source document, used because
  // the arguments named nothing.
  EXPECT_EQ(current["path"], "manuscript/act-1/chapter-02.md");
  EXPECT_EQ(book.tool_log().size(), 5u);
  // Entry 1 is r2. Arguments that cannot be parsed are logged as an empty object, not as the raw
  // text.
  EXPECT_EQ(book.tool_log()[1]["metadata"]["arguments"], json::Value::object());
}

// Each block has its own gateway but all share the book, so its tool log keeps growing. The check
// for a single entry holds only because that block comes first.
TEST(AdvisorTurn, TurnsThatEndEarly) {
  AdvisorBook book;
  const json::Value tool_calls = gw::function_calls_output({{"c1", "get_book", "{}"}}, "resp_1");

  {  // a reply that asks for tools without a usable id fails after the tools ran
    StandIn gateway;
    json::Value no_id = tool_calls;
    // An id of nothing but spaces counts as missing.
    no_id["id"] = "   ";
    gateway.enqueue(testing::kGatewayText, gw::raw(no_id));
    Recorder rec;
    auto request = rec::read_value<records::GenerateAIResponseRequest>(chat_request(book, gateway)).value();
    auto g = ai::generate_openai_text_with_debug(rec.app, request, "gpt-5.5");
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error(), "The OpenAI tool response did not include a response id.");
    // The failure still carries the debug calls made up to that point.
    EXPECT_EQ(g.failure().debug_calls.size(), 1u);
    EXPECT_EQ(gateway.received(testing::kGatewayText).size(), 1u);
    EXPECT_EQ(book.tool_log().size(), 1u);
  }
  {  // the gateway fails in the middle of the turn
    StandIn gateway;
    gateway.enqueue(testing::kGatewayText, gw::raw(tool_calls));
    gateway.enqueue(testing::kGatewayText, gw::error(429, "Too many requests for this account."));
    auto res = call("generate_ai_response", args_of(chat_request(book, gateway)));
    // The gateway's own error text reaches the caller unchanged, and the count of two shows that
    // the request is not tried again.
    EXPECT_EQ(res.payload, "Too many requests for this account.");
    EXPECT_EQ(gateway.received(testing::kGatewayText).size(), 2u);
  }
  {  // malformed replies end the turn with a clear error and nothing more is sent
    // The three replies are a page that is not JSON despite its status 200, an envelope with no
    // response, and one with fields of the wrong type. Only a non-empty error is required, so the
    // wording may differ between them.
    for (const testing::Reply& bad :
         {testing::Reply::text("<html>oops</html>", 200, "text/html"), testing::Reply::json({{"id", "gw_2"}}),
          testing::Reply::json({{"id", 7}, {"response", {}}, {"usage", {}}})}) {
      StandIn gateway;
      gateway.enqueue(testing::kGatewayText, gw::raw(tool_calls));
      gateway.enqueue(testing::kGatewayText, bad);
      auto res = call("generate_ai_response", args_of(chat_request(book, gateway)));
      EXPECT_FALSE(res.ok);
      EXPECT_FALSE(res.payload.empty());
      EXPECT_EQ(gateway.received(testing::kGatewayText).size(), 2u) << bad.body;
    }
  }
  {  // function call items the model garbled are not run; an unknown tool is fed back as missing
    StandIn gateway;
    json::Value garbled = gw::function_calls_output({{"c1", "no_such_tool", R"({"path":"/etc/passwd"})"}}, "resp_1");
    garbled["output"].push_back({{"type", "function_call"}, {"call_id", "c2"}});     // no name
    garbled["output"].push_back({{"type", "function_call"}, {"name", "get_book"}});  // no call id
    garbled["output"].push_back("not an object");
    gateway.enqueue(testing::kGatewayText, gw::raw(garbled));
    gateway.enqueue(testing::kGatewayText, gw::text("Recovered.", "gw_2", "resp_2"));
    auto res = call("generate_ai_response", args_of(chat_request(book, gateway)));
    ASSERT_TRUE(res.ok) << res.payload;
    EXPECT_EQ(res.value()["content"], "Recovered.");
    const auto b = bodies(gateway);
    ASSERT_EQ(b.size(), 2u);
    // Only c1 gets an output. The garbled items are left out without ending the turn, so the model
    // can still give its answer.
    ASSERT_EQ(b[1]["input"].size(), 1u);
    EXPECT_EQ(b[1]["input"][0]["call_id"], "c1");
    EXPECT_EQ(json::parse(b[1]["input"][0]["output"].get<std::string>()).value()["missing"], true);
  }
  {  // a gateway that stops answering mid-turn ends it once the stall time passes
    // The limits are set as defaults for later requests and not for this call alone, so they must
    // be put back before the block ends.
    ai::http::Limits limits;
    limits.stall_timeout = std::chrono::seconds(1);
    ai::http::set_default_limits_for_tests(limits);
    StandIn gateway;
    gateway.enqueue(testing::kGatewayText, gw::raw(tool_calls));
    auto slow = gw::text("too late");
    // Three seconds against a limit of one leaves enough margin for a slow machine.
    slow.delay = std::chrono::seconds(3);
    gateway.enqueue(testing::kGatewayText, slow);
    auto res = call("generate_ai_response", args_of(chat_request(book, gateway)));
    // Restored before the checks, so that a failed one cannot leave the short limit in place for
    // other tests.
    ai::http::set_default_limits_for_tests(std::nullopt);
    EXPECT_FALSE(res.ok);
    EXPECT_EQ(res.payload, "Vozododer Managed AI could not complete the request.");
  }
}

TEST(AdvisorTurn, ToolsNeedABookProject) {
  AdvisorBook book;
  StandIn gateway;
  // a folder inside the book finds the book by walking up
  gateway.enqueue(testing::kGatewayText,
                  calls_reply({{"c1", "get_manuscript_context", R"({"ref":"Chapter 2"})"}}, "resp_1", "gw_1"));
  gateway.enqueue(testing::kGatewayText, gw::text("Inside.", "gw_2", "resp_2"));
  json::Value inner = chat_request(book, gateway);
  inner["projectPath"] = (book.root / "manuscript").string();
  auto res = call("generate_ai_response", args_of(inner));
  ASSERT_TRUE(res.ok) << res.payload;
  // The path is relative to the book's root, not to the manuscript folder that was given as the
  // project.
  EXPECT_EQ(json::parse(bodies(gateway)[1]["input"][0]["output"].get<std::string>()).value()["path"],
            "manuscript/act-1/chapter-02.md");

  // a folder that is no book cannot run tools
  const fs::path loose = book.home.root / "loose";
  fs::create_directories(loose);
  gateway.enqueue(testing::kGatewayText, calls_reply({{"c1", "get_book", "{}"}}, "resp_3", "gw_3"));
  json::Value outside = chat_request(book, gateway);
  outside["projectPath"] = loose.string();
  res = call("generate_ai_response", args_of(outside));
  // The error names the folder from the request, so the author can see which path was wrong.
  EXPECT_EQ(res.payload, "Not a book project: " + loose.string());
}

}  // namespace
}  // namespace voz::advtest
