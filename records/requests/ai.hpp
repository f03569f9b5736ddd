// Requests of the AI transport commands and the managed gateway's reply records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace voz::records {

// One message of a conversation.
struct AIMessage {
  // Free text at this level: no enum limits the role, so a misspelt one still fits the record and
  // has to be caught by whatever reads the message.
  std::string role;
  std::string content;
};
VOZ_RECORD(AIMessage, VOZ_REQ(role), VOZ_REQ(content))

// The general AI text request (`request` of generate_ai_response and the chat commands).
struct GenerateAIResponseRequest {
  std::string projectPath;
  std::string provider;
  std::string mode;
  // The one optional member registered with VOZ_OPT_DEF; the others below use VOZ_OPT. Keep that
  // difference when editing the list.
  std::optional<std::string> personaId;
  std::string model;
  std::optional<std::string> ollamaBaseUrl;
  // A plain vector, not an optional one, so an empty conversation and a filled one have the same
  // type; code that needs at least one message must check for it.
  std::vector<AIMessage> messages;
  std::optional<std::string> previousResponseId;
  std::optional<std::string> responseFormat;
  std::optional<std::string> responseSchemaName;
  // Holds any JSON value, so its type does not promise a schema object. It is also independent of
  // responseFormat and responseSchemaName: each of the three can be present without the others.
  std::optional<json::Value> responseSchema;
  // Unsigned 32-bit, so the range is 0 to 4294967295. Zero is a present value and differs from
  // nullopt, which means no limit was given.
  std::optional<std::uint32_t> maxOutputTokens;
  std::optional<std::string> reasoningEffort;
  std::optional<std::string> verbosity;
  // Single precision: 0.7 is stored as about 0.69999999, which shows if the value is later widened
  // to double and written out with full digits.
  std::optional<float> temperature;
  std::optional<std::string> sourceDocumentId;
  std::optional<std::string> sourceSelectionHash;
  std::optional<std::string> sourceSelectionText;
  std::optional<std::string> sourceDocumentTitle;
  std::optional<std::string> sourceDocumentText;
  std::optional<std::vector<std::string>> codexEntryIds;
  std::optional<std::string> executionTier;
  std::optional<std::string> clientOperationId;
  std::optional<std::string> aiGatewayUrl;
  std::optional<std::string> aiAccessToken;
};
// The macro names its fields explicitly, so a member added to the struct alone is not part of the
// record; extend both lists together.
VOZ_RECORD(GenerateAIResponseRequest, VOZ_REQ(projectPath), VOZ_REQ(provider), VOZ_REQ(mode), VOZ_OPT_DEF(personaId),
           VOZ_REQ(model), VOZ_OPT(ollamaBaseUrl), VOZ_REQ(messages), VOZ_OPT(previousResponseId),
           VOZ_OPT(responseFormat), VOZ_OPT(responseSchemaName), VOZ_OPT(responseSchema), VOZ_OPT(maxOutputTokens),
           VOZ_OPT(reasoningEffort), VOZ_OPT(verbosity), VOZ_OPT(temperature), VOZ_OPT(sourceDocumentId),
           VOZ_OPT(sourceSelectionHash), VOZ_OPT(sourceSelectionText), VOZ_OPT(sourceDocumentTitle),
           VOZ_OPT(sourceDocumentText), VOZ_OPT(codexEntryIds), VOZ_OPT(executionTier), VOZ_OPT(clientOperationId),
           VOZ_OPT(aiGatewayUrl), VOZ_OPT(aiAccessToken))

// `request` of test_ai_provider.
struct TestAIProviderRequest {
  // Optional here, although the general text request requires it, so a provider test can be
  // described without an open project.
  std::optional<std::string> projectPath;
  std::string provider;
  std::string model;
  std::optional<std::string> ollamaBaseUrl;
};
VOZ_RECORD(TestAIProviderRequest, VOZ_OPT(projectPath), VOZ_REQ(provider), VOZ_REQ(model), VOZ_OPT(ollamaBaseUrl))

// `request` of save_openai_api_key.
struct SaveOpenAiApiKeyRequest {
  std::string apiKey;
};
VOZ_RECORD(SaveOpenAiApiKeyRequest, VOZ_REQ(apiKey))

// `request` of get_ai_usage_summary.
struct GetAIUsageSummaryRequest {
  std::string projectPath;
};
VOZ_RECORD(GetAIUsageSummaryRequest, VOZ_REQ(projectPath))

// Token counts that the managed gateway reports for one request.
struct ManagedAITextResponseUsage {
  // The zero initialisers matter for a usage object built in code: without them a
  // default-constructed one would hold indeterminate counts.
  std::uint64_t inputTokens = 0;
  std::uint64_t outputTokens = 0;
  std::uint64_t cachedInputTokens = 0;
};
VOZ_RECORD(ManagedAITextResponseUsage, VOZ_REQ(inputTokens), VOZ_REQ(outputTokens), VOZ_REQ(cachedInputTokens))

// The managed gateway's reply to a text or image request.
struct ManagedAIRawResponse {
  std::string id;
  // Kept as raw JSON because text and image replies share this record; the caller picks out the
  // parts it needs.
  json::Value response;
  ManagedAITextResponseUsage usage;
};
VOZ_RECORD(ManagedAIRawResponse, VOZ_REQ(id), VOZ_REQ(response), VOZ_REQ(usage))

}  // namespace voz::records
