// generate_ai_response through the managed gateway: what the gateway receives, how its
// replies and failures map to answers, and the trace and provenance lines left in the book.
#include <gtest/gtest.h>

#include <set>

#include "tests/ai/transport/fixture.hpp"

namespace voz::aitest {

using testing::StandIn;
namespace gw = testing::gateway;

// Follows one request all the way: arguments with stray spaces and odd values go in, then the
// answer, the bytes the gateway received, the trace line and the provenance line are each checked
// against them.
TEST(GatewayText, SendsTheEnvelopeAndRecordsTraceAndProvenance) {
  AiFixture f;
  StandIn gateway;
  gateway.enqueue(testing::kGatewayText, gw::text("Strong opening.", "gw_42", "resp_9"));
  json::Value extra = f.gateway_keys(gateway, "tok-secret-123");
  // Outer spaces and trailing slashes are dropped before the route is added, so the trace shows
  // the plain base followed by /v1/ai/responses/raw.
  extra["aiGatewayUrl"] = "  " + gateway.url() + "//  ";
  // The model sent and the model reported in the answer are both gpt-5.5, whatever older name is
  // asked for here.
  extra["model"] = "gpt-5.1";
  extra["mode"] = " summarize ";
  // No temperature appears in the expected body, so this value is accepted and left out.
  extra["temperature"] = 0.2;
  // Below the floor of 16, so the body carries max_output_tokens 16.
  extra["maxOutputTokens"] = 5;
  extra["reasoningEffort"] = "xhigh";
  // Not a known verbosity, so the body falls back to "medium". The effort "xhigh" above is known
  // and passes unchanged.
  extra["verbosity"] = "loud";
  // Blank text counts as absent here: the envelope carries executionTier as null.
  extra["executionTier"] = "   ";
  // The document id keeps its outer spaces in the envelope and in the provenance line. The
  // selection hash below is blank and ends up null.
  extra["sourceDocumentId"] = " doc-7 ";
  extra["sourceSelectionHash"] = "   ";
  // Ids are trimmed and blank ones dropped, so three entries become char.a and loc.b in the
  // provenance line.
  extra["codexEntryIds"] = json::Value::array({" char.a ", "", "loc.b"});
  // System messages are trimmed, blank ones skipped and the rest joined by an empty line into the
  // instructions. The others form the input as labelled turns: an unknown role such as narrator is
  // labelled User, and its empty content still leaves a bare "User:" turn.
  extra["messages"] = json::Value::array({{{"role", "system"}, {"content", "  Be brief.  "}},
                                          {{"role", "system"}, {"content", "   "}},
                                          {{"role", "system"}, {"content", "Be kind."}},
                                          {{"role", "user"}, {"content", "  First?  "}},
                                          {{"role", "assistant"}, {"content", "Yes."}},
                                          {{"role", "narrator"}, {"content", ""}}});
  auto r = call("generate_ai_response", f.generate_args(extra));
  ASSERT_TRUE(r.ok) << r.payload;
  auto answer = r.value();
  // Order is checked on the raw payload, since the text as written is what the caller gets.
  EXPECT_EQ(key_order(r.payload), (std::vector<std::string>{"provider", "model", "mode", "content", "provenanceId"}));
  EXPECT_EQ(answer["provider"], "openai");
  EXPECT_EQ(answer["model"], "gpt-5.5");
  EXPECT_EQ(answer["mode"], "summarize");
  EXPECT_EQ(answer["content"], "Strong opening.");

  auto got = gateway.received(testing::kGatewayText);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].header("Authorization"), "Bearer tok-secret-123");
  EXPECT_EQ(got[0].header("Content-Type"), "application/json");
  const std::string body_text = R"({"input":"User:\nFirst?\n\nAssistant:\nYes.\n\nUser:\n",)"
                                R"("instructions":"Be brief.\n\nBe kind.","max_output_tokens":16,"model":"gpt-5.5",)"
                                R"("reasoning":{"effort":"xhigh"},"text":{"verbosity":"medium"}})";
  // The body is compared as whole text, so a key added, lost or moved fails the test, as does the
  // temperature if it starts being sent.
  EXPECT_EQ(got[0].body,
            R"({"documentId":" doc-7 ","executionTier":null,"feature":"book_snapshot_message","input":{"body":)" +
                body_text + R"(},"projectId":)" + AiFixture::q(f.book.string()) + "}");

  auto trace = f.lines(".vozododer/logs/ai-provider-requests.jsonl");
  ASSERT_EQ(trace.size(), 1u);
  // key_order reads the whole file as one text. That works because the check above found a single
  // line; a second record would append its own keys to the list.
  const std::string trace_line = f.text(f.book / ".vozododer/logs/ai-provider-requests.jsonl");
  EXPECT_EQ(
      key_order(trace_line),
      (std::vector<std::string>{"createdAt", "durationMs", "error", "event", "feature", "id", "method", "operationId",
                                "requestBody", "requestHeaders", "responseBody", "responseStatus", "stage", "url"}));
  EXPECT_EQ(trace[0]["event"], "ai.provider_request");
  EXPECT_EQ(trace[0]["stage"], "initial");
  EXPECT_EQ(trace[0]["url"], gateway.url() + "/v1/ai/responses/raw");
  EXPECT_EQ(trace[0]["responseStatus"], 200);
  // This is the gateway's own id, not the provider's resp_9. The provenance line below lists the
  // same id under usageEventIds.
  EXPECT_EQ(trace[0]["responseBody"]["id"], "gw_42");
  EXPECT_TRUE(trace[0]["error"].is_null());
  EXPECT_EQ(json::to_compact(trace[0]["requestBody"]), got[0].body);
  // The header keeps its name and scheme in the trace, and the token is replaced.
  EXPECT_EQ(trace[0]["requestHeaders"],
            json::Value::array({"Content-Type: application/json", "Authorization: Bearer [redacted]"}));
  // rfind with position 0 can match only at the start, so a result of 0 means the id begins with
  // this prefix.
  EXPECT_EQ(trace[0]["id"].get<std::string>().rfind("log_", 0), 0u);
  EXPECT_EQ(trace[0]["operationId"].get<std::string>().rfind("op_", 0), 0u);

  auto provenance = f.lines(".vozododer/ai/provenance.jsonl");
  ASSERT_EQ(provenance.size(), 1u);
  const auto& p = provenance[0];
  EXPECT_EQ(key_order(f.text(f.book / ".vozododer/ai/provenance.jsonl")),
            (std::vector<std::string>{"acceptedByUser", "codexEntryIds", "createdAt", "id", "mode", "model",
                                      "operationId", "promptTemplateVersion", "provider", "sourceDocumentId",
                                      "sourceSelectionHash", "usageEventIds"}));
  EXPECT_EQ(p["id"], answer["provenanceId"]);
  EXPECT_EQ(p["codexEntryIds"], json::Value::array({"char.a", "loc.b"}));
  EXPECT_EQ(p["sourceDocumentId"], " doc-7 ");
  EXPECT_TRUE(p["sourceSelectionHash"].is_null());
  EXPECT_EQ(p["usageEventIds"], json::Value::array({"gw_42"}));
  // The shared operation id is what ties a provenance line to the provider call that produced it.
  EXPECT_EQ(p["operationId"], trace[0]["operationId"]);
  EXPECT_EQ(p["acceptedByUser"], false);
  EXPECT_EQ(p["promptTemplateVersion"], "ai-prompts-v1");
  // the gateway path leaves no usage line
  EXPECT_FALSE(fs::exists(f.book / ".vozododer/ai/usage.jsonl"));
}

