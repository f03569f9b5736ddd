// The AI commands against stand-ins that answer as the services' documentation says, not as
// our client expects: a Responses model that refuses a temperature, reasons before it answers,
// marks commentary and cut-off answers; an Ollama server that streams unless told otherwise,
// answers under /api and reports its own errors; an OpenAI API that tells a rate limit from an
// exhausted quota.
#include <gtest/gtest.h>

#include "tests/ai/transport/fixture.hpp"

namespace voz::aitest {

using testing::Reply;
using testing::StandIn;
namespace oa = testing::openai;
namespace ol = testing::ollama;

// generate_ai_response through a gateway that passes the body to `model`.
CallResult ask(const AiFixture& f, const StandIn& gateway, json::Value extra) {
  // Held in a named value because items() refers to the object it was called on. Before C++23,
  // looping over the items() of a temporary would read an object already destroyed.
  const json::Value keys = f.gateway_keys(gateway);
  // The gateway's settings are laid over extra and win if a row sets the same key. extra is a
  // by-value copy, so the caller's row keeps its own values for a second run.
  for (const auto& [k, v] : keys.items()) extra[k] = v;
  return call("generate_ai_response", f.generate_args(extra));
}

// Unwraps the body meant for the model from the gateway's envelope, where it sits under
// input.body. i counts the requests this gateway received from 0, so in a chat turn with one tool
// call, 1 is the follow-up.
json::Value sent_body(const StandIn& gateway, std::size_t i = 0) {
  return gateway.received(testing::kGatewayText).at(i).json()["input"]["body"];
}

// Two checks cover the two ways to go wrong: r.ok fails if a temperature reaches a model that
// refuses it, and the look at the body fails if it was dropped for a model that takes it, which
// would still answer.
TEST(ServiceReplies, TemperatureGoesOnlyToModelsThatTakeIt) {
  struct Row {
    const char* model;
    bool takes_temperature;
  } rows[] = {
      {"gpt-5.5", false}, {"gpt-5.4-mini", false}, {"o3", false},
      {"o4-mini", false}, {"gpt-4.1", true},       {"gpt-4o-mini", true},
  };
  for (const auto& row : rows) {
    // Fixture, gateway and model are new for each row, so request 0 in sent_body is this row's own
    // and no scripted turn is left over from the row before.
    AiFixture f;
    StandIn gateway;
    oa::ResponsesModel model;
    model.then({.text = "A firm opening."});
    gateway.fallback(testing::kGatewayText, model.through_gateway());
    auto r = ask(f, gateway, {{"model", row.model}, {"mode", "line-editor"}, {"temperature", 0.2}});
    ASSERT_TRUE(r.ok) << row.model << ": " << r.payload;
    EXPECT_EQ(r.value()["content"], "A firm opening.") << row.model;
    const json::Value body = sent_body(gateway);
    EXPECT_EQ(body.contains("temperature"), row.takes_temperature) << row.model;
    if (row.takes_temperature) {
      // The setting passes through a float on its way out. 0.2f widened to double is about
      // 0.200000003, so a comparison with the plain double 0.2 would fail.
      EXPECT_EQ(body["temperature"], static_cast<double>(0.2f)) << row.model;
    }
  }
}

// A setting the model does not take is dropped without an error: gpt-4.1 is asked for high effort
// and low verbosity, gets neither and still answers. Where the model takes a setting and the
// caller gives none, medium is sent, as for gpt-5.4-mini.
TEST(ServiceReplies, ReasoningAndVerbosityGoOnlyToModelsThatTakeThem) {
  // the model refuses the whole request for a setting it does not take; a chat turn's
  // follow-up after a tool call carries the same settings as its first request
  struct Row {
    const char* model;
    json::Value extra;
    json::Value reasoning;  // null: not sent
    json::Value verbosity;  // null: not sent
  } rows[] = {
      {"gpt-5.5", {{"reasoningEffort", "high"}, {"verbosity", "low"}}, {{"effort", "high"}}, "low"},
      {"gpt-5.4-mini", json::Value::object(), {{"effort", "medium"}}, "medium"},
      {"o3", {{"reasoningEffort", "high"}, {"verbosity", "low"}}, {{"effort", "high"}}, nullptr},
      {"o4-mini", {{"verbosity", "high"}}, {{"effort", "medium"}}, nullptr},
      {"gpt-4.1", {{"reasoningEffort", "high"}, {"verbosity", "low"}}, nullptr, nullptr},
      {"gpt-4o", {{"verbosity", "high"}, {"responseFormat", "json"}}, nullptr, nullptr},
  };
  for (const auto& row : rows) {
    // line-editor needs one request, while chat goes through the tool loop and needs two. Each row
    // runs in both, so the follow-up request is held to the same settings.
    for (const char* mode : {"line-editor", "chat"}) {
      const std::string name = std::string(row.model) + " in " + mode;
      AiFixture f;
      StandIn gateway;
      oa::ResponsesModel model;
      const bool chat = std::string_view(mode) == "chat";
      // Turns are played in the order they are queued, so the tool call must come before the
      // answer. Without it the chat would end after one request and the follow-up would go
      // unchecked.
      if (chat) model.then({.calls = {{"call_1", "get_book", "{}"}}});
      // The answer is JSON text because one row asks for JSON output. It must come back as the
      // same string, not as a parsed object.
      model.then({.text = "{\"verdict\": \"A firm opening.\"}"});
      gateway.fallback(testing::kGatewayText, model.through_gateway());
      json::Value extra = row.extra;
      extra["model"] = row.model;
      extra["mode"] = mode;
      auto r = ask(f, gateway, extra);
      ASSERT_TRUE(r.ok) << name << ": " << r.payload;
      EXPECT_EQ(r.value()["content"], "{\"verdict\": \"A firm opening.\"}") << name;
      const auto got = gateway.received(testing::kGatewayText);
      // An assertion rather than an expectation, since the loop below would pass on an empty list
      // and got[0] is read after it.
      ASSERT_EQ(got.size(), chat ? 2u : 1u) << name;
      for (const auto& sent : got) {
        const json::Value body = sent.json()["input"]["body"];
        // A missing key is read as null, so one comparison covers both "sent with this value" and
        // "not sent".
        EXPECT_EQ(body.contains("reasoning") ? body["reasoning"] : json::Value(), row.reasoning) << name;
        // verbosity lives inside text, which also carries the output format. text may therefore be
        // present without a verbosity, and a missing text is treated as an empty object.
        const json::Value text = body.contains("text") ? body["text"] : json::Value::object();
        EXPECT_EQ(text.contains("verbosity") ? text["verbosity"] : json::Value(), row.verbosity) << name;
      }
      // JSON mode still asks for JSON where no verbosity goes with it
      if (extra.contains("responseFormat") && !chat) {
        EXPECT_EQ(got[0].json()["input"]["body"]["text"]["format"]["type"], "json_object") << name;
      }
    }
  }
}

// The rows cover a reasoning model, an older one and the chat loop, since a refusal has to end
// each of these as a failed command.
TEST(ServiceReplies, AModelThatDeclinesSaysWhy) {
  // a reply whose message holds only a refusal: its text is the error and nothing is kept
  const std::string refusal = "I can't help with rewriting this passage.";
  struct Row {
    const char* model;
    const char* mode;
  } rows[] = {{"gpt-5.5", "coach"}, {"gpt-4.1", "coach"}, {"gpt-5.5", "chat"}};
  for (const auto& row : rows) {
    const std::string name = std::string(row.model) + " in " + row.mode;
    AiFixture f;
    StandIn gateway;
    oa::ResponsesModel model;
    model.then({.refusal = refusal});
    gateway.fallback(testing::kGatewayText, model.through_gateway());
    auto r = ask(f, gateway, {{"model", row.model}, {"mode", row.mode}});
    ASSERT_FALSE(r.ok) << name << ": " << r.payload;
    // The refusal is passed on word for word, with no prefix and no general message about an empty
    // answer in its place.
    EXPECT_EQ(r.payload, refusal) << name;
    // The book is new for each row, so the file can only be there if this call wrote it. The
    // output limit test below shows that a successful call does create it.
    EXPECT_FALSE(fs::exists(f.book / ".vozododer/ai/provenance.jsonl")) << name;
  }
}

TEST(ServiceReplies, TheAnswerIsTheFinalMessageAlone) {
  // what the reply holds besides the answer: none of it reaches the author or the provenance
  struct Row {
    const char* name;
    const char* model;
    // What the model sends in this one reply. A commentary and a text become separate messages,
    // and only the text may be returned.
    oa::Turn turn;
  } rows[] = {
      {"reasoning item before the answer", "gpt-5.5", {.text = "Cut the second paragraph."}},
      {"reasoning and a commentary preamble",
       "gpt-5.5",
       {.commentary = "Let me look at the pacing first.", .text = "Cut the second paragraph."}},
      {"an older model without phases", "gpt-4.1", {.text = "Cut the second paragraph."}},
  };
  for (const auto& row : rows) {
    AiFixture f;
    StandIn gateway;
    oa::ResponsesModel model;
    model.then(row.turn);
    gateway.fallback(testing::kGatewayText, model.through_gateway());
    auto r = ask(f, gateway, {{"model", row.model}});
    ASSERT_TRUE(r.ok) << row.name << ": " << r.payload;
    // Compared whole, so a preamble joined to the front of the answer fails as surely as one
    // returned in its place.
    EXPECT_EQ(r.value()["content"], "Cut the second paragraph.") << row.name;
  }
}

// Both replies carry commentary, the first beside a tool call and the second beside the answer.
// Taking the first for an answer would end the turn early, which the count of two requests rules
// out.
TEST(ServiceReplies, AChatTurnAnswersWithoutItsCommentary) {
  AiFixture f;
  StandIn gateway;
  oa::ResponsesModel model;
  model.then({.commentary = "I will read the opening chapter first.", .calls = {{"call_1", "get_book", "{}"}}})
      .then({.commentary = "Now I can answer.", .text = "The opening hooks the reader."});
  gateway.fallback(testing::kGatewayText, model.through_gateway());
  auto r = ask(f, gateway, {{"mode", "chat"}});
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.value()["content"], "The opening hooks the reader.");
  ASSERT_EQ(gateway.received(testing::kGatewayText).size(), 2u);
  // The follow-up names the first reply by its id, which is how the Responses API continues from
  // an earlier response. Index 1 is valid because the count was asserted just above.
  EXPECT_EQ(sent_body(gateway, 1)["previous_response_id"], "resp_1");
}

