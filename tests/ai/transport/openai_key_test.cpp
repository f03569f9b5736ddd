// The OpenAI key store, the provider test and the model list, through the command table
// against a loopback stand-in of the OpenAI API and an Ollama server.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/ai/transport/fixture.hpp"
#include "tests/support/test_paths.hpp"

namespace voz::aitest {

using testing::Reply;
using testing::StandIn;
namespace oa = testing::openai;

// Each fixture has its own home, so the path has to be asked of the fixture in use.
fs::path key_file(const AiFixture& f) { return f.home.config_dir() / "openai-api-key.txt"; }

// The mask drops the file type bits from st_mode and keeps the permission bits with setuid, setgid
// and sticky, so a stray special bit would also fail a comparison with 0600.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Goes from no key to a saved one, then tries to replace it with blanks. Status, the key itself
// and the preferences are asked separately and must agree.
TEST(OpenAIKey, SaveReadAndStatus) {
  AiFixture f;
  EXPECT_EQ(call("get_openai_api_key_status", "{}").payload, R"({"hasOpenAiApiKey":false})");
  EXPECT_EQ(call("get_openai_api_key_for_testing", "{}").payload, "OpenAI API key is not configured.");

  auto saved = call("save_openai_api_key", R"({"request":{"apiKey":"  sk-test-1\n "}})");
  ASSERT_TRUE(saved.ok) << saved.payload;
  EXPECT_EQ(saved.payload, R"({"hasOpenAiApiKey":true})");
  // The key is stored without the spaces and line breaks round it and with one newline at the end;
  // reading it back removes that newline again.
  EXPECT_EQ(f.text(key_file(f)), "sk-test-1\n");
  EXPECT_EQ(mode_of(key_file(f)), 0600u);
  EXPECT_EQ(mode_of(f.home.config_dir()), 0700u);
  EXPECT_EQ(call("get_openai_api_key_for_testing", "{}").payload, R"({"apiKey":"sk-test-1"})");
  EXPECT_EQ(call("get_openai_api_key_status", "{}").payload, R"({"hasOpenAiApiKey":true})");
  // the preferences answer the same flag
  EXPECT_EQ(call("get_editor_preferences", "{}").value()["hasOpenAiApiKey"], true);

  // a blank key is refused and the stored one stays
  for (const char* blank : {"", "  \n\t"}) {
    // q() writes the text as a JSON string, which the line break and tab in the second row need to
    // be valid JSON.
    auto r = call("save_openai_api_key", std::string(R"({"request":{"apiKey":)") + AiFixture::q(blank) + "}}");
    EXPECT_EQ(r.payload, "Enter an OpenAI API key before saving.");
  }
  EXPECT_EQ(f.text(key_file(f)), "sk-test-1\n");
  // A request without the field is an argument error that names the command, not the message shown
  // for a blank key.
  EXPECT_EQ(call("save_openai_api_key", R"({"request":{}})").payload,
            "invalid args `request` for command `save_openai_api_key`: missing field `apiKey`");
}

// The file may have been written by something other than the save command. Blank space after the
// key is ignored, and a file of blanks only or of bytes that are not valid UTF-8 counts as no key.
TEST(OpenAIKey, FileContents) {
  struct Row {
    const char* content;
    const char* answer;
  } rows[] = {
      {"sk-abc\n\n\n  \n", R"({"apiKey":"sk-abc"})"},
      {"  \n\t ", "OpenAI API key is not configured."},
      {"\xff\xfe", "OpenAI API key is not configured."},
  };
  for (const auto& row : rows) {
    AiFixture f;
    // The key file is written directly here, without the save command, so its folder has to be
    // made first.
    fs::create_directories(f.home.config_dir());
    // The stream is a temporary that closes at the end of the statement, so the content is on disk
    // before the commands read it.
    std::ofstream(key_file(f)) << row.content;
    EXPECT_EQ(call("get_openai_api_key_for_testing", "{}").payload, row.answer);
    // A row whose answer starts with a brace expects a key. The status must agree with it, so an
    // unreadable file is never reported as a configured key.
    EXPECT_EQ(call("get_openai_api_key_status", "{}").value()["hasOpenAiApiKey"], row.answer[0] == '{');
  }
}

// Saving narrows what is already there: the file goes from 0644 to 0600 and its folder from 0755
// to 0700. Setting the mode only on creation would leave both open to other users.
TEST(OpenAIKey, OwnerOnlyEvenOverAWiderFile) {
  AiFixture f;
  fs::create_directories(f.home.config_dir());
  std::ofstream(key_file(f)) << "old";
  fs::permissions(key_file(f), fs::perms(0644));
  fs::permissions(f.home.config_dir(), fs::perms(0755));
  ASSERT_TRUE(call("save_openai_api_key", R"({"request":{"apiKey":"sk-new"}})").ok);
  EXPECT_EQ(mode_of(key_file(f)), 0600u);
  EXPECT_EQ(mode_of(f.home.config_dir()), 0700u);
  EXPECT_EQ(f.text(key_file(f)), "sk-new\n");
  // no temporary file is left beside it
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(f.home.config_dir())) ++entries;
  // The one entry is the key file itself.
  EXPECT_EQ(entries, 1u);
}

