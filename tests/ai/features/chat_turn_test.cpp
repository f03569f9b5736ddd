// generate_ai_chat_response through the command table against the loopback gateway and Ollama
// stand-ins: what reaches the provider, the answer record, the provenance line, and the turns
// that end without an answer.
#include <gtest/gtest.h>

#include <functional>

#include "tests/ai/transport/fixture.hpp"
#include "tests/ai/features/fixture.hpp"

namespace voz::advtest {
namespace {

namespace gw = testing::gateway;
using testing::StandIn;
using V = std::vector<std::string>;

using aitest::key_order;

// The keys are compared as a vector, so their order in the raw payload counts as well as their
// presence. The answered turn and the turns with `ok` false are held to this same list, so a turn
// without an answer carries nulls or empty lists instead of leaving keys out.
const V kResultKeys = {"provider",     "model",          "mode",          "ok",   "message", "content", "responseId",
                       "provenanceId", "canonProposals", "evidenceTrace", "debug"};

TEST(ChatTurn, GatewayTurnWithAToolCallAndItsProvenance) {
  AdvisorBook book;
  StandIn gateway;
  // The queued replies decide the course of the turn: the first asks for a tool, so the command
  // has to run it and send a second request, and only then comes the text. That is why the final
  // ids below are resp_2 and gw_2.
  gateway.enqueue(
      testing::kGatewayText,
      gw::raw(gw::function_calls_output({{"c1", "get_manuscript_context", R"({"ref":"Chapter 1"})"}}, "resp_1"),
              "gw_1"));
  gateway.enqueue(testing::kGatewayText, gw::text("Chapter one opens well.", "gw_2", "resp_2"));
  json::Value request = chat_request(book, gateway);
  // Naming a subfolder makes the command find the book root itself. The projectId in the envelope
  // and the places of the log and provenance files are later checked against that root.
  request["projectPath"] = (book.root / "manuscript").string();  // a folder inside the book
  // The model is both trimmed and replaced: " gpt-5.1 " is answered, sent and recorded as gpt-5.5.
  request["model"] = " gpt-5.1 ";
  request["mode"] = " chat ";
  // Unlike model and mode, the document id keeps its spaces, both in the gateway envelope and in
  // the provenance record. A selection hash of blanks is recorded as null.
  request["sourceDocumentId"] = " manuscript/act-1/chapter-01.md ";
  request["sourceSelectionHash"] = "   ";
  // Ids are trimmed and blank ones dropped, but repeats stay: these four entries become two copies
  // of "char.aria" in the provenance record.
  request["codexEntryIds"] = json::Value::array({" char.aria ", "", "  ", "char.aria"});
  request["clientOperationId"] = "op-ui-7";
  std::vector<Emitted> events;
  auto res = call("generate_ai_chat_response", args_of(request), &events);
  ASSERT_TRUE(res.ok) << res.payload;
  // The order is read from the payload text, before any parsing.
  EXPECT_EQ(key_order(res.payload), kResultKeys);
  const json::Value v = res.value();
  EXPECT_EQ(v["provider"], "openai");
  EXPECT_EQ(v["model"], "gpt-5.5");
  EXPECT_EQ(v["mode"], "chat");
  EXPECT_EQ(v["ok"], true);
  EXPECT_EQ(v["content"], "Chapter one opens well.");
  // The id comes from the reply that held the final text, not from resp_1, which only asked for
  // the tool.
  EXPECT_EQ(v["responseId"], "resp_2");
  EXPECT_EQ(v["message"], "Saved local provenance " + v["provenanceId"].get<std::string>());
  ASSERT_EQ(v["evidenceTrace"]["toolCalls"].size(), 1u);
  EXPECT_EQ(v["evidenceTrace"]["toolCalls"][0]["toolName"], "get_manuscript_context");
  EXPECT_EQ(v["canonProposals"], json::Value::array());
  // There is one debug entry for each provider request, so a turn with one tool round has two.
  ASSERT_EQ(v["debug"].size(), 2u);
  EXPECT_EQ(v["debug"][0]["url"], gateway.url() + "/v1/ai/responses/raw");
  // The debug entries describe the requests, so this guards against the access token being copied
  // into them. It belongs in the Authorization header only.
  EXPECT_EQ(res.payload.find("tok-advisor-1"), std::string::npos);

  // the gateway got the chat turn with its tools, filed under the advisor chat feature
  const auto got = gateway.received(testing::kGatewayText);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].header("Authorization"), "Bearer tok-advisor-1");
  const json::Value envelope = got[0].json();
  EXPECT_EQ(envelope["feature"], "ai_chat");
  EXPECT_EQ(envelope["documentId"], " manuscript/act-1/chapter-01.md ");
  // The request named the manuscript folder, yet the gateway is given the path of the book.
  EXPECT_EQ(envelope["projectId"], book.path());
  EXPECT_EQ(envelope["input"]["body"]["model"], "gpt-5.5");
  // The conversation is flattened into one text with a role label before the message, rather than
  // sent as a list of messages.
  EXPECT_EQ(envelope["input"]["body"]["input"], "User:\nHow is chapter one?");
  EXPECT_TRUE(envelope["input"]["body"].contains("tools"));
  // The follow-up names the first response, which ties the tool's result to the call that asked
  // for it.
  EXPECT_EQ(got[1].json()["input"]["body"]["previous_response_id"], "resp_1");
  EXPECT_FALSE(events.empty());