// The rows fix the fallbacks and limits of the body. Output tokens default to 1800 and have a
// floor of 16, so 17 stays and 0 becomes 16. An unknown effort such as "max" becomes medium. The
// schema name " My Schema! " is cleaned to My_Schema, and without a schema the format is the plain
// json_object, whatever name is given.
TEST(GatewayText, BodyOptions) {
  // one row per request shape: the keys that differ in the body sent
  struct Row {
    const char* name;
    json::Value extra;
    // Compared as compact text, so the keys must stand in alphabetical order, as in the existing
    // rows.
    std::string expected_body;
  } rows[] = {
      {"defaults, no system message",
       {{"messages", json::Value::array({{{"role", "user"}, {"content", "Hi"}}})}},
       R"({"input":"User:\nHi","instructions":"You are Vozododer's editorial assistant.","max_output_tokens":1800,)"
       R"("model":"gpt-5.5","reasoning":{"effort":"medium"},"text":{"verbosity":"medium"}})"},
      {"json mode with a schema",
       {{"responseFormat", "json"},
        {"responseSchemaName", " My Schema! "},
        {"responseSchema", {{"type", "object"}}},
        {"maxOutputTokens", 17},
        {"reasoningEffort", "max"},
        {"verbosity", " low "}},
       R"({"input":"User:\nIs this opening strong?","instructions":"You are Vozododer's editorial assistant.\n\n)"
       R"(Return valid JSON only. Do not wrap it in Markdown fences.","max_output_tokens":17,"model":"gpt-5.5",)"
       R"("reasoning":{"effort":"medium"},"text":{"format":{"name":"My_Schema","schema":{"type":"object"},)"
       R"("strict":true,"type":"json_schema"},"verbosity":"low"}})"},
      {"json mode without a schema, name of hyphens",
       {{"responseFormat", "json"}, {"responseSchemaName", "---"}},
       R"({"input":"User:\nIs this opening strong?","instructions":"You are Vozododer's editorial assistant.\n\n)"
       R"(Return valid JSON only. Do not wrap it in Markdown fences.","max_output_tokens":1800,"model":"gpt-5.5",)"
       R"("reasoning":{"effort":"medium"},"text":{"format":{"type":"json_object"},"verbosity":"medium"}})"},
      {"JSON in capitals is not json mode; chat drops temperature and keeps the previous id",
       {{"responseFormat", "JSON"},
        {"mode", "chat"},
        {"temperature", 1},
        {"previousResponseId", " resp_prev "},
        {"maxOutputTokens", 0}},
       R"({"input":"User:\nIs this opening strong?","instructions":"You are Vozododer's editorial assistant.",)"
       R"("max_output_tokens":16,"model":"gpt-5.5","previous_response_id":"resp_prev","reasoning":{"effort":"medium"},)"
       R"("text":{"verbosity":"medium"}})"},
      {"a previous id outside chat and a blank one in chat are not sent",
       {{"previousResponseId", "resp_prev"}, {"reasoningEffort", "minimal"}},
       R"({"input":"User:\nIs this opening strong?","instructions":"You are Vozododer's editorial assistant.",)"
       R"("max_output_tokens":1800,"model":"gpt-5.5","reasoning":{"effort":"minimal"},"text":{"verbosity":"medium"}})"},
  };
  // A fresh book and gateway for each row keep the count of received requests at one.
  for (const auto& row : rows) {
    AiFixture f;
    StandIn gateway;
    gateway.enqueue(testing::kGatewayText, gw::text("ok"));
    json::Value extra = f.gateway_keys(gateway);
    // Row keys go in after the gateway address and token, so a row can override those too.
    for (const auto& [k, v] : row.extra.items()) extra[k] = v;
    auto r = call("generate_ai_response", f.generate_args(extra));
    ASSERT_TRUE(r.ok) << row.name << ": " << r.payload;
    auto got = gateway.received(testing::kGatewayText);
    ASSERT_EQ(got.size(), 1u) << row.name;
    // The provider body sits inside the gateway's envelope, under input.body.
    json::Value body = got[0].json()["input"]["body"];
    if (body.contains("tools")) {
      // a chat turn also carries the advisor's tools and composed instructions (tested with the
      // advisor turn); the plain body underneath is what this table checks
      EXPECT_EQ(body["instructions"].get<std::string>().rfind(
                    "You are Vozododer's editorial assistant.\n\n# Critical Manuscript Quote Rule", 0),
                0u)
          << row.name;
      for (const char* key : {"tools", "tool_choice", "parallel_tool_calls"}) body.erase(key);
      // The start of the composed instructions was checked above. Putting the base sentence back
      // lets a chat row use the same kind of expected text as the others.
      body["instructions"] = "You are Vozododer's editorial assistant.";
    }
    // Keys that must not be sent are covered here too: temperature and a previous id outside chat
    // would show up as extra text.
    EXPECT_EQ(json::to_compact(body), row.expected_body) << row.name;
  }
}

