// generate_ai_response through a local Ollama server: the chat body, the answer, the usage
// line and application-log event of every call, and the error texts.
#include <gtest/gtest.h>

#include "tests/ai/transport/fixture.hpp"

namespace voz::aitest {

using testing::Reply;
using testing::StandIn;
namespace ol = testing::ollama;

json::Value ollama_extra(const StandIn& server, const json::Value& more = json::Value::object()) {
  json::Value extra = {{"provider", " ollama "}, {"model", ""}, {"ollamaBaseUrl", server.url() + "/api///"}};
  for (const auto& [k, v] : more.items()) extra[k] = v;
  return extra;
}

// Follows one successful call from the request to the three files it writes: the usage ledger, the
// application log and the provenance record, which refer to each other by id.
TEST(OllamaText, SendsTheChatBodyAndRecordsUsage) {
  AiFixture f;
  StandIn server;
  server.enqueue(testing::kOllamaChat, ol::chat("  Hello \n"));
  // Each message tries one rule. A padded system role is trimmed and kept; Assistant with a
  // capital and the unknown role tool are both sent as user; a message with blank content is left
  // out. Content that is kept goes out with its own spaces, as " earlier " shows.
  json::Value more = {{"mode", "coach"},
                      {"messages", json::Value::array({{{"role", " system "}, {"content", "Be terse."}},
                                                       {{"role", "Assistant"}, {"content", " earlier "}},
                                                       {{"role", "tool"}, {"content", "x"}},
                                                       {{"role", "user"}, {"content", "   "}},
                                                       {{"role", "assistant"}, {"content", "yes"}}})}};
  auto r = call("generate_ai_response", f.generate_args(ollama_extra(server, more)));
  ASSERT_TRUE(r.ok) << r.payload;
  auto answer = r.value();
  EXPECT_EQ(answer["provider"], "ollama");
  EXPECT_EQ(answer["model"], "llama3.2");
  // The answer is trimmed at both ends, unlike the content of the messages sent.
  EXPECT_EQ(answer["content"], "Hello");

  auto got = server.received(testing::kOllamaChat);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].has_header("Authorization"));
  // The temperature is held as a 32-bit float and widened when written, so 0.4 appears as
  // 0.4000000059604645. Comparing with the text 0.4 would fail.
  EXPECT_EQ(got[0].body,
            R"({"messages":[{"content":"Be terse.","role":"system"},{"content":" earlier ","role":"user"},)"
            R"({"content":"x","role":"user"},{"content":"yes","role":"assistant"}],"model":"llama3.2",)"
            R"("options":{"temperature":0.4000000059604645},"stream":false})");

  auto usage = f.lines(".vozododer/ai/usage.jsonl");
  ASSERT_EQ(usage.size(), 1u);
  // The ledger has a fixed key order of its own, not an alphabetical one. The file holds one line
  // here, so its whole text can be given to key_order.
  EXPECT_EQ(key_order(f.text(f.book / ".vozododer/ai/usage.jsonl")),
            (std::vector<std::string>{"id", "operationId", "createdAt", "provider", "model", "secondaryModel",
                                      "feature", "stage", "status", "durationMs", "inputTokens", "outputTokens",
                                      "totalTokens", "cachedTokens", "reasoningTokens", "estimatedCostUsd",
                                      "pricingSource", "provenanceId", "metadata"}));
  const auto& u = usage[0];
  EXPECT_EQ(u["provider"], "ollama");
  // The coach mode of the request decides the feature name recorded here.
  EXPECT_EQ(u["feature"], "ai-coach");
  EXPECT_EQ(u["stage"], "chat");
  EXPECT_EQ(u["status"], "success");
  // Token counts and cost that are not known are written as null, which keeps them apart from a
  // real zero.
  EXPECT_TRUE(u["inputTokens"].is_null());
  EXPECT_TRUE(u["estimatedCostUsd"].is_null());
  // The recorded addresses are the cleaned ones: "/api///" has become "/api", and the chat path is
  // joined to it with a single slash.
  EXPECT_EQ(u["metadata"], json::Value({{"baseUrl", server.url() + "/api"},
                                        {"responseFormat", nullptr},
                                        {"responseStatus", 200},
                                        {"url", server.url() + "/api/chat"}}));

  auto log = f.lines(".vozododer/logs/app.jsonl");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["event"], "ai.provider_call");
  EXPECT_EQ(log[0]["level"], "info");
  EXPECT_EQ(log[0]["target"], "ai");
  EXPECT_EQ(log[0]["feature"], "ai-coach");
  // The log event and the ledger line share the operation id, and the event's metadata also names
  // the ledger line by its id.
  EXPECT_EQ(log[0]["operationId"], u["operationId"]);
  EXPECT_TRUE(log[0]["message"].is_null());
  EXPECT_EQ(log[0]["metadata"]["usageEventId"], u["id"]);
  const std::string log_line = json::to_compact(log[0]["metadata"]);
  // Here the keys are alphabetical, unlike those of the ledger line with mostly the same values.
  EXPECT_EQ(key_order(log_line),
            (std::vector<std::string>{"cachedTokens", "durationMs", "estimatedCostUsd", "inputTokens", "metadata",
                                      "model", "outputTokens", "pricingSource", "provenanceId", "provider",
                                      "reasoningTokens", "secondaryModel", "status", "totalTokens", "usageEventId"}));

  auto provenance = f.lines(".vozododer/ai/provenance.jsonl");
  ASSERT_EQ(provenance.size(), 1u);
  // The provenance record lists the ledger lines behind the answer, here just the one.
  EXPECT_EQ(provenance[0]["usageEventIds"], json::Value::array({u["id"]}));
  EXPECT_EQ(provenance[0]["provider"], "ollama");
  // the Ollama path writes no request trace
  EXPECT_FALSE(fs::exists(f.book / ".vozododer/logs/ai-provider-requests.jsonl"));
}

