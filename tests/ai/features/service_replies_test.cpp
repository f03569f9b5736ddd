// The AI features against stand-ins that answer as the services' documentation says: a
// Responses model that refuses a temperature, spends output tokens on reasoning and forgets
// old responses, and an Images service that takes only the fields each model documents.
#include <gtest/gtest.h>

#include "tests/ai/features/discovery_book.hpp"
#include "tests/ai/features/fixture.hpp"
#include "tests/ai/features/generation_book.hpp"
#include "tests/ai/features/image_book.hpp"

namespace voz {
namespace {

namespace oa = testing::openai;
using testing::call;
using testing::StandIn;

json::Value merged(json::Value request, const json::Value& extra) {
  for (const auto& [k, v] : extra.items()) request[k] = v;
  return request;
}

TEST(FeatureServiceReplies, ItemDescriptionsFromReasoningModels) {
  // the description asks for a low temperature and about 100 words: a reasoning model gets
  // no temperature, and a budget that leaves room for its reasoning
  struct Row {
    const char* name;
    json::Value extra;
    // Whether the forwarded body must contain a temperature key. Only the gpt-4.1 row expects one;
    // the others must leave the key out altogether, not send it as null.
    bool sends_temperature;
  } rows[] = {
      {"default model and effort", json::Value::object(), false},
      {"an o-series model at high effort", {{"model", "o3"}, {"reasoningEffort", "high"}}, false},
      {"the largest effort", {{"reasoningEffort", "xhigh"}}, false},
      {"a model without reasoning keeps its temperature", {{"model", "gpt-4.1"}}, true},
  };
  for (const auto& row : rows) {
    discoverytest::DiscoveryBook book;
    book.chapter("manuscript/act-1/chapter-01.md", "The Ferry", "# The Ferry\n\nMara lit the brass lamp.\n");
    StandIn gateway;
    oa::ResponsesModel model;
    model.then({.text = "A brass ship's lamp that Mara lights on the ferry."});
    gateway.fallback(testing::kGatewayText, model.through_gateway());
    const json::Value request = merged({{"projectPath", book.path()},
                                        {"itemName", "Brass Lamp"},
                                        {"aiGatewayUrl", gateway.url()},
                                        {"aiAccessToken", "tok-item"}},
                                       row.extra);
    auto r = call("generate_codex_item_description", discoverytest::args_of(request));
    ASSERT_TRUE(r.ok) << row.name << ": " << r.payload;
    EXPECT_EQ(r.value()["description"], "A brass ship's lamp that Mara lights on the ferry.") << row.name;
    // The gateway gets the service's own body wrapped under input.body. Using at(0) makes the test
    // fail with an exception when no request arrived, instead of reading past the end.
    const json::Value body = gateway.received(testing::kGatewayText).at(0).json()["input"]["body"];
    EXPECT_EQ(body.contains("temperature"), row.sends_temperature) << row.name;
  }
}

TEST(FeatureServiceReplies, SnapshotMessagesLeaveRoomForReasoning) {
  struct Row {
    const char* name;
    // Null is sent as an explicit "reasoningEffort": null, and the command must treat it as no
    // effort given.
    json::Value effort;
  } rows[] = {{"no effort given", nullptr}, {"low", "low"}, {"medium", "medium"}, {"high", "high"}};
  for (const auto& row : rows) {
    aitest::GenerationBook book;
    book.write("manuscript/chapter-1.md", "---\ntitle: One\n---\nThe first line.\n");
    StandIn gateway;
    oa::ResponsesModel model;
    model.then({.text = "Start the harbor chapter"});
    gateway.fallback(testing::kGatewayText, model.through_gateway());
    const json::Value request = {
        {"projectPath", book.path()},    {"provider", "openai"},          {"model", "gpt-5.5"},
        {"reasoningEffort", row.effort}, {"aiGatewayUrl", gateway.url()}, {"aiAccessToken", "tok-snap"}};
    auto r = call("generate_book_snapshot_message", aitest::request_args(request));
    ASSERT_TRUE(r.ok) << row.name << ": " << r.payload;
    EXPECT_EQ(r.value()["message"], "Start the harbor chapter") << row.name;
  }
}

TEST(FeatureServiceReplies, AnExpiredConversationStartsTheTurnAgain) {
  struct Row {
    const char* name;
    bool expired;
    // Whether a second answer is queued. Without one, the model has nothing left for the new start
    // and replies with a server error.
    bool retry_answers;
  } rows[] = {
      {"the service still holds the earlier response", false, true},
      {"the earlier response expired", true, true},
      {"the earlier response expired and the new start fails", true, false},
  };
  for (const auto& row : rows) {
    advtest::AdvisorBook book;
    StandIn gateway;
    oa::ResponsesModel model;
    model.then({.text = "The harbor chapter opens well."});
    if (row.retry_answers) model.then({.text = "Keep the storm for chapter two."});
    gateway.fallback(testing::kGatewayText, model.through_gateway());

    auto first = call("generate_ai_chat_response", advtest::args_of(advtest::chat_request(book, gateway)));
    ASSERT_TRUE(first.ok) << row.name << ": " << first.payload;
    const std::string earlier = first.value()["responseId"];
    // Called after the model was installed in the gateway, so the handler must share the model's
    // state for this to have an effect.
    if (row.expired) model.forget(earlier);

    json::Value request = advtest::chat_request(book, gateway);
    // The request carries the earlier id as well as every message. That lets the command start
    // again from the messages when the id turns out to be dead.
    request["previousResponseId"] = earlier;
    request["messages"].push_back({{"role", "assistant"}, {"content", "The harbor chapter opens well."}});
    request["messages"].push_back({{"role", "user"}, {"content", "And the storm?"}});
    auto r = call("generate_ai_chat_response", advtest::args_of(request));
    ASSERT_TRUE(r.ok) << row.name << ": " << r.payload;
    const json::Value v = r.value();
    const auto got = gateway.received(testing::kGatewayText);
    // One request belongs to the first turn and one to the second; an expired id adds a third for
    // the new start.
    ASSERT_EQ(got.size(), row.expired ? 3u : 2u) << row.name;
    // The second turn tries the earlier id first in every row, since the command cannot know
    // beforehand that it has expired.
    EXPECT_EQ(got[1].json()["input"]["body"]["previous_response_id"], earlier) << row.name;
    // Only the second call's requests appear in its debug list, so the first turn is taken off:
    // with three requests received, two entries are expected.
    EXPECT_EQ(v["debug"].size(), got.size() - 1) << row.name;
    if (!row.retry_answers) {
      // A failed turn is still a successful command call: r.ok was true above, and the failure is
      // told by the ok and message fields inside the reply.
      EXPECT_EQ(v["ok"], false) << row.name;
      EXPECT_EQ(v["message"], "The server had an error while processing your request.") << row.name;
      continue;
    }
    EXPECT_EQ(v["ok"], true) << row.name;
    EXPECT_EQ(v["content"], "Keep the storm for chapter two.") << row.name;
    // The expired attempt uses up no response number, so the answer is resp_2 even when it came
    // from the third request.
    EXPECT_EQ(v["responseId"], "resp_2") << row.name;
    // a new start carries the whole conversation instead of the lost thread
    const json::Value last = got.back().json()["input"]["body"];
    EXPECT_EQ(last.contains("previous_response_id"), !row.expired) << row.name;
    // This holds for the unexpired row too: the whole transcript is sent there beside
    // previous_response_id.
    EXPECT_EQ(last["input"],
              "User:\nHow is chapter one?\n\nAssistant:\nThe harbor chapter opens well.\n\nUser:\nAnd the storm?")
        << row.name;
    // The record must name the response that answered, not the earlier id the turn began with.
    EXPECT_EQ(book.lines(".vozododer/ai/provenance.jsonl").back()["personaResponseId"], "resp_2") << row.name;
  }
}

TEST(FeatureServiceReplies, AChatModelThatDeclinesSaysWhy) {
  // the refusal is the turn's message: no answer, nothing recorded as one
  struct Row {
    const char* model;
  } rows[] = {{"gpt-5.5"}, {"gpt-4.1"}};
  for (const auto& row : rows) {
    advtest::AdvisorBook book;
    StandIn gateway;
    oa::ResponsesModel model;
    model.then({.refusal = "I can't help with that request."});
    gateway.fallback(testing::kGatewayText, model.through_gateway());
    json::Value request = advtest::chat_request(book, gateway);
    request["model"] = row.model;
    auto r = call("generate_ai_chat_response", advtest::args_of(request));
    // A refusal is a normal reply to the caller. The command succeeds, while the fields inside
    // carry ok false, the model's own words as the message, and null content.
    ASSERT_TRUE(r.ok) << row.model << ": " << r.payload;
    const json::Value v = r.value();
    EXPECT_EQ(v["ok"], false) << row.model;
    EXPECT_EQ(v["message"], "I can't help with that request.") << row.model;
    EXPECT_TRUE(v["content"].is_null()) << row.model;
    EXPECT_TRUE(book.lines(".vozododer/ai/provenance.jsonl").empty()) << row.model;
  }
}

TEST(FeatureServiceReplies, ImageRequestsCarryOnlyWhatTheModelDocuments) {
  struct Row {
    const char* name;
    // Only the fields that matter to the row; the project path and the prompt are added when the
    // command is run.
    json::Value request;
    // The complete body expected, so an extra field fails as surely as a missing one. For DALL-E 3
    // the size is chosen by shape: 1536x1024 becomes 1792x1024, 2160x3840 becomes 1024x1792, and
    // 2048x2048 becomes 1024x1024. High quality becomes "hd", medium and low become "standard".
    // For DALL-E 2 a landscape size is dropped, not replaced.
    json::Value body;
  } rows[] = {
      {"DALL-E 3, landscape in high quality",
       {{"model", "dall-e-3"}, {"size", "1536x1024"}, {"quality", "high"}},
       {{"model", "dall-e-3"}, {"prompt", "A lighthouse at dusk"}, {"size", "1792x1024"}, {"quality", "hd"}}},
      {"DALL-E 3, portrait in medium quality",
       {{"model", "dall-e-3"}, {"size", "2160x3840"}, {"quality", "medium"}},
       {{"model", "dall-e-3"}, {"prompt", "A lighthouse at dusk"}, {"size", "1024x1792"}, {"quality", "standard"}}},
      {"DALL-E 3, square in low quality",
       {{"model", "dall-e-3"}, {"size", "2048x2048"}, {"quality", "low"}},
       {{"model", "dall-e-3"}, {"prompt", "A lighthouse at dusk"}, {"size", "1024x1024"}, {"quality", "standard"}}},
      {"DALL-E 3 with its own defaults",
       {{"model", "dall-e-3"}},
       {{"model", "dall-e-3"}, {"prompt", "A lighthouse at dusk"}}},
      {"DALL-E 2 knows no quality",
       {{"model", "dall-e-2"}, {"size", "1024x1024"}, {"quality", "high"}},
       {{"model", "dall-e-2"}, {"prompt", "A lighthouse at dusk"}, {"size", "1024x1024"}}},
      {"DALL-E 2 makes only square images",
       {{"model", "dall-e-2"}, {"size", "1536x1024"}},
       {{"model", "dall-e-2"}, {"prompt", "A lighthouse at dusk"}}},
      {"DALL-E 2 edit of a reference image",
       {{"model", "dall-e-2"},
        {"quality", "high"},
        {"referenceImageRefs", json::Value::array({"assets/images/ref.png"})}},
       {{"model", "dall-e-2"}, {"prompt", "A lighthouse at dusk"}}},
      {"a GPT image model takes every setting",
       {{"model", "gpt-image-1"}, {"size", "1536x1024"}, {"quality", "high"}},
       {{"model", "gpt-image-1"},
        {"prompt", "A lighthouse at dusk"},
        {"size", "1536x1024"},
        {"quality", "high"},
        {"output_format", "png"}}},
  };
  for (const auto& row : rows) {
    imgtest::ImageBook book;
    // Written for every row, though only the edit row refers to it; that row fails if the file is
    // not in the book.
    book.write("assets/images/ref.png", testing::tiny_png());
    book.gateway.fallback(testing::kGatewayImages,
                          oa::images_through_gateway(book.gateway.url() + "/files/lighthouse.png"));
    book.gateway.fallback("/files/lighthouse.png", [](const testing::Received&) {
      return testing::Reply::text(testing::tiny_png(), 200, "image/png");
    });
    auto r = book.run("generate_openai_image",
                      merged({{"projectPath", book.path()}, {"prompt", "A lighthouse at dusk"}}, row.request));
    ASSERT_TRUE(r.ok) << row.name << ": " << r.payload;
    EXPECT_EQ(book.gateway.received(testing::kGatewayImages).at(0).json()["input"]["body"], row.body) << row.name;
    // The bytes served at the link must reach the saved file unchanged, at the path that the reply
    // reports.
    EXPECT_EQ(book.read(r.value()["relativePath"]), testing::tiny_png()) << row.name;
  }
}

}  // namespace
}  // namespace voz