TEST(ServiceReplies, AnAnswerCutOffAtTheOutputLimitSaysSo) {
  // gpt-5.5 at the default effort spends 640 tokens reasoning before it writes
  const std::string answer = "The harbor scene carries the chapter, but the ending rushes past the storm.";
  struct Row {
    const char* name;
    // Only the last row names a model. The others use the fixture's default, and their limits fit
    // only a model that spends those 640 tokens.
    json::Value extra;
    bool ok;
    // The content when ok is true, the error text when it is false. A partial answer counts as
    // success and gets the notice after a blank line; with no text at all, the notice alone is the
    // error.
    std::string result;
  } rows[] = {
      {"room for the whole answer", {{"maxOutputTokens", 1000}}, true, answer},
      {"cut off in the answer",
       {{"maxOutputTokens", 650}},
       true,
       answer.substr(0, 40) + "\n\nThe answer was cut off at the output limit."},
      {"nothing left after the reasoning",
       {{"maxOutputTokens", 300}},
       false,
       "The answer was cut off at the output limit."},
      {"an older model spends nothing on reasoning", {{"maxOutputTokens", 300}, {"model", "gpt-4.1"}}, true, answer},
  };
  for (const auto& row : rows) {
    AiFixture f;
    StandIn gateway;
    oa::ResponsesModel model;
    model.then({.text = answer});
    gateway.fallback(testing::kGatewayText, model.through_gateway());
    auto r = ask(f, gateway, row.extra);
    ASSERT_EQ(r.ok, row.ok) << row.name << ": " << r.payload;
    EXPECT_EQ(row.ok ? r.value()["content"].get<std::string>() : r.payload, row.result) << row.name;
    // A cut-off answer is still recorded in the provenance; a call that produced no text leaves no
    // file.
    EXPECT_EQ(fs::exists(f.book / ".vozododer/ai/provenance.jsonl"), row.ok) << row.name;
  }
}

