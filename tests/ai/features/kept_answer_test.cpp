// An answer the model has given (and the author paid for) is never lost because its
// provenance record cannot be written: each generating feature returns it without a
// provenance id and says what went wrong in the book's application log.
#include <gtest/gtest.h>

#include <functional>

#include "tests/ai/features/generation_book.hpp"

namespace voz::aitest {
namespace {

namespace gw = testing::gateway;
using testing::StandIn;

// Every row gets a new book and a new gateway, so the counts of one request and one log event hold
// for each command by itself.
TEST(KeptAnswer, ProvenanceFailureKeepsTheAnswerAndIsLogged) {
  // The setup adds the fields one command needs to the shared request. The answer key names the
  // result field that holds the text, and the feature is the name written to the log, which can
  // differ from the command: the act summary and the snapshot message both log as
  // book_snapshot_message.
  struct Row {
    const char* command;
    std::function<void(GenerationBook&, json::Value&)> setup;
    const char* answer_key;
    std::string answer;
    const char* feature;
  } rows[] = {
      {"generate_ai_response",
       [](GenerationBook&, json::Value& r) {
         r["mode"] = "coach";
         r["messages"] = json::Value::array({{{"role", "user"}, {"content", "Is this opening strong?"}}});
       },
       "content", "Model answer", "ai_review"},
      {"generate_ai_chat_response",
       [](GenerationBook&, json::Value& r) {
         r["mode"] = "chat";
         r["messages"] = json::Value::array({{{"role", "user"}, {"content", "Thoughts?"}}});
       },
       "content", "Model answer", "ai_chat"},
      {"generate_act_summary_for_manuscript_unit",
       [](GenerationBook& b, json::Value& r) {
         // The chapter sits in a folder named after the act's file and has text of its own, so the
         // act has something to summarize. The expected answer shows that the command puts its own
         // heading before the model's text.
         b.write("manuscript/act-1.md", "---\ntype: act\ntitle: One\n---\n");
         b.write("manuscript/act-1/chapter-1.md", "---\ninclude_in_manuscript: true\n---\nText.\n");
         r["relativePath"] = "manuscript/act-1.md";
       },
       "content", "## Act Summary\n\nModel answer", "book_snapshot_message"},
      {"generate_captured_ai_note_title",
       [](GenerationBook& b, json::Value& r) {
         b.write("notes/n.md",
                 "---\ntype: note\nnote_type: ai-output\nsource: editorial-board\ncaptured_scope: book\n"
                 "board_member_id: e\nboard_member_name: Ed\ncaptured_at: 2026-12-01T10:00:00Z\n---\nBody.\n");
         r["notePath"] = "notes/n.md";
       },
       "title", "Model answer", "ai_note_title"},
      {"generate_book_snapshot_message", [](GenerationBook&, json::Value&) {}, "message", "Model answer",
       "book_snapshot_message"},
  };
  for (const auto& row : rows) {
    GenerationBook b;
    StandIn gateway;
    // Only one reply is queued, and the request count below must stay at one: a failed record must
    // not lead to a second paid call.
    gateway.enqueue(testing::kGatewayText, gw::text("Model answer", "gw_paid"));
    json::Value request = {{"projectPath", b.path()},
                           {"provider", "openai"},
                           {"model", "gpt-5.5"},
                           {"aiGatewayUrl", gateway.url()},
                           {"aiAccessToken", "tok-kept-1"}};
    // Runs after the common fields are set, so a row can add to them or replace them.
    row.setup(b, request);
    // the provenance log cannot be opened for appending
    fs::create_directories(b.book / ".vozododer/ai/provenance.jsonl");

    // A directory now stands where the log file belongs, so opening it for appending fails
    // whatever the user's permissions are.
    auto res = call(row.command, request_args(request));
    ASSERT_TRUE(res.ok) << row.command << ": " << res.payload;
    const json::Value v = res.value();
    EXPECT_EQ(v[row.answer_key], row.answer) << row.command;
    // The key has to be present and null; leaving it out would not meet the contract.
    ASSERT_TRUE(v.contains("provenanceId")) << row.command;
    EXPECT_TRUE(v["provenanceId"].is_null()) << row.command;
    EXPECT_EQ(gateway.received(testing::kGatewayText).size(), 1u) << row.command;

    const auto logged = b.log_events("ai.provenance_write_failed");
    ASSERT_EQ(logged.size(), 1u) << row.command;
    EXPECT_EQ(logged[0]["level"], "error") << row.command;
    EXPECT_EQ(logged[0]["target"], "ai") << row.command;
    EXPECT_EQ(logged[0]["feature"], row.feature) << row.command;
    EXPECT_EQ(logged[0]["stage"], "provenance") << row.command;
    EXPECT_EQ(logged[0]["operationId"].get<std::string>().rfind("op_", 0), 0u) << row.command;
    // Only the fixed start of the message is compared, which leaves the cause after it free to
    // vary.
    EXPECT_EQ(logged[0]["message"].get<std::string>().rfind("Could not save the AI provenance record: ", 0), 0u)
        << row.command;
    EXPECT_EQ(logged[0]["metadata"]["provider"], "openai") << row.command;
    // The token went out with the request, and no file may hold it afterwards, the error log
    // included.
    EXPECT_TRUE(b.files_holding("tok-kept-1").empty()) << row.command;
  }
}

// The table above checks what the commands share. This test covers what the chat command adds: a
// message that tells the author about the missing record.
TEST(KeptAnswer, TheChatTurnSaysTheProvenanceIsMissing) {
  GenerationBook b;
  StandIn gateway;
  // The third argument is the response id, given here so that the result can be checked for it.
  gateway.enqueue(testing::kGatewayText, gw::text("Model answer", "gw_paid", "resp_kept"));
  fs::create_directories(b.book / ".vozododer/ai/provenance.jsonl");
  auto res = call("generate_ai_chat_response",
                  request_args({{"projectPath", b.path()},
                                {"provider", "openai"},
                                {"mode", "chat"},
                                {"model", ""},
                                {"messages", json::Value::array({{{"role", "user"}, {"content", "Thoughts?"}}})},
                                {"aiGatewayUrl", gateway.url()},
                                {"aiAccessToken", "tok-kept-2"}}));
  ASSERT_TRUE(res.ok) << res.payload;
  const json::Value v = res.value();
  // still a successful turn: the interface keeps the answer and its response id
  EXPECT_EQ(v["ok"], true);
  EXPECT_EQ(v["content"], "Model answer");
  EXPECT_EQ(v["responseId"], "resp_kept");
  // The text gives no cause and points to the log instead, where the test above finds the details.
  EXPECT_EQ(v["message"],
            "The answer arrived, but its provenance record could not be saved. The failure is in the book's "
            "application log.");
}

}  // namespace
}  // namespace voz::aitest