  // every record of the turn is kept at the book root, none in the folder the request named
  EXPECT_FALSE(fs::exists(book.root / "manuscript/.vozododer"));
  EXPECT_EQ(book.lines(".vozododer/logs/ai-provider-requests.jsonl").size(), 2u);
  const auto prov = book.lines(".vozododer/ai/provenance.jsonl");
  ASSERT_EQ(prov.size(), 1u);
  // This record's keys come out in alphabetical order, unlike the result payload, whose order is
  // fixed by kResultKeys.
  EXPECT_EQ(
      key_order(book.read(".vozododer/ai/provenance.jsonl")),
      (V{"acceptedByUser", "codexEntryIds", "createdAt", "id", "mode", "model", "operationId", "personaResponseId",
         "promptTemplateVersion", "provider", "sourceDocumentId", "sourceSelectionHash", "usageEventIds"}));
  const json::Value& p = prov[0];
  EXPECT_EQ(p["id"], v["provenanceId"]);
  EXPECT_EQ(p["mode"], "chat");
  EXPECT_EQ(p["model"], "gpt-5.5");
  EXPECT_EQ(p["provider"], "openai");
  EXPECT_EQ(p["personaResponseId"], "resp_2");
  EXPECT_EQ(p["sourceDocumentId"], " manuscript/act-1/chapter-01.md ");
  EXPECT_TRUE(p["sourceSelectionHash"].is_null());
  EXPECT_EQ(p["codexEntryIds"], json::Value::array({"char.aria", "char.aria"}));
  // Both requests of the turn are listed, in the order they were made, so the record covers the
  // tool round as well as the final text.
  EXPECT_EQ(p["usageEventIds"], json::Value::array({"gw_1", "gw_2"}));
  EXPECT_EQ(p["acceptedByUser"], false);
  EXPECT_EQ(p["promptTemplateVersion"], "ai-prompts-v1");
  // rfind with start 0 is a prefix test. The clientOperationId "op-ui-7" would fail it because of
  // its hyphen, so the recorded operation id is not the one the request supplied.
  EXPECT_EQ(p["operationId"].get<std::string>().rfind("op_", 0), 0u);
  // the turn stores no conversation itself
  EXPECT_FALSE(fs::exists(book.root / ".vozododer/ai-chat.sqlite"));
}

TEST(ChatTurn, AnswerWithoutAResponseId) {
  AdvisorBook book;
  StandIn gateway;
  json::Value output = gw::text_output("No id here.");
  // The reply is otherwise a normal text answer. A missing id must not turn the turn into a
  // failure; it only leaves the response id null.
  output.erase("id");
  gateway.enqueue(testing::kGatewayText, gw::raw(output, "gw_9"));
  auto res = call("generate_ai_chat_response", args_of(chat_request(book, gateway)));
  ASSERT_TRUE(res.ok) << res.payload;
  EXPECT_EQ(res.value()["ok"], true);
  EXPECT_TRUE(res.value()["responseId"].is_null());
  const auto prov = book.lines(".vozododer/ai/provenance.jsonl");
  ASSERT_EQ(prov.size(), 1u);
  // Checking for the key first separates a stored null from a key that was left out.
  EXPECT_TRUE(prov[0].contains("personaResponseId"));
  EXPECT_TRUE(prov[0]["personaResponseId"].is_null());
  EXPECT_EQ(prov[0]["codexEntryIds"], json::Value::array());
}