// Needs no gateway keys, because these requests go straight to the server at base_url.
json::Value ollama_request(const std::string& base_url) {
  return {{"provider", "ollama"}, {"model", "llama3.2"}, {"ollamaBaseUrl", base_url}};
}

// Each spelling of the address must lead to the same endpoint. With "/api//" the extra slashes go
// and /api is not added twice, so the call still ends at /api/chat.
TEST(ServiceReplies, OllamaAtTheAddressItDocuments) {
  // the server's own address, as Ollama documents it, and the same under /api
  struct Row {
    const char* name;
    std::string suffix;
  } rows[] = {{"server root", ""},
              {"server root with a slash", "/"},
              {"api address", "/api"},
              {"api address with slashes", "/api//"}};
  for (const auto& row : rows) {
    AiFixture f;
    StandIn server;
    server.fallback(testing::kOllamaChat, ol::chat("A quiet, tense opening."));
    server.fallback(testing::kOllamaTags, [](const testing::Received&) { return ol::tags(); });
    auto r = call("generate_ai_response", f.generate_args(ollama_request(server.url() + row.suffix)));
    ASSERT_TRUE(r.ok) << row.name << ": " << r.payload;
    EXPECT_EQ(r.value()["content"], "A quiet, tense opening.") << row.name;
    // The usage ledger records the address that was called, so this checks the joined URL itself
    // and not only that some reply arrived.
    EXPECT_EQ(f.lines(".vozododer/ai/usage.jsonl").at(0)["metadata"]["url"], server.url() + "/api/chat") << row.name;

    json::Value test = {{"projectPath", f.book.string()},
                        {"provider", "ollama"},
                        {"model", "llama3.2"},
                        {"ollamaBaseUrl", server.url() + row.suffix}};
    auto t = call("test_ai_provider", json::to_compact(json::Value{{"request", test}}));
    ASSERT_TRUE(t.ok) << row.name << ": " << t.payload;
    EXPECT_EQ(t.value()["message"], "Ollama is reachable.") << row.name;
    // Counted after both commands, so it shows that the provider test asks for the model list once
    // and that generating an answer does not ask for it.
    EXPECT_EQ(server.received(testing::kOllamaTags).size(), 1u) << row.name;
  }
}