// The feature id comes from the mode, and for chat also from the document. The document must match
// exactly: with a leading space, " manuscript/prose" counts as ordinary chat.
TEST(GatewayText, FeatureIds) {
  struct Row {
    const char* mode;
    // A json::Value rather than a string, so that a row can send null for the document.
    json::Value document;
    const char* feature;
  } rows[] = {
      {"chat", "manuscript/prose", "manuscript_chat"}, {"chat", " manuscript/prose", "ai_chat"},
      {"ai-note-title", nullptr, "ai_note_title"},     {"line-editor", nullptr, "ai_review"},
      {"summarize", nullptr, "book_snapshot_message"},
  };
  for (const auto& row : rows) {
    AiFixture f;
    StandIn gateway;
    gateway.enqueue(testing::kGatewayText, gw::text("ok"));
    json::Value extra = f.gateway_keys(gateway);
    extra["mode"] = row.mode;
    extra["sourceDocumentId"] = row.document;
    auto r = call("generate_ai_response", f.generate_args(extra));
    ASSERT_TRUE(r.ok) << row.mode << ": " << r.payload;
    // The finer modes survive in the answer even where the feature id groups them, as line-editor
    // does under ai_review.
    EXPECT_EQ(r.value()["mode"], row.mode);
    EXPECT_EQ(gateway.received(testing::kGatewayText).at(0).json()["feature"], row.feature) << row.mode;
  }
}