// Only the exact text json adds the format field; a capital or a leading space is enough to leave
// it out. The ledger still records the value as it was asked for, sent or not.
TEST(OllamaText, JsonFormatOnlyForExactlyJson) {
  struct Row {
    json::Value response_format;
    bool sends_format;
  } rows[] = {{"json", true}, {"JSON", false}, {" json", false}, {nullptr, false}};
  for (const auto& row : rows) {
    // A new fixture for each row gives it an empty book, so the first ledger line read below
    // belongs to this row.
    AiFixture f;
    StandIn server;
    server.enqueue(testing::kOllamaChat, ol::chat("ok"));
    auto r =
        call("generate_ai_response",
             f.generate_args(ollama_extra(server, {{"responseFormat", row.response_format}, {"temperature", 0.2}})));
    ASSERT_TRUE(r.ok) << r.payload;
    auto got = server.received(testing::kOllamaChat);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].json().contains("format"), row.sends_format) << row.response_format;
    if (row.sends_format) {
      EXPECT_EQ(got[0].json()["format"], "json");
    }
    // The same widening from a 32-bit float as in the first test: 0.2 is sent as
    // 0.20000000298023224.
    EXPECT_NE(got[0].body.find(R"("options":{"temperature":0.20000000298023224})"), std::string::npos);
    EXPECT_EQ(f.lines(".vozododer/ai/usage.jsonl").at(0)["metadata"]["responseFormat"], row.response_format);
  }
}

// A status of 404 means a missing model even without a body. With a 500 the message decides: "not
// found" or "pull" in any case leads to the same advice, while other text is shown after the
// status.
TEST(OllamaText, ErrorsAndTheirUsageLines) {
  struct Row {
    const char* name;
    Reply reply;
    const char* error;
    // The status in the ledger is about the HTTP exchange and not about the answer. A 200 without
    // usable text fails the command but is recorded as success, since the server did reply.
    const char* status;
  } rows[] = {
      {"404 without a body", Reply::text("", 404), "The selected Ollama model was not found. Pull the model first.",
       "error"},
      {"500 model Not Found", ol::error(500, "model \"x\" Not Found"),
       "The selected Ollama model was not found. Pull the model first.", "error"},
      {"500 asks to pull", ol::error(500, "try ollama PULL x"),
       "The selected Ollama model was not found. Pull the model first.", "error"},
      {"500 out of memory", ol::error(500, "out of memory"), "Ollama returned HTTP 500: out of memory", "error"},
      {"200 with a numeric content", Reply::json({{"message", {{"content", 5}}}}),
       "The AI provider returned an empty response.", "success"},
      {"200 not JSON", Reply::text("not json"), "The AI provider returned an empty response.", "success"},
  };
  for (auto& row : rows) {
    AiFixture f;
    StandIn server;
    server.enqueue(testing::kOllamaChat, row.reply);
    auto r = call("generate_ai_response", f.generate_args(ollama_extra(server)));
    ASSERT_FALSE(r.ok) << row.name;
    EXPECT_EQ(r.payload, row.error) << row.name;
    auto usage = f.lines(".vozododer/ai/usage.jsonl");
    ASSERT_EQ(usage.size(), 1u) << row.name;
    EXPECT_EQ(usage[0]["status"], row.status) << row.name;
    EXPECT_EQ(usage[0]["metadata"]["responseStatus"], row.reply.status) << row.name;
    // The log level follows the ledger status, so an empty answer is logged as info although the
    // command failed.
    EXPECT_EQ(f.lines(".vozododer/logs/app.jsonl").at(0)["level"],
              std::string(row.status) == "error" ? "error" : "info");
  }
}