// Wraps the fields in the request object that the command expects as its argument.
std::string test_args(const json::Value& request) { return json::to_compact(json::Value{{"request", request}}); }

// A fatal assertion needs a function returning void, and it leaves only this helper: a failed save
// is reported, but the calling test goes on.
void save_key(const std::string& key) {
  ASSERT_TRUE(call("save_openai_api_key", R"({"request":{"apiKey":)" + AiFixture::q(key) + "}}").ok);
}

// Follows a successful connection test from the request to the result shown, the ledger line and
// the estimated price.
TEST(ProviderTest, OpenAIWithUsageAndPrices) {
  AiFixture f;
  StandIn api;
  ai::set_openai_api_base_for_tests(api.url());
  save_key("sk-live-key-123456");
  // The price is saved for GPT-5.5 while the call uses gpt-5.5, so prices must be matched without
  // regard to case.
  ASSERT_TRUE(call("save_editor_preferences",
                   R"({"preferences":{"aiModelPricing":[{"provider":"openai","model":"GPT-5.5","inputPerMillion":2.0,)"
                   R"("outputPerMillion":8.0,"cachedInputPerMillion":0.5}]}})")
                  .ok);
  api.enqueue(testing::kOpenAIResponses, oa::response(1000, 2000, 400, 500));
  auto r =
      call("test_ai_provider", test_args({{"projectPath", f.book.string()}, {"provider", "Ollama"}, {"model", ""}}));
  // The provider name Ollama with a capital is not taken as ollama: the call goes to OpenAI, and
  // the empty model becomes gpt-5.5.
  ASSERT_TRUE(r.ok) << r.payload;
  auto v = r.value();
  EXPECT_EQ(key_order(r.payload), (std::vector<std::string>{"provider", "model", "ok", "message", "debug"}));
  EXPECT_EQ(v["provider"], "openai");
  EXPECT_EQ(v["model"], "gpt-5.5");
  EXPECT_EQ(v["ok"], true);
  EXPECT_EQ(v["message"], "OpenAI API key is configured.");
  ASSERT_EQ(v["debug"].size(), 1u);
  const auto& d = v["debug"][0];
  // The debug entry shows the headers with the key replaced. It is searched for in the raw payload
  // so that the order of its fields is checked too.
  EXPECT_NE(
      r.payload.find(
          R"({"label":"Test OpenAI Responses API","method":"POST","url":")" + api.url() +
          R"(/v1/responses","requestHeaders":["Content-Type: application/json","Authorization: Bearer [redacted]"],)"),
      std::string::npos)
      << r.payload;
  // The debug copy is the body indented over several lines; the body really sent, compared further
  // down, is compact.
  EXPECT_EQ(d["requestBody"],
            "{\n  \"input\": \"Connection test.\",\n  \"instructions\": \"Reply with OK.\",\n"
            "  \"max_output_tokens\": 16,\n  \"model\": \"gpt-5.5\"\n}");
  EXPECT_EQ(d["responseStatus"], 200);
  EXPECT_TRUE(d["error"].is_null());

  auto got = api.received(testing::kOpenAIResponses);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header("Authorization"), "Bearer sk-live-key-123456");
  EXPECT_EQ(got[0].body,
            R"({"input":"Connection test.","instructions":"Reply with OK.","max_output_tokens":16,"model":"gpt-5.5"})");

  auto usage = f.lines(".vozododer/ai/usage.jsonl");
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_EQ(usage[0]["feature"], "provider-test");
  EXPECT_EQ(usage[0]["stage"], "connection-test");
  EXPECT_EQ(usage[0]["inputTokens"], 1000);
  EXPECT_EQ(usage[0]["cachedTokens"], 400);
  EXPECT_EQ(usage[0]["reasoningTokens"], 500);
  // The total is input plus output, 1000 + 2000. Cached and reasoning tokens are already part of
  // those and are not added again.
  EXPECT_EQ(usage[0]["totalTokens"], 3000);
  // Cached tokens are taken out of the input and priced at their own rate: 600 at 2.0, 400 at 0.5
  // and 2000 at 8.0 per million give 0.0012 + 0.0002 + 0.016 = 0.0174.
  EXPECT_EQ(usage[0]["estimatedCostUsd"], 0.0174);
  EXPECT_EQ(usage[0]["pricingSource"], "editor-preferences");
  EXPECT_EQ(usage[0]["metadata"], json::Value({{"responseStatus", 200}, {"url", api.url() + "/v1/responses"}}));
  // The key may be found in its own file and nowhere else, which covers the ledger and the logs
  // written by this call.
  EXPECT_TRUE(f.files_holding("sk-live-key-123456") == std::vector<std::string>{key_file(f).string()});
}

