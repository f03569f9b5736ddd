#include "ai/transport/usage.hpp"

#include <sys/stat.h>

#include <cmath>
#include <map>

#include "ai/transport/project_logs.hpp"
#include "ai/transport/settings.hpp"
#include "core/app_log.hpp"
#include "core/clock.hpp"
#include "core/files.hpp"
#include "project/book_files.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::ai {

namespace {

double per_million(std::uint64_t tokens, double price) { return static_cast<double>(tokens) / 1000000.0 * price; }

}  // namespace

std::optional<double> estimate_cost_usd(const AIUsageContext& context, const TokenUsage& tokens) {
  if (context.prices.empty()) return std::nullopt;
  const std::string provider = trimmed(context.provider) == "ollama" ? "ollama" : "openai";
  const std::string model = trimmed(context.model);
  const records::AIModelPricingPreference* entry = nullptr;
  for (const auto& e : context.prices) {
    if (e.provider == provider && txt::ascii_iequals(e.model, model)) {
      entry = &e;
      break;
    }
  }
  if (!entry) return std::nullopt;

  double sum = 0;
  bool input_priced = false;
  if (tokens.input) {
    const std::uint64_t cached = std::min(*tokens.input, tokens.cached_input.value_or(0));
    const std::uint64_t uncached = *tokens.input - cached;
    if (entry->inputPerMillion)
      sum += per_million(uncached, *entry->inputPerMillion);
    else if (uncached > 0)
      return std::nullopt;
    if (cached > 0) {
      if (entry->cachedInputPerMillion)
        sum += per_million(cached, *entry->cachedInputPerMillion);
      else if (entry->inputPerMillion)
        sum += per_million(cached, *entry->inputPerMillion);
      else
        return std::nullopt;
    }
    input_priced = entry->inputPerMillion.has_value() || cached > 0;
  }
  bool settled = false;
  if (tokens.output) {
    const std::uint64_t reasoning = std::min(*tokens.output, tokens.reasoning.value_or(0));
    const std::uint64_t visible = *tokens.output - reasoning;
    if (entry->outputPerMillion) {
      sum += per_million(visible, *entry->outputPerMillion);
      if (reasoning > 0)
        sum += per_million(reasoning, entry->reasoningOutputPerMillion.value_or(*entry->outputPerMillion));
      settled = true;
    } else {
      if (visible > 0) return std::nullopt;
      if (reasoning > 0) {
        if (!entry->reasoningOutputPerMillion) return std::nullopt;
        sum += per_million(reasoning, *entry->reasoningOutputPerMillion);
        settled = true;
      }
    }
  }
  if (!settled && !input_priced) return std::nullopt;
  return std::round(sum * 1000000.0) / 1000000.0;
}

std::optional<std::string> append_ai_usage_event(const AIUsageContext& context, std::string_view status,
                                                 unsigned __int128 duration_ms, const std::optional<TokenUsage>& tokens,
                                                 const std::optional<std::string>& provenance_id,
                                                 const json::Value& extra_metadata) {
  if (!context.project) return std::nullopt;
  const std::optional<double> cost = tokens ? estimate_cost_usd(context, *tokens) : std::nullopt;
  json::Value metadata = context.metadata;
  if (metadata.is_object() && extra_metadata.is_object())
    for (const auto& [k, v] : extra_metadata.items()) metadata[k] = v;

  records::AIUsageRecord r;
  r.id = core::new_record_id("usage_");
  r.operationId = context.operation_id;
  r.createdAt = core::created_at_iso_like();
  r.provider = context.provider;
  r.model = context.model;
  r.secondaryModel = context.secondary_model;
  r.feature = context.feature;
  r.stage = context.stage;
  r.status = std::string(status);
  r.durationMs = duration_ms;
  if (tokens) {
    r.inputTokens = tokens->input;
    r.outputTokens = tokens->output;
    r.totalTokens = tokens->total;
    r.cachedTokens = tokens->cached_input;
    r.reasoningTokens = tokens->reasoning;
  }
  r.estimatedCostUsd = cost;
  if (cost) r.pricingSource = "editor-preferences";
  r.provenanceId = provenance_id;
  r.metadata = metadata;

  auto dir = ensure_project_ai_folder(*context.project, "ai");
  if (!dir) return std::nullopt;
  std::string line = rec::to_compact(r);
  line.push_back('\n');
  if (!append_line(*dir / "usage.jsonl", line)) return std::nullopt;

  json::Value log_meta = json::Value::object();
  log_meta["usageEventId"] = r.id;
  log_meta["provider"] = r.provider;
  log_meta["model"] = r.model;
  log_meta["secondaryModel"] = rec::to_value(r.secondaryModel);
  log_meta["status"] = r.status;
  log_meta["durationMs"] = rec::to_value(r.durationMs);
  log_meta["inputTokens"] = rec::to_value(r.inputTokens);
  log_meta["outputTokens"] = rec::to_value(r.outputTokens);
  log_meta["totalTokens"] = rec::to_value(r.totalTokens);
  log_meta["cachedTokens"] = rec::to_value(r.cachedTokens);
  log_meta["reasoningTokens"] = rec::to_value(r.reasoningTokens);
  log_meta["estimatedCostUsd"] = rec::to_value(r.estimatedCostUsd);
  log_meta["pricingSource"] = rec::to_value(r.pricingSource);
  log_meta["provenanceId"] = rec::to_value(r.provenanceId);
  log_meta["metadata"] = metadata;

  records::AppLogRecord e;
  e.level = status == "error" ? "error" : "info";
  e.target = "ai";
  e.event = "ai.provider_call";
  e.operationId = context.operation_id;
  e.feature = context.feature;
  e.stage = context.stage;
  if (status == "error") {
    bool bad_gateway = false;
    if (metadata.is_object()) {
      auto s = metadata.find("responseStatus");
      bad_gateway = s != metadata.end() && s->is_number_integer() && !s->is_number_float() &&
                    (s->is_number_unsigned() ? s->get<std::uint64_t>() == 502 : s->get<std::int64_t>() == 502);
    }
    e.message = bad_gateway
                    ? "AI provider returned 502 Bad Gateway. This usually means the provider failed upstream or "
                      "timed out while processing the request; retrying may succeed."
                    : "AI provider call failed";
  }
  e.metadata = std::move(log_meta);
  core::append_app_log_event(project::book_app_log(*context.project), std::move(e));
  return r.id;
}