// A call that gets no reply is recorded too. Its metadata has transportError in place of
// responseStatus, so a reader of the ledger must expect either key.
TEST(OllamaText, UnreachableServer) {
  AiFixture f;
  json::Value extra = {{"provider", "ollama"}, {"ollamaBaseUrl", testing::closed_port_url() + "/api"}};
  auto r = call("generate_ai_response", f.generate_args(extra));
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.payload, "Could not connect to Ollama. Make sure Ollama is running.");
  auto usage = f.lines(".vozododer/ai/usage.jsonl");
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_EQ(usage[0]["status"], "error");
  EXPECT_TRUE(usage[0]["metadata"]["transportError"].is_string());
  EXPECT_FALSE(usage[0]["metadata"].contains("responseStatus"));
  auto log = f.lines(".vozododer/logs/app.jsonl");
  ASSERT_EQ(log.size(), 1u);
  // The general log text for a failed call; a 502 gets a longer one, as the next test shows.
  EXPECT_EQ(log[0]["message"], "AI provider call failed");
}

// The advice to retry belongs to the log message of a 502, so that the log explains the failure
// beyond its number.
TEST(OllamaText, BadGatewayMessageInTheLog) {
  AiFixture f;
  StandIn server;
  server.enqueue(testing::kOllamaChat, ol::error(502, "upstream"));
  auto r = call("generate_ai_response", f.generate_args(ollama_extra(server)));
  ASSERT_FALSE(r.ok);
  auto log = f.lines(".vozododer/logs/app.jsonl");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["message"],
            "AI provider returned 502 Bad Gateway. This usually means the provider failed upstream or timed out while "
            "processing the request; retrying may succeed.");
}

// Recording is secondary to answering: if the ledger line cannot be written, the answer is still
// returned.
TEST(OllamaText, AnUnwritableLedgerNeverFailsTheCall) {
  AiFixture f;
  StandIn server;
  server.enqueue(testing::kOllamaChat, ol::chat("answer"));
  // A directory of that name makes opening the file for writing fail, whatever rights the user
  // running the tests has.
  fs::create_directories(f.book / ".vozododer/ai/usage.jsonl");  // a folder where the ledger should be
  auto r = call("generate_ai_response", f.generate_args(ollama_extra(server)));
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.value()["content"], "answer");
  auto provenance = f.lines(".vozododer/ai/provenance.jsonl");
  ASSERT_EQ(provenance.size(), 1u);
  // The provenance record is still written, with an empty list because there is no ledger line to
  // name. The log event, which would refer to that line, is not written at all.
  EXPECT_EQ(provenance[0]["usageEventIds"], json::Value::array());
  EXPECT_FALSE(fs::exists(f.book / ".vozododer/logs/app.jsonl"));
}

// A project path of blanks only is refused. A good reply is queued all the same, so the failure
// cannot come from a missing answer.
TEST(OllamaText, ABlankProjectIsRefusedBeforeSending) {
  AiFixture f;
  StandIn server;
  server.enqueue(testing::kOllamaChat, ol::chat("answer"));
  auto r = call("generate_ai_response", f.generate_args(ollama_extra(server, {{"projectPath", "  "}})));
  ASSERT_FALSE(r.ok);
  // Called without a path, received() covers requests to any address of the server, not just the
  // chat path.
  EXPECT_TRUE(server.received().empty());
}

}  // namespace voz::aitest