// A rejection by the provider is a result and not a failed command: the call succeeds and says ok
// false with a message for the user.
TEST(ProviderTest, OpenAIRejections) {
  const std::string long_message(300, 'm');
  struct Row {
    Reply reply;
    // The text depends on the status and, for a 400, on the message or the parameter named. Long
    // messages are cut after 240 characters and given three dots, and a message that quotes part
    // of a key is replaced by a general one. A 502 has its own text, while an empty 500 gets the
    // plain one.
    std::string message;
  } rows[] = {
      {oa::error(400, "anything", "max_output_tokens"),
       "The OpenAI test request used an invalid token limit. Try again with the updated test request."},
      {oa::error(400, long_message), "OpenAI rejected the request: " + long_message.substr(0, 240) + "..."},
      {oa::error(400, "Incorrect key sk-abc...xyz"),
       "The selected OpenAI model was rejected by the Responses API. Refresh models and choose one available to this "
       "key."},
      {oa::error(401, "no"), "OpenAI API key was rejected. Update the saved key and try again."},
      {oa::error(404, "no"),
       "The selected OpenAI model is not available to this key. Refresh models and choose one from the list."},
      {oa::error(429, "slow"), "The provider reported a rate limit. Try again later or choose a different model."},
      {Reply::text("bad gateway", 502),
       "OpenAI returned 502 Bad Gateway. The provider likely failed upstream or timed out while processing the "
       "request; "
       "retrying may succeed."},
      {Reply::text("", 500), "The AI provider could not complete the request."},
  };
  for (auto& row : rows) {
    AiFixture f;
    StandIn api;
    ai::set_openai_api_base_for_tests(api.url());
    save_key("sk-k");
    api.enqueue(testing::kOpenAIResponses, row.reply);
    auto r =
        call("test_ai_provider", test_args({{"projectPath", f.book.string()}, {"provider", "openai"}, {"model", "m"}}));
    ASSERT_TRUE(r.ok) << r.payload;
    EXPECT_EQ(r.value()["ok"], false);
    EXPECT_EQ(r.value()["message"], row.message);
    // The rejected test still leaves a ledger line, with status error.
    EXPECT_EQ(f.lines(".vozododer/ai/usage.jsonl").at(0)["status"], "error");
  }
}

