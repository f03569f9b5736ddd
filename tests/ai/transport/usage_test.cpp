// The usage ledger's cost estimate and the monthly summary read back from a ledger file.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/transport/usage.hpp"
#include "core/clock.hpp"
#include "tests/ai/transport/fixture.hpp"

namespace voz::aitest {

using records::AIModelPricingPreference;

TEST(UsageCost, Estimates) {
  // The prices are in dollars per million tokens, in the order input, output, cached input,
  // reasoning. An empty {} means the price is unknown, which is not the same as a price of 0.
  auto price = [](std::string provider, std::string model, std::optional<double> in, std::optional<double> out,
                  std::optional<double> cached, std::optional<double> reasoning) {
    return AIModelPricingPreference{std::move(provider), std::move(model), in, out, cached, reasoning};
  };
  // The first row, worked through: 600 uncached input tokens at 2.0 make 0.0012, 400 cached at 0.5
  // make 0.0002, and 2000 output tokens at 8.0 make 0.016, together 0.0174. The 500 reasoning
  // tokens are part of the output and, with no price of their own, cost the output price.
  struct Row {
    const char* name;
    std::string provider, model;
    ai::PriceList prices;
    // In the order input, output, total, cached, reasoning. Cached tokens count only up to the
    // input: 150 cached of 100 input are charged as 100, which leaves no uncached input that would
    // need a price.
    ai::TokenUsage tokens;
    // Empty when tokens that were used have no price. With 50 output tokens of which 40 are
    // reasoning, the other 10 need an output price, so there is no estimate at all rather than a
    // partial one.
    std::optional<double> expected;
  } rows[] = {
      {"cached and reasoning split",
       "openai",
       "gpt-5.5",
       {price("openai", "gpt-5.5", 2.0, 8.0, 0.5, {})},
       {1000, 2000, 3000, 400, 500},
       0.0174},
      {"no input price", "openai", "m", {price("openai", "m", {}, {}, {}, {})}, {100, {}, {}, {}, {}}, std::nullopt},
      {"cached beyond input, only a cached price",
       "openai",
       "m",
       {price("openai", "m", {}, {}, 1.0, {})},
       {100, {}, {}, 150, {}},
       0.0001},
      {"all output is reasoning, only a reasoning price",
       "openai",
       "m",
       {price("openai", "m", {}, {}, {}, 4.0)},
       {{}, 50, {}, {}, 50},
       0.0002},
      {"visible output without an output price",
       "openai",
       "m",
       {price("openai", "m", {}, {}, {}, 4.0)},
       {{}, 50, {}, {}, 40},
       std::nullopt},
      {"model compared ignoring ASCII case, context trimmed",
       "openai",
       "  gpt-5.5 ",
       {price("openai", "GPT-5.5", 1.0, {}, {}, {})},
       {1000000, {}, {}, {}, {}},
       1.0},
      {"provider Ollama with a capital prices as openai",
       "Ollama",
       "m",
       {price("openai", "m", 1.0, {}, {}, {})},
       {1000000, {}, {}, {}, {}},
       1.0},
      {"an entry of another provider never matches",
       "openai",
       "m",
       {price("other", "m", 1.0, 1.0, {}, {})},
       {10, 10, {}, {}, {}},
       std::nullopt},
      {"the first match decides",
       "openai",
       "m",
       {price("openai", "m", {}, {}, {}, {}), price("openai", "m", 1.0, 1.0, {}, {})},
       {10, {}, {}, {}, {}},
       std::nullopt},
      {"rounded to 6 places", "openai", "m", {price("openai", "m", 0.15, {}, {}, {})}, {7, {}, {}, {}, {}}, 0.000001},
      {"no prices", "openai", "m", {}, {10, 10, {}, {}, {}}, std::nullopt},
  };
  for (const auto& row : rows) {
    ai::AIUsageContext c;
    c.provider = row.provider;
    c.model = row.model;
    c.prices = row.prices;
    auto got = ai::estimate_cost_usd(c, row.tokens);
    // Both sides must agree on having a value before either is read, so the dereference of
    // expected below is valid whenever got holds one.
    ASSERT_EQ(got.has_value(), row.expected.has_value()) << row.name;
    if (got) {
      // The tolerance is far finer than the rounding to 6 places. 7 tokens at 0.15 cost 0.00000105
      // before rounding, and that would miss the expected 0.000001 by much more than 1e-12.
      EXPECT_NEAR(*got, *row.expected, 1e-12) << row.name;
    }
  }
}

TEST(UsageLedger, MetadataMergeAndIds) {
  AiFixture f;
  ai::AIUsageContext c;
  c.project = f.book;
  c.operation_id = "op_x";
  c.provider = "openai";
  c.model = "m";
  c.feature = "provider-test";
  c.stage = "s";
  c.metadata = nullptr;
  // The extra fields in the last argument are merged only into an object. Null metadata stays
  // null, so this 502 does not reach the ledger line.
  auto first = ai::append_ai_usage_event(c, "error", 5, std::nullopt, std::string("ai_1"), {{"responseStatus", 502}});
  // Holds a responseStatus of its own to show which side wins: the 200 passed with the event
  // replaces the 1, while "a" is kept.
  c.metadata = {{"a", 1}, {"responseStatus", 1}};
  auto second = ai::append_ai_usage_event(c, "success", 6, ai::TokenUsage{1, 2, 3, 0, 0}, std::nullopt,
                                          {{"responseStatus", 200}});
  ASSERT_TRUE(first && second);
  // each event takes two numbers of the shared sequence: its usage id and its log id
  auto seq = [](const std::string& id) { return std::stoull(id.substr(id.rfind('_') + 1)); };
  // The first event takes n for its usage id and n + 1 for its log id, so the second starts at n +
  // 2. The check on the log id further down confirms that order.
  EXPECT_EQ(seq(*second), seq(*first) + 2);
  auto usage = f.lines(".vozododer/ai/usage.jsonl");
  ASSERT_EQ(usage.size(), 2u);
  EXPECT_TRUE(usage[0]["metadata"].is_null());
  EXPECT_EQ(usage[0]["provenanceId"], "ai_1");
  EXPECT_EQ(usage[1]["metadata"], json::Value({{"a", 1}, {"responseStatus", 200}}));
  EXPECT_EQ(usage[1]["totalTokens"], 3);
  auto log = f.lines(".vozododer/logs/app.jsonl");
  ASSERT_EQ(log.size(), 2u);
  // null metadata has no responseStatus, so the 502 text is not used
  EXPECT_EQ(log[0]["message"], "AI provider call failed");
  EXPECT_EQ(log[1]["level"], "info");
  EXPECT_EQ(seq(log[0]["id"].get<std::string>()), seq(*first) + 1);
  // without a project nothing is written and no number is taken
  c.project.reset();
  EXPECT_FALSE(ai::append_ai_usage_event(c, "success", 1, std::nullopt, std::nullopt, nullptr));
}

// The date is the text before a capital T, and "unknown" if nothing stands before it. The unix:
// form counts seconds from 1970, so 86400 is one day later; a negative count is not converted and
// comes back as it was written, like text without a T.
TEST(UsageSummary, Dates) {
  EXPECT_EQ(ai::ai_usage_record_date("2026-03-04T10:00:00Z"), "2026-03-04");
  EXPECT_EQ(ai::ai_usage_record_date("unix:86400"), "1970-01-02");
  EXPECT_EQ(ai::ai_usage_record_date("unix:+0"), "1970-01-01");
  EXPECT_EQ(ai::ai_usage_record_date("unix:-5"), "unix:-5");
  EXPECT_EQ(ai::ai_usage_record_date("no-t-here"), "no-t-here");
  EXPECT_EQ(ai::ai_usage_record_date("T10:00"), "unknown");
  EXPECT_EQ(ai::ai_usage_record_date(""), "unknown");
}

// Writes one ledger record as an object. Fields such as outputTokens and provenanceId are left
// out, and such a record still counts in the summary.
std::string ledger_line(const std::string& created_at, const std::string& feature, const std::string& provider,
                        const std::string& model, const std::string& duration, const json::Value& cost,
                        const json::Value& input = nullptr) {
  json::Value v = {{"id", "usage_1"},
                   {"operationId", "op_1"},
                   {"createdAt", created_at},
                   {"provider", provider},
                   {"model", model},
                   {"feature", feature},
                   {"stage", "s"},
                   {"status", "success"},
                   {"inputTokens", input},
                   {"estimatedCostUsd", cost},
                   {"metadata", nullptr}};
  // The duration goes in just before the closing brace. Passing it as text also lets a test write
  // values that make a record invalid, such as 12.5 or -1.
  std::string text = json::to_compact(v);
  // durations can exceed 64 bits, so they are spliced in as text
  text.insert(text.size() - 1, ",\"durationMs\":" + duration);
  return text;
}

// Four of the lines count: the two dated this month, the unix: one and the array with 19 entries.
// The rest are skipped without failing the command: the blank line, the old month, broken JSON, a
// record without metadata, a fractional or negative duration, and the array with 18 entries.
TEST(UsageSummary, SumsTheCurrentMonth) {
  AiFixture f;
  const std::string today = core::created_at_iso_like();
  const std::string month = today.substr(0, 7);
  const std::string last_month = "1999-01-15T00:00:00Z";
  // The same moment in the ledger's other time format, which has to be turned into a date before
  // its month can be compared.
  const std::string unix_now = "unix:" + std::to_string(core::unix_seconds());
  std::string ledger;
  ledger += ledger_line(today, "Zeta", "openai", "gpt-b", "10", 0.1, 100) + "\n";
  ledger += "   \n";
  ledger += ledger_line(month + "-01T00:00:00Z", "alpha", "openai", "gpt-a", "18446744073709551616", nullptr) + "\n";
  ledger += ledger_line(unix_now, "alpha", "ollama", "llama3.2", "5", nullptr, 7) + "\n";
  ledger += ledger_line(last_month, "alpha", "openai", "gpt-a", "1000", 9.0, 1000) + "\n";
  ledger += "not json\n";
  ledger += R"({"id":"u","operationId":"o","createdAt":")" + today +
            R"(","provider":"p","model":"m","feature":"f","stage":"s","status":"s","durationMs":1})" +
            "\n";  // no metadata
  ledger += ledger_line(today, "f", "p", "m", "12.5", nullptr) + "\n";
  ledger += ledger_line(today, "f", "p", "m", "-1", nullptr) + "\n";
  // the array form with all 19 positions, and one with 18
  ledger += R"(["usage_9","op",")" + today +
            R"(","openai","gpt-a",null,"alpha","s","success",1,1,2,3,0,0,null,null,null,{}])" + "\n";
  ledger +=
      R"(["usage_9","op",")" + today + R"(","openai","gpt-a",null,"alpha","s","success",1,1,2,3,0,0,null,null,null])";
  fs::create_directories(f.book / ".vozododer/ai");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the command reads the file. The directory has to exist first, as a stream does not create it.
  std::ofstream(f.book / ".vozododer/ai/usage.jsonl") << ledger;

  auto r = call("get_ai_usage_summary", R"({"request":{"projectPath":)" + AiFixture::q(f.book.string()) + "}}");
  ASSERT_TRUE(r.ok) << r.payload;
  auto s = r.value();
  EXPECT_EQ(s["usagePath"], (f.book / ".vozododer/ai/usage.jsonl").string());
  EXPECT_EQ(s["totals"]["requestCount"], 4);
  // 10 + 18446744073709551616 + 5 + 1, searched for in the raw text. Read as a double, a number of
  // this size is only exact to steps of 4096, and the added 16 would be lost.
  EXPECT_NE(r.payload.find(R"("durationMs":18446744073709551632)"), std::string::npos) << r.payload;
  // 100 + 7 + 1, the last from the array record; a null count adds nothing.
  EXPECT_EQ(s["totals"]["inputTokens"], 108);
  EXPECT_EQ(s["totals"]["outputTokens"], 2);
  EXPECT_EQ(s["totals"]["estimatedCostUsd"], 0.1);
  std::vector<std::string> features, models, providers;
  for (const auto& b : s["byFeature"]) features.push_back(b["key"]);
  for (const auto& b : s["byModel"]) models.push_back(b["key"]);
  for (const auto& b : s["byProvider"]) providers.push_back(b["key"]);
  // Sorted by character code, so the capital Z comes before the small a.
  EXPECT_EQ(features, (std::vector<std::string>{"Zeta", "alpha"}));
  EXPECT_EQ(models, (std::vector<std::string>{"ollama:llama3.2", "openai:gpt-a", "openai:gpt-b"}));
  EXPECT_EQ(providers, (std::vector<std::string>{"ollama", "openai"}));
  for (const auto& b : s["byDate"]) EXPECT_EQ(b["key"].get<std::string>().substr(0, 7), month);
  // None of the alpha records has a cost, so the group's cost is null and not 0, which would read
  // as free of charge.
  EXPECT_TRUE(s["byFeature"][1]["totals"]["estimatedCostUsd"].is_null());
}