std::string ai_usage_record_date(std::string_view created_at) {
  if (created_at.rfind("unix:", 0) == 0) {
    std::string_view digits = created_at.substr(5);
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    std::uint64_t secs = 0;
    if (txt::parse_u64_digits(digits, secs)) return core::iso_like_from_unix(secs).substr(0, 10);
  }
  const auto t = created_at.find('T');
  std::string_view date = t == std::string_view::npos ? created_at : created_at.substr(0, t);
  return date.empty() ? std::string("unknown") : std::string(date);
}

bool ai_usage_record_is_current_month(const records::AIUsageRecord& record) {
  const std::string date = ai_usage_record_date(record.createdAt);
  if (date == "unknown") return false;
  const std::string month = core::created_at_iso_like().substr(0, 7);
  return date.rfind(month, 0) == 0;
}

namespace {

void add(records::AIUsageTotals& t, const records::AIUsageRecord& r) {
  t.requestCount += 1;
  t.durationMs += r.durationMs;
  t.inputTokens += r.inputTokens.value_or(0);
  t.outputTokens += r.outputTokens.value_or(0);
  t.totalTokens += r.totalTokens.value_or(0);
  t.cachedTokens += r.cachedTokens.value_or(0);
  t.reasoningTokens += r.reasoningTokens.value_or(0);
  if (r.estimatedCostUsd) t.estimatedCostUsd = t.estimatedCostUsd.value_or(0) + *r.estimatedCostUsd;
}

std::vector<records::AIUsageSummaryBucket> buckets(const std::map<std::string, records::AIUsageTotals>& m) {
  std::vector<records::AIUsageSummaryBucket> out;
  for (const auto& [k, t] : m) out.push_back({k, t});  // std::map orders keys bytewise
  return out;
}

}  // namespace

Result<records::AIUsageSummaryResult> get_ai_usage_summary(const records::GetAIUsageSummaryRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  VOZ_CHECK(project::ensure_vozododer_metadata_dir(root));
  const auto path = ai_usage_ledger_path(root);
  records::AIUsageSummaryResult out;
  out.usagePath = project::path_text(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return out;
  VOZ_TRY(text, core::read_file(path));
  if (!txt::is_valid_utf8(text)) return err("stream did not contain valid UTF-8");

  std::map<std::string, records::AIUsageTotals> by_date, by_feature, by_provider, by_model;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string_view line = txt::trim(std::string_view(text).substr(pos, nl - pos));
    pos = nl + 1;
    if (line.empty()) continue;
    auto rec = rec::read_text<records::AIUsageRecord>(line);
    if (!rec || !ai_usage_record_is_current_month(*rec)) continue;
    add(out.totals, *rec);
    add(by_date[ai_usage_record_date(rec->createdAt)], *rec);
    add(by_feature[rec->feature], *rec);
    add(by_provider[rec->provider], *rec);
    add(by_model[rec->provider + ":" + rec->model], *rec);
  }
  out.byDate = buckets(by_date);
  out.byFeature = buckets(by_feature);
  out.byProvider = buckets(by_provider);
  out.byModel = buckets(by_model);
  return out;
}

void append_unanswered_usage_event(const AIUsageContext& context, unsigned __int128 duration_ms,
                                   const std::string& transport_error, const std::string& url) {
  append_ai_usage_event(context, "error", duration_ms, std::nullopt, std::nullopt,
                        {{"transportError", transport_error}, {"url", url}});
}

void record_unanswered_call(records::AIProviderDebugCall& debug, const AIUsageContext& context,
                            unsigned __int128 duration_ms, const std::string& transport_error, const std::string& url) {
  debug.responseBody = "(empty)";
  debug.durationMs = duration_ms;
  debug.error = transport_error;
  append_unanswered_usage_event(context, duration_ms, transport_error, url);
}

}  // namespace voz::ai