// Each row breaks the request in some way and expects its own message. The first row breaks two
// things, the mode and the messages, and the mode is the one reported, which fixes the order of
// those two checks. Modes are case-sensitive, so "Summarize" is refused.
TEST(GatewayText, RequestChecksComeFirst) {
  AiFixture f;
  StandIn gateway;
  struct Row {
    json::Value extra;
    const char* error;
  } rows[] = {
      {{{"mode", "Summarize"}, {"messages", json::Value::array()}}, "Choose a valid AI review mode."},
      {{{"mode", "review"}}, "Choose a valid AI review mode."},
      {{{"messages", json::Value::array()}}, "Add a prompt before asking AI for feedback."},
      {{{"aiAccessToken", "   "}}, "Sign in is required to use Vozododer Managed AI."},
      {{{"aiGatewayUrl", nullptr}}, "Sign in is required to use Vozododer Managed AI."},
      {{{"projectPath", (f.book / "missing").string()}}, nullptr},  // the project path message, checked below
  };
  for (const auto& row : rows) {
    json::Value extra = f.gateway_keys(gateway);
    // The overlay replaces the valid address or token from gateway_keys, which is how a row gets a
    // blank token or a null address.
    for (const auto& [k, v] : row.extra.items()) extra[k] = v;
    auto r = call("generate_ai_response", f.generate_args(extra));
    ASSERT_FALSE(r.ok);
    // A null error marks the row whose message contains the temporary path, which is known only at
    // run time.
    if (row.error)
      EXPECT_EQ(r.payload, row.error);
    else
      EXPECT_EQ(r.payload, "Project path is not a directory: " + (f.book / "missing").string());
  }
  // The rows share one gateway and one book, so these two checks after the loop cover them all:
  // nothing was sent, and not even the .vozododer folder was made.
  EXPECT_TRUE(gateway.received().empty());
  EXPECT_FALSE(fs::exists(f.book / ".vozododer"));
  // the reader's messages come before the handler
  auto bad = call("generate_ai_response", R"({"request":{"projectPath":"x","provider":"openai","mode":"chat"}})");
  // This request also lacks messages and the sign-in values, yet the missing model is reported, in
  // the reader's wording and not the handler's.
  EXPECT_EQ(bad.payload, "invalid args `request` for command `generate_ai_response`: missing field `model`");
}