TEST(ChatTurn, RefusedBeforeAnyProviderCall) {
  AdvisorBook book;
  StandIn gateway;
  // A real folder with no book in it, so the refusal concerns the lack of a book and not a path
  // that does not exist.
  testing::TempHome elsewhere;
  struct Row {
    const char* name;
    // These fields are laid over a valid chat request, so each row has a single reason to be
    // refused. "Chat" with a capital shows that mode names are case-sensitive, while "summarize"
    // is a known mode that this command does not take.
    json::Value extra;
    std::string error;
  } rows[] = {
      {"another review mode", {{"mode", "summarize"}}, "Choose chat mode before sending a chat message."},
      {"a mode that does not exist", {{"mode", "Chat"}}, "Choose a valid AI review mode."},
      {"a folder outside any book",
       {{"projectPath", elsewhere.root.string()}},
       "Not a book project: " + elsewhere.root.string()},
  };
  for (const auto& row : rows) {
    json::Value request = chat_request(book, gateway);
    for (const auto& [k, val] : row.extra.items()) request[k] = val;
    auto res = call("generate_ai_chat_response", args_of(request));
    EXPECT_FALSE(res.ok) << row.name;
    EXPECT_EQ(res.payload, row.error) << row.name;
  }
  // Decoding the arguments comes before the command's own checks: the project path "x" draws no
  // complaint here, only the missing field does.
  auto missing = call("generate_ai_chat_response",
                      R"({"request":{"projectPath":"x","provider":"openai","mode":"chat","model":""}})");
  EXPECT_EQ(missing.payload,
            "invalid args `request` for command `generate_ai_chat_response`: missing field `messages`");
  EXPECT_TRUE(gateway.received().empty());
  // Even the folder for logs and records must not appear, so the refusals have to come before
  // anything is written to the book.
  EXPECT_FALSE(fs::exists(book.root / ".vozododer"));
}

// Turns that reach no answer are answers with `ok` false, never errors, and leave no provenance.
TEST(ChatTurn, TurnsWithoutAnAnswer) {
  // Each row changes a valid request, queues a gateway reply where one is needed, and states the
  // message, the model reported and how many provider attempts the debug list should hold.
  struct Row {
    const char* name;
    std::function<void(json::Value&, StandIn&)> setup;
    std::string message;
    std::string model;
    std::size_t debug_calls;
  } rows[] = {
      {"no messages: nothing sent, the model as given",
       [](json::Value& r, StandIn&) {
         // With no messages the turn ends before a default model is chosen: "  " is only trimmed
         // to an empty string, whereas the later rows report gpt-5.5 or llama3.2.
         r["messages"] = json::Value::array();
         r["model"] = "  ";
       },
       "Add a prompt before chatting.", "", 0},
      {"blank messages still go out (and the gateway refuses them here)",
       [](json::Value& r, StandIn& g) {
         // The early stop depends on the number of messages, not on their text, so one blank
         // message is enough to reach the gateway.
         r["messages"] = json::Value::array({{{"role", "user"}, {"content", "  "}}});
         g.enqueue(testing::kGatewayText, gw::error(400, "Input is empty."));
       },
       "Input is empty.", "gpt-5.5", 1},
      {"no access token", [](json::Value& r, StandIn&) { r["aiAccessToken"] = "  "; },
       "Sign in is required to use Vozododer Managed AI.", "gpt-5.5", 0},
      {"no gateway address", [](json::Value& r, StandIn&) { r.erase("aiGatewayUrl"); },
       "Sign in is required to use Vozododer Managed AI.", "gpt-5.5", 0},
      {"the gateway refuses",
       [](json::Value&, StandIn& g) {
         // The gateway's own wording is passed on as the message, unlike the row where nothing
         // listens, which gets a general one.
         g.enqueue(testing::kGatewayText, gw::error(402, "Your AI credits are used up."));
       },
       "Your AI credits are used up.", "gpt-5.5", 1},
      {"the gateway is not listening", [](json::Value& r, StandIn&) { r["aiGatewayUrl"] = testing::closed_port_url(); },
       "Vozododer Managed AI could not complete the request.", "gpt-5.5", 1},
      {"Ollama is not listening",
       [](json::Value& r, StandIn&) {
         // The padded provider name is still recognised, and the empty model falls back to the
         // Ollama default, llama3.2.
         r["provider"] = " ollama ";
         r["model"] = "";
         r["ollamaBaseUrl"] = testing::closed_port_url() + "/api";
       },
       "Could not connect to Ollama. Make sure Ollama is running.", "llama3.2", 1},
  };
  for (const auto& row : rows) {
    AdvisorBook book;
    StandIn gateway;
    json::Value request = chat_request(book, gateway);
    row.setup(request, gateway);
    auto res = call("generate_ai_chat_response", args_of(request));
    // Two results are in play: the command itself succeeds, while the `ok` field inside its
    // payload is false.
    ASSERT_TRUE(res.ok) << row.name << ": " << res.payload;
    EXPECT_EQ(key_order(res.payload), kResultKeys) << row.name;
    const json::Value v = res.value();
    EXPECT_EQ(v["ok"], false) << row.name;
    EXPECT_EQ(v["message"], row.message) << row.name;
    EXPECT_EQ(v["model"], row.model) << row.name;
    EXPECT_EQ(v["mode"], "chat") << row.name;
    EXPECT_TRUE(v["content"].is_null() && v["responseId"].is_null() && v["provenanceId"].is_null()) << row.name;
    EXPECT_EQ(v["canonProposals"], json::Value::array()) << row.name;
    // The trace keeps its usual shape with an empty list, so a reader can go through toolCalls
    // without first checking `ok`.
    EXPECT_EQ(v["evidenceTrace"], (json::Value{{"toolCalls", json::Value::array()}})) << row.name;
    // Attempts are counted, not answers: a closed port gives one entry, while a missing token
    // gives none because the turn stops before sending.
    EXPECT_EQ(v["debug"].size(), row.debug_calls) << row.name;
    EXPECT_FALSE(fs::exists(book.root / ".vozododer/ai/provenance.jsonl")) << row.name;
    EXPECT_EQ(res.payload.find("tok-advisor-1"), std::string::npos) << row.name;
  }
}