TEST(UsageSummary, EmptyAndFailing) {
  AiFixture f;
  auto r = call("get_ai_usage_summary", R"({"request":{"projectPath":)" + AiFixture::q(f.book.string()) + "}}");
  ASSERT_TRUE(r.ok) << r.payload;
  // An absent ledger is not an error: the counts are 0, while the cost is null because nothing was
  // priced.
  EXPECT_EQ(r.value()["totals"], json::Value({{"requestCount", 0},
                                              {"durationMs", 0},
                                              {"inputTokens", 0},
                                              {"outputTokens", 0},
                                              {"totalTokens", 0},
                                              {"cachedTokens", 0},
                                              {"reasoningTokens", 0},
                                              {"estimatedCostUsd", nullptr}}));
  EXPECT_TRUE(fs::is_directory(f.book / ".vozododer"));  // made sure it exists
  EXPECT_EQ(r.value()["byDate"], json::Value::array());

  fs::create_directories(f.book / ".vozododer/ai");
  // These bytes are not valid UTF-8. Unlike a line of broken JSON, which is skipped, they make the
  // whole command fail.
  std::ofstream(f.book / ".vozododer/ai/usage.jsonl") << "\xff\xfe\n";
  auto bad = call("get_ai_usage_summary", R"({"request":{"projectPath":)" + AiFixture::q(f.book.string()) + "}}");
  EXPECT_FALSE(bad.ok);
  // Only the project's own subfolder is created on demand. A project path that does not exist is
  // refused, and the error names it.
  auto missing = call("get_ai_usage_summary", R"({"request":{"projectPath":"/nowhere/at/all"}})");
  EXPECT_EQ(missing.payload, "Project path is not a directory: /nowhere/at/all");
}

}  // namespace voz::aitest