// Three outcomes are told apart. An error status shows the gateway's own message only if
// error.message holds visible text, else a fixed sentence. A 200 of the wrong shape names the
// field that failed to parse. A well-formed reply without usable text is reported as an empty
// response.
TEST(GatewayText, RepliesAndFailuresMapToTexts) {
  using testing::Reply;
  struct Row {
    const char* name;
    Reply reply;
    // The whole payload must equal this text, so the parser's detail after "invalid response:" is
    // part of what the caller sees.
    const char* error;
  } rows[] = {
      {"401 with a message", gw::error(401, "Your session has expired."), "Your session has expired."},
      {"500 with an empty body", Reply::text("", 500), "Vozododer Managed AI could not complete the request."},
      {"message of spaces", gw::error(500, "   "), "Vozododer Managed AI could not complete the request."},
      {"error as a plain string", Reply::json({{"error", "quota"}}, 429),
       "Vozododer Managed AI could not complete the request."},
      {"200 that is not JSON", Reply::text("<html>ok</html>", 200),
       "Vozododer Managed AI returned an invalid response: missing field `id`"},
      {"usage without cachedInputTokens",
       Reply::json({{"id", "g"}, {"response", nullptr}, {"usage", {{"inputTokens", 1}, {"outputTokens", 2}}}}),
       "Vozododer Managed AI returned an invalid response: missing field `cachedInputTokens`"},
      {"usage null", Reply::json({{"id", "g"}, {"response", nullptr}, {"usage", nullptr}}),
       "Vozododer Managed AI returned an invalid response: invalid type: null, expected struct "
       "ManagedAITextResponseUsage"},
      {"a null response has no text", gw::raw(nullptr), "The AI provider returned an empty response."},
      {"output_text empty wins over parts",
       gw::raw({{"output_text", ""}, {"output", gw::text_output("hidden")["output"]}}),
       "The AI provider returned an empty response."},
      {"only function calls outside chat", gw::raw(gw::function_calls_output({{"c1", "get_book", "{}"}})),
       "The AI provider returned an empty response."},
      {"blank answer", gw::text(" \n\t "), "The AI provider returned an empty response."},
  };
  for (auto& row : rows) {
    AiFixture f;
    StandIn gateway;
    gateway.enqueue(testing::kGatewayText, row.reply);
    auto r = call("generate_ai_response", f.generate_args(f.gateway_keys(gateway)));
    ASSERT_FALSE(r.ok) << row.name;
    EXPECT_EQ(r.payload, row.error) << row.name;
    // every call that got a reply is traced, and no provenance is written for a failure
    auto trace = f.lines(".vozododer/logs/ai-provider-requests.jsonl");
    ASSERT_EQ(trace.size(), 1u) << row.name;
    // The trace records the status as received, so a 200 whose body could not be used is still
    // traced as 200 although the command failed.
    EXPECT_EQ(trace[0]["responseStatus"], row.reply.status) << row.name;
    EXPECT_FALSE(fs::exists(f.book / ".vozododer/ai/provenance.jsonl")) << row.name;
  }
}

// A string output_text is taken as it is, outer spaces included. If it is missing or not a string,
// as with 7, the text is built from the output list: the output_text parts of message items,
// joined with nothing between them. In the second row the number 5 and the part of type x are
// skipped, leaving "Hello" and " world".
TEST(GatewayText, AnswerTextAndExtraKeys) {
  using testing::Reply;
  struct Row {
    json::Value response;
    const char* text;
  } rows[] = {
      {{{"output_text", 7}, {"output", gw::text_output("from parts")["output"]}}, "from parts"},
      {{{"output",
         json::Value::array(
             {{{"type", "reasoning"}},
              {{"type", "function_call"}, {"call_id", "c"}, {"name", "n"}},
              {{"type", "message"}, {"content", json::Value::array({{{"type", "output_text"}, {"text", "Hello"}}})}},
              {{"type", "message"},
               {"content", json::Value::array({{{"type", "output_text"}, {"text", 5}},
                                               {{"type", "x"}, {"text", " there"}},
                                               {{"type", "output_text"}, {"text", " world"}}})}}})}},
       "Hello world"},
      {{{"output_text", "  kept as is \n"}}, "  kept as is \n"},
  };
  for (const auto& row : rows) {
    AiFixture f;
    StandIn gateway;
    auto reply = gw::raw(row.response);
    auto body = json::parse(reply.body).value();
    // An unknown key at the top of the reply must not make it unreadable, so that a gateway may
    // add fields without breaking this client.
    body["extra"] = {{"anything", true}};
    gateway.enqueue(testing::kGatewayText, Reply::json(body));
    auto r = call("generate_ai_response", f.generate_args(f.gateway_keys(gateway)));
    ASSERT_TRUE(r.ok) << r.payload;
    // Exact equality matters for the last row, where trimming the answer would lose its leading
    // spaces and final newline.
    EXPECT_EQ(r.value()["content"], row.text);
  }
}

