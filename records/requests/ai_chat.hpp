// Requests of the advisor chat session and Editorial Board persona commands.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"
#include "records/results/ai_chat.hpp"

namespace voz::records {

// Names one advisor conversation (load_ai_chat_session, clear_ai_chat_session).
struct AIChatSessionRequest {
  std::string projectPath;
  std::string personaId;
  std::string provider;
  std::string model;
  std::optional<std::string> personaConfigHash;
  std::optional<std::string> sourceDocumentId;
};
VOZ_RECORD(AIChatSessionRequest, VOZ_REQ(projectPath), VOZ_REQ(personaId), VOZ_REQ(provider), VOZ_REQ(model),
           VOZ_OPT(personaConfigHash), VOZ_OPT(sourceDocumentId))

// The whole conversation the interface holds (save_ai_chat_session).
struct SaveAIChatSessionRequest {
  std::string projectPath;
  std::string personaId;
  std::string provider;
  std::string model;
  std::optional<std::string> personaConfigHash;
  std::optional<std::string> previousResponseId;
  std::vector<StoredAIChatMessage> messages;
  std::optional<std::string> sourceDocumentId;
  std::optional<std::string> sourceSelectionHash;
};
VOZ_RECORD(SaveAIChatSessionRequest, VOZ_REQ(projectPath), VOZ_REQ(personaId), VOZ_REQ(provider), VOZ_REQ(model),
           VOZ_OPT(personaConfigHash), VOZ_OPT(previousResponseId), VOZ_REQ(messages), VOZ_OPT(sourceDocumentId),
           VOZ_OPT(sourceSelectionHash))

struct PersonaConfigRequest {
  std::string projectPath;
  std::string personaId;
};
VOZ_RECORD(PersonaConfigRequest, VOZ_REQ(projectPath), VOZ_REQ(personaId))

struct SavePersonaConfigRequest {
  std::string projectPath;
  PersonaConfig config;
};
VOZ_RECORD(SavePersonaConfigRequest, VOZ_REQ(projectPath), VOZ_REQ(config))

}  // namespace voz::records

namespace voz::records {

// The moment of the story up to which a character chat may know the manuscript.
struct CharacterChatBoundaryRequest {
  std::string projectPath;
  std::string momentType;
  std::string sourcePath;
};
VOZ_RECORD(CharacterChatBoundaryRequest, VOZ_REQ(projectPath), VOZ_REQ(momentType), VOZ_REQ(sourcePath))

}  // namespace voz::records

namespace voz::records {

// The act file whose chapters an act summary is drafted from.
struct BuildActSummaryInputRequest {
  std::string projectPath;
  std::string relativePath;
};
VOZ_RECORD(BuildActSummaryInputRequest, VOZ_REQ(projectPath), VOZ_REQ(relativePath))

}  // namespace voz::records

namespace voz::records {

// The act whose summary is drafted, and the model that drafts it. The gateway address and
// access token are taken like every other AI request's, so the managed gateway can answer.
struct GenerateActSummaryRequest {
  std::string projectPath;
  std::string relativePath;
  std::string provider;
  std::string model;
  std::optional<std::string> ollamaBaseUrl;
  std::optional<std::string> reasoningEffort;
  std::optional<std::string> verbosity;
  std::optional<std::string> aiGatewayUrl;
  std::optional<std::string> aiAccessToken;
};
VOZ_RECORD(GenerateActSummaryRequest, VOZ_REQ(projectPath), VOZ_REQ(relativePath), VOZ_REQ(provider), VOZ_REQ(model),
           VOZ_OPT(ollamaBaseUrl), VOZ_OPT(reasoningEffort), VOZ_OPT(verbosity), VOZ_OPT(aiGatewayUrl),
           VOZ_OPT(aiAccessToken))

struct GenerateCapturedAINoteTitleRequest {
  std::string projectPath;
  std::string notePath;
  std::string provider;
  std::string model;
  std::optional<std::string> ollamaBaseUrl;
  std::optional<std::string> executionTier;
  std::optional<std::string> aiGatewayUrl;
  std::optional<std::string> aiAccessToken;
};
VOZ_RECORD(GenerateCapturedAINoteTitleRequest, VOZ_REQ(projectPath), VOZ_REQ(notePath), VOZ_REQ(provider),
           VOZ_REQ(model), VOZ_OPT(ollamaBaseUrl), VOZ_OPT(executionTier), VOZ_OPT(aiGatewayUrl),
           VOZ_OPT(aiAccessToken))

struct GenerateBookSnapshotMessageRequest {
  std::string projectPath;
  std::string provider;
  std::string model;
  std::optional<std::string> ollamaBaseUrl;
  std::optional<std::string> reasoningEffort;
  std::optional<std::string> verbosity;
  std::optional<std::string> executionTier;
  std::optional<std::string> aiGatewayUrl;
  std::optional<std::string> aiAccessToken;
};
VOZ_RECORD(GenerateBookSnapshotMessageRequest, VOZ_REQ(projectPath), VOZ_REQ(provider), VOZ_REQ(model),
           VOZ_OPT(ollamaBaseUrl), VOZ_OPT(reasoningEffort), VOZ_OPT(verbosity), VOZ_OPT(executionTier),
           VOZ_OPT(aiGatewayUrl), VOZ_OPT(aiAccessToken))

}  // namespace voz::records