TEST(ServiceReplies, OllamaAnswersRead) {
  // the chat endpoint streams NDJSON unless the request says "stream": false; a model that
  // thinks writes its reasoning into the content as a leading block
  struct Row {
    const char* name;
    ol::ChatAnswer answer;
    bool ok;
    // Once the reasoning block is removed, a reply of reasoning alone has nothing left. That is an
    // error, not a success with blank content.
    std::string result;
  } rows[] = {
      {"plain answer", {"The pier scene works."}, true, "The pier scene works."},
      {"reasoning block before the answer",
       {"The pier scene works.", "llama3.2", "The user wants a verdict."},
       true,
       "The pier scene works."},
      {"only reasoning", {"", "llama3.2", "Still weighing it."}, false, "The AI provider returned an empty response."},
  };
  for (const auto& row : rows) {
    AiFixture f;
    StandIn server;
    server.enqueue(testing::kOllamaChat, ol::chat(row.answer));
    auto r = call("generate_ai_response", f.generate_args(ollama_request(server.url() + "/api")));
    ASSERT_EQ(r.ok, row.ok) << row.name << ": " << r.payload;
    EXPECT_EQ(row.ok ? r.value()["content"].get<std::string>() : r.payload, row.result) << row.name;
    // Checked on the failing row too. The key has to be present and false, since leaving it out
    // would make the server stream.
    EXPECT_EQ(server.received(testing::kOllamaChat).at(0).json()["stream"], false) << row.name;
  }
}