// With no reply there are two texts: the caller gets the general sentence, while the trace keeps
// the HTTP client's own error for diagnosis.
TEST(GatewayText, TransportFailureIsTracedWithTheClientText) {
  AiFixture f;
  json::Value extra = {{"aiGatewayUrl", testing::closed_port_url()}, {"aiAccessToken", "tok-secret-123"}};
  auto r = call("generate_ai_response", f.generate_args(extra));
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.payload, "Vozododer Managed AI could not complete the request.");
  auto trace = f.lines(".vozododer/logs/ai-provider-requests.jsonl");
  ASSERT_EQ(trace.size(), 1u);
  // Null rather than 0 or an empty string tells a call that got no reply from one that got an
  // empty one.
  EXPECT_TRUE(trace[0]["responseStatus"].is_null());
  EXPECT_TRUE(trace[0]["responseBody"].is_null());
  ASSERT_TRUE(trace[0]["error"].is_string());
  // The first letter is left out so that both "Connect" and "connect" match.
  EXPECT_NE(trace[0]["error"].get<std::string>().find("onnect"), std::string::npos) << trace[0]["error"];
}

TEST(GatewayText, StalledGatewayEndsWithAClearError) {
  AiFixture f;
  ai::http::Limits limits;
  // The reply is held back for three seconds, well past this one-second limit, so the client gives
  // up first and the test stays short.
  limits.stall_timeout = std::chrono::seconds(1);
  ai::http::set_default_limits_for_tests(limits);
  StandIn gateway;
  auto slow = gw::text("too late");
  slow.delay = std::chrono::seconds(3);
  gateway.enqueue(testing::kGatewayText, slow);
  auto r = call("generate_ai_response", f.generate_args(f.gateway_keys(gateway)));
  // Reset before the first assertion: a failing ASSERT leaves the test at once, and the one-second
  // limit would then stay in force for the tests that follow.
  ai::http::set_default_limits_for_tests(std::nullopt);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.payload, "Vozododer Managed AI could not complete the request.");
  auto trace = f.lines(".vozododer/logs/ai-provider-requests.jsonl");
  ASSERT_EQ(trace.size(), 1u);
  // The caller's sentence is the same as for a refused connection; only the trace tells that this
  // was a timeout.
  EXPECT_NE(trace[0]["error"].get<std::string>().find("timed out"), std::string::npos) << trace[0]["error"];
}

// Plain http is accepted for loopback alone, and other addresses are refused before anything is
// sent.
TEST(GatewayText, PlainHttpOnlyOnThisComputer) {
  AiFixture f;
  // Each address fails for its own reason: a remote host over http, a scheme other than http on
  // loopback, a host name that merely begins with 127, and text that is no URL. The third shows
  // that comparing the start of the host is not enough.
  for (const char* address : {"http://example.com", "ftp://127.0.0.1/x", "http://127.evil.example", "not an address"}) {
    json::Value extra = {{"aiGatewayUrl", address}, {"aiAccessToken", "tok-secret-123"}};
    auto r = call("generate_ai_response", f.generate_args(extra));
    ASSERT_FALSE(r.ok) << address;
    EXPECT_EQ(r.payload, "The Vozododer Managed AI address must use https (plain http only for this computer).")
        << address;
  }
  // A refused address leaves no trace line, unlike a failed connection, because no call was
  // attempted.
  EXPECT_FALSE(fs::exists(f.book / ".vozododer/logs/ai-provider-requests.jsonl"));
  // http://localhost is this computer too
  StandIn gateway;
  gateway.enqueue(testing::kGatewayText, gw::text("local"));
  json::Value extra = {{"aiGatewayUrl", "http://localhost:" + std::to_string(gateway.port())},
                       {"aiAccessToken", "tok-secret-123"}};
  auto r = call("generate_ai_response", f.generate_args(extra));
  ASSERT_TRUE(r.ok) << r.payload;
}