// A missing key fails the command itself, whereas an unreachable server is reported as a result
// with ok false.
TEST(ProviderTest, OpenAIUnreachableOrWithoutKey) {
  AiFixture f;
  ai::set_openai_api_base_for_tests(testing::closed_port_url());
  // This call has to come before save_key, while the fixture has no key.
  auto no_key = call("test_ai_provider", test_args({{"provider", "openai"}, {"model", "m"}}));
  EXPECT_EQ(no_key.payload, "OpenAI API key is not configured.");
  save_key("sk-k");
  auto r =
      call("test_ai_provider", test_args({{"provider", "openai"}, {"model", "m"}, {"projectPath", f.book.string()}}));
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.value()["ok"], false);
  EXPECT_EQ(r.value()["message"], "The AI provider could not complete the request.");
  // No reply means a null status and a text in error; the body is shown as "(empty)" and not as an
  // empty string.
  EXPECT_TRUE(r.value()["debug"][0]["responseStatus"].is_null());
  EXPECT_EQ(r.value()["debug"][0]["responseBody"], "(empty)");
  EXPECT_TRUE(r.value()["debug"][0]["error"].is_string());
  auto usage = f.lines(".vozododer/ai/usage.jsonl");
  ASSERT_EQ(usage.size(), 1u);
  // The ledger gives the reason under transportError, as the Ollama path does.
  EXPECT_TRUE(usage[0]["metadata"].contains("transportError"));
}

// Ollama is tested with a GET for its list of models, so no chat is run. Unlike the OpenAI test,
// the result has an empty debug list.
TEST(ProviderTest, Ollama) {
  AiFixture f;
  StandIn server;
  server.enqueue(testing::kOllamaTags, testing::ollama::tags());
  auto r = call("test_ai_provider", test_args({{"provider", " ollama "},
                                               {"model", ""},
                                               {"ollamaBaseUrl", server.url() + "/api/"},
                                               {"projectPath", f.book.string()}}));
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.payload,
            R"({"provider":"ollama","model":"llama3.2","ok":true,"message":"Ollama is reachable.","debug":[]})");
  auto got = server.received(testing::kOllamaTags);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "GET");
  auto usage = f.lines(".vozododer/ai/usage.jsonl");
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_EQ(usage[0]["stage"], "tags");
  EXPECT_EQ(
      usage[0]["metadata"],
      json::Value({{"baseUrl", server.url() + "/api"}, {"responseStatus", 200}, {"url", server.url() + "/api/tags"}}));

  // a 404 says what the server answered, not that a model is missing; no project: no ledger
  AiFixture g;
  StandIn other;
  other.enqueue(testing::kOllamaTags, Reply::text("", 404));
  // Failures of the Ollama test end the command with a plain message, where OpenAI rejections come
  // back as a result with ok false.
  auto missing = call("test_ai_provider",
                      test_args({{"provider", "ollama"}, {"model", "x"}, {"ollamaBaseUrl", other.url() + "/api"}}));
  EXPECT_EQ(missing.payload, "Ollama returned HTTP 404.");
  auto closed =
      call("test_ai_provider",
           test_args({{"provider", "ollama"}, {"model", "x"}, {"ollamaBaseUrl", testing::closed_port_url()}}));
  EXPECT_EQ(closed.payload, "Could not connect to Ollama. Make sure Ollama is running.");
  EXPECT_FALSE(fs::exists(g.book / ".vozododer"));
}

