// The book's AI usage ledger .vozododer/ai/usage.jsonl (one line per direct provider call,
// with an estimated cost from the author's own prices) and its monthly summary.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/json.hpp"
#include "records/requests/ai.hpp"
#include "records/results/ai.hpp"
#include "records/results/preferences.hpp"

namespace voz::ai {

using PriceList = std::vector<records::AIModelPricingPreference>;

// What a provider client tells the ledger about one call.
struct AIUsageContext {
  std::optional<std::filesystem::path> project;  // none: nothing is recorded
  std::string operation_id;
  std::string provider;
  std::string model;
  std::optional<std::string> secondary_model;
  std::string feature;
  std::string stage;
  PriceList prices;
  json::Value metadata;
};

struct TokenUsage {
  std::optional<std::uint64_t> input;
  std::optional<std::uint64_t> output;
  std::optional<std::uint64_t> total;
  std::optional<std::uint64_t> cached_input;
  std::optional<std::uint64_t> reasoning;
};

// The estimate by the first matching price entry, rounded to 6 decimal places, or none.
std::optional<double> estimate_cost_usd(const AIUsageContext& context, const TokenUsage& tokens);

// Appends the ledger line and an `ai.provider_call` application-log event; answers the usage
// id, or none when nothing was written. Never fails.
std::optional<std::string> append_ai_usage_event(const AIUsageContext& context, std::string_view status,
                                                 unsigned __int128 duration_ms, const std::optional<TokenUsage>& tokens,
                                                 const std::optional<std::string>& provenance_id,
                                                 const json::Value& extra_metadata);

// A request to a provider that got no reply: the "error" usage event, naming the transport's
// error and the address.
void append_unanswered_usage_event(const AIUsageContext& context, unsigned __int128 duration_ms,
                                   const std::string& transport_error, const std::string& url);
// The same, with the call's debug record told of it: an empty reply, the duration and the error.
void record_unanswered_call(records::AIProviderDebugCall& debug, const AIUsageContext& context,
                            unsigned __int128 duration_ms, const std::string& transport_error, const std::string& url);

// The date of a record's createdAt: "unix:<seconds>" as YYYY-MM-DD, otherwise the text before
// the first "T"; "unknown" when that is empty.
std::string ai_usage_record_date(std::string_view created_at);
bool ai_usage_record_is_current_month(const records::AIUsageRecord& record);

Result<records::AIUsageSummaryResult> get_ai_usage_summary(const records::GetAIUsageSummaryRequest& request);

}  // namespace voz::ai
