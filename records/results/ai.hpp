// Answers of the AI transport commands, the debug and evidence records that AI answers carry,
// the advisor progress payload, and one line of the AI usage ledger.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace voz::records {

// Answer of generate_ai_response. `provenanceId` is null only when the answer arrived but its
// provenance record could not be written (the failure is in the book's application log).
struct GenerateAIResponseResult {
  std::string provider;
  std::string model;
  std::string mode;
  std::string content;
  std::optional<std::string> provenanceId;
};
VOZ_RECORD(GenerateAIResponseResult, VOZ_REQ(provider), VOZ_REQ(model), VOZ_REQ(mode), VOZ_REQ(content),
           VOZ_OPT(provenanceId))

// One provider call as the interface's debug view shows it. Never holds a token or key.
struct AIProviderDebugCall {
  std::string label;
  std::string method;
  std::string url;
  std::vector<std::string> requestHeaders;
  std::string requestBody;
  std::optional<std::uint16_t> responseStatus;
  std::string responseBody;
  unsigned __int128 durationMs = 0;
  std::optional<std::string> error;
};
VOZ_RECORD(AIProviderDebugCall, VOZ_REQ(label), VOZ_REQ(method), VOZ_REQ(url), VOZ_REQ(requestHeaders),
           VOZ_REQ(requestBody), VOZ_OPT(responseStatus), VOZ_REQ(responseBody), VOZ_REQ(durationMs), VOZ_OPT(error))

// Answer of test_ai_provider.
struct TestAIProviderResult {
  std::string provider;
  std::string model;
  bool ok = false;
  std::string message;
  std::vector<AIProviderDebugCall> debug;
};
VOZ_RECORD(TestAIProviderResult, VOZ_REQ(provider), VOZ_REQ(model), VOZ_REQ(ok), VOZ_REQ(message), VOZ_REQ(debug))

// Answer of list_openai_models.
struct OpenAiModelsResult {
  std::vector<std::string> textModels;
  std::vector<std::string> imageModels;
  std::vector<std::string> allModels;
  std::vector<AIProviderDebugCall> debug;
};
VOZ_RECORD(OpenAiModelsResult, VOZ_REQ(textModels), VOZ_REQ(imageModels), VOZ_REQ(allModels), VOZ_REQ(debug))

// Answer of get_openai_api_key_for_testing.
struct OpenAiApiKeyForTestingResult {
  std::string apiKey;
};
VOZ_RECORD(OpenAiApiKeyForTestingResult, VOZ_REQ(apiKey))

struct AIUsageTotals {
  std::uint64_t requestCount = 0;
  unsigned __int128 durationMs = 0;
  std::uint64_t inputTokens = 0;
  std::uint64_t outputTokens = 0;
  std::uint64_t totalTokens = 0;
  std::uint64_t cachedTokens = 0;
  std::uint64_t reasoningTokens = 0;
  std::optional<double> estimatedCostUsd;
};
VOZ_RECORD(AIUsageTotals, VOZ_REQ(requestCount), VOZ_REQ(durationMs), VOZ_REQ(inputTokens), VOZ_REQ(outputTokens),
           VOZ_REQ(totalTokens), VOZ_REQ(cachedTokens), VOZ_REQ(reasoningTokens), VOZ_OPT(estimatedCostUsd))

struct AIUsageSummaryBucket {
  std::string key;
  AIUsageTotals totals;
};
VOZ_RECORD(AIUsageSummaryBucket, VOZ_REQ(key), VOZ_REQ(totals))

// Answer of get_ai_usage_summary.
struct AIUsageSummaryResult {
  std::string usagePath;
  AIUsageTotals totals;
  std::vector<AIUsageSummaryBucket> byDate;
  std::vector<AIUsageSummaryBucket> byFeature;
  std::vector<AIUsageSummaryBucket> byProvider;
  std::vector<AIUsageSummaryBucket> byModel;
};
VOZ_RECORD(AIUsageSummaryResult, VOZ_REQ(usagePath), VOZ_REQ(totals), VOZ_REQ(byDate), VOZ_REQ(byFeature),
           VOZ_REQ(byProvider), VOZ_REQ(byModel))

// One line of .vozododer/ai/usage.jsonl.
struct AIUsageRecord {
  std::string id;
  std::string operationId;
  std::string createdAt;
  std::string provider;
  std::string model;
  std::optional<std::string> secondaryModel;
  std::string feature;
  std::string stage;
  std::string status;
  unsigned __int128 durationMs = 0;
  std::optional<std::uint64_t> inputTokens;
  std::optional<std::uint64_t> outputTokens;
  std::optional<std::uint64_t> totalTokens;
  std::optional<std::uint64_t> cachedTokens;
  std::optional<std::uint64_t> reasoningTokens;
  std::optional<double> estimatedCostUsd;
  std::optional<std::string> pricingSource;
  std::optional<std::string> provenanceId;
  json::Value metadata;
};
VOZ_RECORD(AIUsageRecord, VOZ_REQ(id), VOZ_REQ(operationId), VOZ_REQ(createdAt), VOZ_REQ(provider), VOZ_REQ(model),
           VOZ_OPT(secondaryModel), VOZ_REQ(feature), VOZ_REQ(stage), VOZ_REQ(status), VOZ_REQ(durationMs),
           VOZ_OPT(inputTokens), VOZ_OPT(outputTokens), VOZ_OPT(totalTokens), VOZ_OPT(cachedTokens),
           VOZ_OPT(reasoningTokens), VOZ_OPT(estimatedCostUsd), VOZ_OPT(pricingSource), VOZ_OPT(provenanceId),
           VOZ_REQ(metadata))

// One tool call of an advisor turn and what it found.
struct AdvisorEvidenceToolCall {
  std::string toolName;
  json::Value arguments;
  std::string status;
  std::string resultKind;
  std::optional<std::string> entryType;
  std::optional<std::string> name;
  std::optional<std::string> title;
  std::optional<std::string> path;
  bool missing = false;
  std::optional<std::string> summary;
};
VOZ_RECORD(AdvisorEvidenceToolCall, VOZ_REQ(toolName), VOZ_REQ(arguments), VOZ_REQ(status), VOZ_REQ(resultKind),
           VOZ_OPT(entryType), VOZ_OPT(name), VOZ_OPT(title), VOZ_OPT(path), VOZ_REQ(missing), VOZ_OPT(summary))

struct AdvisorEvidenceTrace {
  std::vector<AdvisorEvidenceToolCall> toolCalls;
};
VOZ_RECORD(AdvisorEvidenceTrace, VOZ_REQ(toolCalls))

// Payload of vozododer:advisor-progress.
struct AdvisorProgressEvent {
  std::string operationId;
  std::string stage;
  std::string message;
  std::optional<std::string> executionTier;
  std::optional<AdvisorEvidenceToolCall> toolCall;
};
VOZ_RECORD(AdvisorProgressEvent, VOZ_REQ(operationId), VOZ_REQ(stage), VOZ_REQ(message), VOZ_OPT(executionTier),
           VOZ_OPT(toolCall))

// One tool that a chat turn would offer the model.
struct AdvisorToolPreviewLine {
  std::string name;
  std::string description;
};
VOZ_RECORD(AdvisorToolPreviewLine, VOZ_REQ(name), VOZ_REQ(description))

}  // namespace voz::records