// The server's own error text follows the status after a colon, unchanged. A body without one,
// such as a proxy's HTML page or an empty reply, gives the status alone, and a 404 from the chat
// endpoint becomes advice to pull the model.
TEST(ServiceReplies, OllamaErrorsSayWhatTheServerAnswered) {
  struct Row {
    const char* name;
    Reply reply;
    std::string error;
  } rows[] = {
      {"queue full", ol::error(429, "server busy, please try again.  maximum pending requests exceeded"),
       "Ollama returned HTTP 429: server busy, please try again.  maximum pending requests exceeded"},
      {"internal error", ol::error(500, "llama runner process has terminated: signal: killed"),
       "Ollama returned HTTP 500: llama runner process has terminated: signal: killed"},
      {"proxy without the server", Reply::text("<html><body>502 Bad Gateway</body></html>", 502, "text/html"),
       "Ollama returned HTTP 502."},
      {"overloaded", Reply::text("", 503), "Ollama returned HTTP 503."},
      {"proxy asking for a login", ol::error(401, "unauthorized"), "Ollama returned HTTP 401: unauthorized"},
      {"missing model", ol::error(404, "model \"llama3.2\" not found, try pulling it first"),
       "The selected Ollama model was not found. Pull the model first."},
  };
  for (auto& row : rows) {
    AiFixture f;
    StandIn server;
    server.enqueue(testing::kOllamaChat, row.reply);
    auto r = call("generate_ai_response", f.generate_args(ollama_request(server.url() + "/api")));
    ASSERT_FALSE(r.ok) << row.name;
    EXPECT_EQ(r.payload, row.error) << row.name;
  }
  // the provider test reports the same (its model list knows no missing model)
  for (auto& row : rows) {
    if (row.reply.status == 404) continue;
    AiFixture f;
    StandIn server;
    server.enqueue(testing::kOllamaTags, row.reply);
    // No projectPath here: the provider test also works without a project.
    json::Value test = {{"provider", "ollama"}, {"model", "llama3.2"}, {"ollamaBaseUrl", server.url()}};
    auto t = call("test_ai_provider", json::to_compact(json::Value{{"request", test}}));
    ASSERT_FALSE(t.ok) << row.name;
    EXPECT_EQ(t.payload, row.error) << row.name;
  }
  // a refused connection is the one failure that means the server is not running
  AiFixture f;
  auto refused = call("generate_ai_response", f.generate_args(ollama_request(testing::closed_port_url())));
  EXPECT_EQ(refused.payload, "Could not connect to Ollama. Make sure Ollama is running.");
}

// Both replies have status 429, so the status cannot tell them apart; only the error's text, type
// and code differ. The advice differs as well, because waiting does not help an account without
// credits.
TEST(ServiceReplies, AnExhaustedQuotaIsNotARateLimit) {
  struct Row {
    const char* name;
    Reply reply;
    std::string message;
  } rows[] = {
      {"rate limit",
       oa::coded_error(
           429, "Rate limit reached for gpt-5.5 in organization org-1 on requests per min. Please try again in 2s.",
           "requests", "rate_limit_exceeded"),
       "The provider reported a rate limit. Try again later or choose a different model."},
      {"out of credits",
       oa::coded_error(429, "You exceeded your current quota, please check your plan and billing details.",
                       "insufficient_quota", "insufficient_quota"),
       "The OpenAI account has run out of credits. Check its plan and billing details, then try again."},
  };
  for (auto& row : rows) {
    AiFixture f;
    StandIn api;
    // Must be set before any command runs, and again for each row, because each StandIn has its
    // own address.
    ai::set_openai_api_base_for_tests(api.url());
    ASSERT_TRUE(call("save_openai_api_key", R"({"request":{"apiKey":"sk-quota-test"}})").ok);
    // The same error waits at both endpoints, so the provider test and the model listing must
    // explain it in the same words.
    api.enqueue(testing::kOpenAIResponses, row.reply);
    api.enqueue(testing::kOpenAIModels, row.reply);
    auto t = call("test_ai_provider", R"({"request":{"provider":"openai","model":"gpt-5.5"}})");
    // For OpenAI the command itself succeeds and the failure is in its value, as ok false with a
    // message. The Ollama provider test above fails as a command instead, and so does the model
    // listing below.
    ASSERT_TRUE(t.ok) << row.name << ": " << t.payload;
    EXPECT_EQ(t.value()["ok"], false) << row.name;
    EXPECT_EQ(t.value()["message"], row.message) << row.name;
    EXPECT_EQ(call("list_openai_models", "{}").payload, row.message) << row.name;
  }
}

}  // namespace voz::aitest