TEST(ChatTurn, OllamaTurnRunsWithoutTools) {
  AdvisorBook book;
  StandIn ollama;
  ollama.enqueue(testing::kOllamaChat, testing::ollama::chat("Try a shorter opening.", "mistral"));
  json::Value request = chat_request(book, ollama);
  request["provider"] = "ollama";
  request["model"] = " mistral ";
  // The base address may end in /api; the request still has to arrive on the chat route.
  request["ollamaBaseUrl"] = ollama.url() + "/api";
  // The persona id does not show up in the body below, which holds just the system and user
  // messages, the model and the options.
  request["personaId"] = "continuity-editor";
  auto res = call("generate_ai_chat_response", args_of(request));
  ASSERT_TRUE(res.ok) << res.payload;
  const json::Value v = res.value();
  EXPECT_EQ(v["ok"], true);
  EXPECT_EQ(v["provider"], "ollama");
  EXPECT_EQ(v["model"], "mistral");
  EXPECT_EQ(v["content"], "Try a shorter opening.");
  EXPECT_EQ(v["canonProposals"], json::Value::array());
  EXPECT_EQ(v["evidenceTrace"]["toolCalls"], json::Value::array());
  ASSERT_EQ(v["debug"].size(), 1u);
  EXPECT_EQ(v["debug"][0]["label"], "Ollama chat API");

  const auto got = ollama.received(testing::kOllamaChat);
  ASSERT_EQ(got.size(), 1u);
  // Comparing the whole body as text also proves that no tools key is sent and that the roles stay
  // separate messages. The long temperature is 0.4 held as a 32-bit float and widened to a double.
  EXPECT_EQ(
      got[0].body,
      R"({"messages":[{"content":"You are the editor.","role":"system"},)"
      R"({"content":"How is chapter one?","role":"user"}],"model":"mistral","options":{"temperature":0.4000000059604645},)"
      R"("stream":false})");
  EXPECT_FALSE(got[0].has_header("Authorization"));
  const auto prov = book.lines(".vozododer/ai/provenance.jsonl");
  ASSERT_EQ(prov.size(), 1u);
  EXPECT_EQ(prov[0]["provider"], "ollama");
  EXPECT_EQ(prov[0]["id"], v["provenanceId"]);
}

}  // namespace
}  // namespace voz::advtest
