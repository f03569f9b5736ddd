// What the debug view shows of provider calls: redaction, pretty JSON and the cut.
#include <gtest/gtest.h>

#include "ai/transport/debug_text.hpp"

namespace voz::aitest {

// The limit counts characters, not bytes. Text of exactly 12000 comes back unchanged, and one
// character more brings the cut and its marker.
TEST(DebugText, CutAtTwelveThousandCharacters) {
  const std::string exact(12000, 'a');
  EXPECT_EQ(ai::truncate_debug_text(exact), exact);
  std::string over;
  for (int i = 0; i < 12001; ++i) over += "\xc3\xa9";  // two bytes, one character
  const std::string cut = ai::truncate_debug_text(over);
  // 12001 two-byte characters are 24002 bytes. The cut keeps 12000 of them, 24000 bytes, then adds
  // the 16 bytes of the marker, so no character is split in half.
  EXPECT_EQ(cut.size(), 24000u + 16u);
  EXPECT_EQ(cut.substr(cut.size() - 16), "\n... [truncated]");
}

TEST(DebugText, Redaction) {
  // The number in the marker depends on the type: characters for a string (the accented word is 6
  // bytes but counts 5), elements for an array, keys for an object, 0 for null.
  json::Value v = {{"model", "m"},
                   {"messages", json::Value::array({1, 2, 3})},
                   {"input", "h\xc3\xa9llo"},
                   {"items", json::Value::array({{{"prompt", std::string(42, 'p')}}, {{"prompt", nullptr}}})},
                   {"nested", {{"input", {{"a", 1}, {"b", 2}}}}}};
  EXPECT_EQ(json::to_compact(json::parse(ai::format_redacted_request_debug_json(v)).value()),
            R"({"input":"[redacted: 5]","items":[{"prompt":"[redacted: 42]"},{"prompt":"[redacted: 0]"}],)"
            R"("messages":"[redacted: 3]","model":"m","nested":{"input":"[redacted: 2]"}})");
  EXPECT_EQ(ai::format_debug_json({{"a", json::Value::array()}}), "{\n  \"a\": []\n}");
}

// Names match whatever their case or underscores, and the whole value goes, even an object such as
// the one under PASSWORD. max_output_tokens stays readable although its name contains "token".
TEST(DebugText, SecretsNeverShow) {
  // a saved personal key, a session's tokens and the like, in requests and in replies
  json::Value sent = {{"apiKey", "sk-live-123"},
                      {"nested", {{"Client_Secret", "s"}, {"PASSWORD", {{"x", 1}}}}},
                      {"max_output_tokens", 200},
                      {"list", json::Value::array({{{"refresh_token", "r"}}})}};
  EXPECT_EQ(json::to_compact(json::parse(ai::format_redacted_request_debug_json(sent)).value()),
            R"({"apiKey":"[redacted]","list":[{"refresh_token":"[redacted]"}],"max_output_tokens":200,)"
            R"("nested":{"Client_Secret":"[redacted]","PASSWORD":"[redacted]"}})");
  const std::string reply = R"({"key":{"last4":"1234"},"access_token":"t","usage":{"input_tokens":5},"text":"kept"})";
  for (const std::string& shown : {ai::format_debug_body(reply), ai::format_provider_response_debug_body(reply)}) {
    EXPECT_EQ(shown.find("1234"), std::string::npos) << shown;
    // The quotes are part of the search, because a bare t also occurs in kept words such as
    // "text".
    EXPECT_EQ(shown.find("\"t\""), std::string::npos) << shown;
  }
  EXPECT_EQ(json::to_compact(json::parse(ai::format_debug_body(reply)).value()),
            R"({"access_token":"[redacted]","key":"[redacted]","text":"kept","usage":{"input_tokens":5}})");
}

// Blank text becomes "(empty)" and text that is not JSON is only trimmed. Where a reply has an
// "error" key, the provider view drops its siblings, even when the error is null.
TEST(DebugText, Bodies) {
  struct Row {
    const char* text;
    const char* shown;
    const char* provider_shown;
  } rows[] = {
      {" \n\t ", "(empty)", "(empty)"},
      {" plain words ", "plain words", "plain words"},
      {R"({"error":{"message":"no"},"other":1})", "{\n  \"error\": {\n    \"message\": \"no\"\n  },\n  \"other\": 1\n}",
       "{\n  \"error\": {\n    \"message\": \"no\"\n  }\n}"},
      {R"({"error":null,"x":[1]})", "{\n  \"error\": null,\n  \"x\": [\n    1\n  ]\n}", "{\n  \"error\": null\n}"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ai::format_debug_body(row.text), row.shown) << row.text;
    EXPECT_EQ(ai::format_provider_response_debug_body(row.text), row.provider_shown) << row.text;
  }
}

}  // namespace voz::aitest