// The token must stay out of the answer, the error text and every file under the temporary home,
// even when the gateway itself sends it back.
TEST(GatewayText, TheTokenIsWrittenNowhere) {
  // a gateway that echoes what it was sent, in its answers and in its errors
  for (int status : {200, 403}) {
    AiFixture f;
    StandIn gateway;
    const std::string token = "tok-7f3a9c-very-secret";
    // The reply is built from the request received, so the token comes back inside a success text
    // in one run and inside an error message in the other.
    gateway.fallback(testing::kGatewayText, [status](const testing::Received& got) {
      const std::string auth = got.header("Authorization");
      if (status == 200) return gw::text("You sent " + auth);
      return gw::error(status, "Rejected " + auth);
    });
    auto r = call("generate_ai_response", f.generate_args(f.gateway_keys(gateway, token)));
    // There is no check of r.ok, since the 403 run is meant to fail; the payload is searched in
    // both cases.
    EXPECT_EQ(r.payload.find(token), std::string::npos) << r.payload;
    // Shows that the real token did go out, without which its absence elsewhere would prove
    // nothing.
    EXPECT_EQ(gateway.received().at(0).header("Authorization"), "Bearer " + token);
    // front() is reached only when the check fails, as the message is built only then, so the list
    // has an entry.
    EXPECT_TRUE(f.files_holding(token).empty()) << f.files_holding(token).front();
    // The trace must exist, or the search above would have passed merely because nothing was
    // written.
    EXPECT_TRUE(fs::exists(f.book / ".vozododer/logs/ai-provider-requests.jsonl"));
  }
}

TEST(GatewayText, ProvenanceFailureKeepsTheAnswer) {
  AiFixture f;
  StandIn gateway;
  gateway.enqueue(testing::kGatewayText, gw::text("answered"));
  fs::create_directories(f.book / ".vozododer/ai");
  // Opening a directory for writing fails, which makes the provenance write fail while the rest of
  // the book stays writable.
  fs::create_directory(f.book / ".vozododer/ai/provenance.jsonl");  // a folder where the file should be
  auto r = call("generate_ai_response", f.generate_args(f.gateway_keys(gateway)));
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.value()["content"], "answered");
  // The key stays in the answer with a null value, so the shape is the same as on success.
  EXPECT_TRUE(r.value()["provenanceId"].is_null());
  EXPECT_EQ(key_order(r.payload), (std::vector<std::string>{"provider", "model", "mode", "content", "provenanceId"}));
  // A failed write must not cause a second request for an answer that has already arrived.
  EXPECT_EQ(gateway.received().size(), 1u);
  // the write's own error is kept in the application log
  bool logged = false;
  for (const auto& line : f.lines(".vozododer/logs/app.jsonl"))
    if (line["event"] == "ai.provenance_write_failed") {
      logged = true;
      // 21 is the Linux number for EISDIR, so this text is tied to the platform.
      EXPECT_EQ(line["metadata"]["error"], "Is a directory (os error 21)");
    }
  // Without this flag an empty log would pass, since the loop body would never run.
  EXPECT_TRUE(logged);
}

TEST(GatewayText, ProvenanceIdsDifferWithinOneMillisecond) {
  AiFixture f;
  StandIn gateway;
  gateway.fallback(testing::kGatewayText, [](const testing::Received&) { return gw::text("ok"); });
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    auto r = call("generate_ai_response", f.generate_args(f.gateway_keys(gateway)));
    ASSERT_TRUE(r.ok) << r.payload;
    ids.insert(r.value()["provenanceId"].get<std::string>());
  }
  // A set drops duplicates, so one repeated id would leave fewer than 20.
  EXPECT_EQ(ids.size(), 20u);
  for (const auto& id : ids) EXPECT_EQ(id.rfind("ai_", 0), 0u);
}

}  // namespace voz::aitest