// Sorts the ids of the service into text models, image models and the full list.
TEST(ModelList, RanksAndFilters) {
  AiFixture f;
  StandIn api;
  ai::set_openai_api_base_for_tests(api.url());
  save_key("sk-list-key");
  // The 16 entries include one repeated id and the number 42. Both are dropped without an error,
  // which leaves the 14 counted below.
  api.enqueue(testing::kOpenAIModels,
              oa::models({"gpt-4o-mini", "gpt-5.5", "gpt-4o-mini", "o3", "gpt-4o-realtime-preview", "gpt-4o-mini-tts",
                          "gpt-3.5-turbo", "text-embedding-3-small", "codex-mini-latest", "chatgpt-4o-latest",
                          "GPT-4.1", "dall-e-2", "gpt-image-1", "my-image-model", 42, "gpt-4.1-mini"}));
  auto r = call("list_openai_models", "{}");
  ASSERT_TRUE(r.ok) << r.payload;
  auto v = r.value();
  EXPECT_EQ(key_order(r.payload), (std::vector<std::string>{"textModels", "imageModels", "allModels", "debug"}));
  // The order is a ranking, neither that of the reply nor the alphabet. Realtime, speech,
  // embedding, codex, chatgpt and gpt-3.5 ids are left out of this list but stay in allModels.
  EXPECT_EQ(v["textModels"], json::Value::array({"gpt-5.5", "gpt-4.1-mini", "gpt-4o-mini", "GPT-4.1", "o3"}));
  // An id with image in its name is enough to be listed here, so the unknown my-image-model is
  // kept, after the familiar ones.
  EXPECT_EQ(v["imageModels"], json::Value::array({"gpt-image-1", "dall-e-2", "my-image-model"}));
  EXPECT_EQ(v["allModels"].size(), 14u);
  // Capitals come before small letters in a sort by bytes, which puts GPT-4.1 first.
  EXPECT_EQ(v["allModels"][0], "GPT-4.1");
  const auto& d = v["debug"][0];
  EXPECT_EQ(d["label"], "List OpenAI models");
  EXPECT_EQ(d["method"], "GET");
  EXPECT_EQ(d["requestHeaders"], json::Value::array({"Authorization: Bearer [redacted]"}));
  EXPECT_EQ(d["requestBody"], "(empty)");
  auto got = api.received(testing::kOpenAIModels);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header("Authorization"), "Bearer sk-list-key");
}

// With a 400 the message decides: one that speaks of a model gets its own advice, other text the
// general line. A 401 blames the key, but a 403 does not.
TEST(ModelList, Failures) {
  struct Row {
    Reply reply;
    const char* error;
  } rows[] = {
      {oa::error(400, "Invalid Model"),
       "OpenAI could not list models for this key. Update the key or choose a model manually after the provider is "
       "available."},
      {oa::error(400, "other"), "Could not load OpenAI models right now."},
      {oa::error(401, "x"), "OpenAI API key was rejected. Update the saved key and try again."},
      {oa::error(403, "x"), "Could not load OpenAI models right now."},
      {oa::error(429, "x"), "The provider reported a rate limit. Try again later or choose a different model."},
  };
  for (auto& row : rows) {
    AiFixture f;
    StandIn api;
    ai::set_openai_api_base_for_tests(api.url());
    save_key("sk-k");
    api.enqueue(testing::kOpenAIModels, row.reply);
    EXPECT_EQ(call("list_openai_models", "{}").payload, row.error);
  }
  AiFixture f;
  // The rest uses one fixture in steps: no key first, then a key with an unreachable server, then
  // a reply that has no list in it.
  EXPECT_EQ(call("list_openai_models", "{}").payload, "OpenAI API key is not configured.");
  save_key("sk-k");
  ai::set_openai_api_base_for_tests(testing::closed_port_url());
  EXPECT_EQ(call("list_openai_models", "{}").payload, "The AI provider could not complete the request.");
  StandIn api;
  ai::set_openai_api_base_for_tests(api.url());
  api.enqueue(testing::kOpenAIModels, Reply::json({{"object", "list"}}));
  // A reply without the data field gives an empty list and not an error.
  EXPECT_EQ(call("list_openai_models", "{}").value()["allModels"], json::Value::array());
}

TEST(ModelList, TheRunnerReachesAStandIn) {
  AiFixture f;
  StandIn api;
  save_key("sk-runner-key");
  api.enqueue(testing::kOpenAIModels, oa::models({"gpt-5.5"}));
  // Error output is joined to the normal output, so the failure messages below show what the
  // runner complained about.
  const std::string cmd = std::string(VOZ_INVOKE) + " --openai-base-url " + api.url() + " list_openai_models 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // The output has been read to its end before the process is closed; 0 means that it ended
  // normally with exit code 0.
  EXPECT_EQ(::pclose(p), 0) << out;
  EXPECT_NE(out.find(R"("textModels":["gpt-5.5"])"), std::string::npos) << out;
  EXPECT_EQ(api.received(testing::kOpenAIModels).size(), 1u);
}

}  // namespace voz::aitest
