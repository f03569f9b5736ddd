// Records of the advisor chat sessions and the Editorial Board persona settings. The message
// and the persona records travel both ways: written in results, read back when the interface
// saves them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"
#include "records/results/ai.hpp"
#include "records/results/codex.hpp"

namespace voz::records {

// One message of a stored advisor conversation.
struct StoredAIChatMessage {
  std::string role;
  std::string content;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> provenanceId;
  std::optional<std::string> status;
  std::optional<json::Value> captureContext;
  std::optional<json::Value> evidenceTrace;
  bool operator==(const StoredAIChatMessage&) const = default;
};
VOZ_RECORD(StoredAIChatMessage, VOZ_REQ(role), VOZ_REQ(content), VOZ_OPT(provider), VOZ_OPT(model),
           VOZ_OPT(provenanceId), VOZ_OPT(status), VOZ_OPT(captureContext), VOZ_OPT(evidenceTrace))

// One advisor conversation with all its messages.
struct AIChatSessionResult {
  std::string sessionId;
  std::string personaId;
  std::string provider;
  std::string model;
  std::string personaConfigHash;
  std::optional<std::string> previousResponseId;
  std::optional<std::string> sourceDocumentId;
  std::optional<std::string> sourceSelectionHash;
  std::vector<StoredAIChatMessage> messages;
  std::string createdAt;
  std::string updatedAt;
};
VOZ_RECORD(AIChatSessionResult, VOZ_REQ(sessionId), VOZ_REQ(personaId), VOZ_REQ(provider), VOZ_REQ(model),
           VOZ_REQ(personaConfigHash), VOZ_OPT(previousResponseId), VOZ_OPT(sourceDocumentId),
           VOZ_OPT(sourceSelectionHash), VOZ_REQ(messages), VOZ_REQ(createdAt), VOZ_REQ(updatedAt))

// The imagined reader an Editorial Board persona reads as.
struct PersonaReaderConfig {
  std::string ageGroup;
  std::string ageDescription;
  std::string sexGender;
  std::string sexGenderDescription;
  std::string readingHabits;
  std::string domainLiteracy;
  std::string patienceLevel;
  std::string emotionalSensitivity;
  std::string knowledgeMode;
  bool operator==(const PersonaReaderConfig&) const = default;
};
VOZ_RECORD(PersonaReaderConfig, VOZ_REQ(ageGroup), VOZ_REQ(ageDescription), VOZ_REQ(sexGender),
           VOZ_REQ(sexGenderDescription), VOZ_REQ(readingHabits), VOZ_REQ(domainLiteracy), VOZ_REQ(patienceLevel),
           VOZ_REQ(emotionalSensitivity), VOZ_REQ(knowledgeMode))

// The per-book settings of one Editorial Board persona.
struct PersonaConfig {
  std::string personaId;
  std::map<std::string, std::string> promptSections;
  std::string priorities;
  std::string avoid;
  std::string feedbackStyle;
  std::string extraInstructions;
  std::string outputFormatNotes;
  PersonaReaderConfig reader;
  bool operator==(const PersonaConfig&) const = default;
};
VOZ_RECORD(PersonaConfig, VOZ_REQ(personaId), VOZ_DEF(promptSections, (std::map<std::string, std::string>{})),
           VOZ_REQ(priorities), VOZ_REQ(avoid), VOZ_REQ(feedbackStyle), VOZ_REQ(extraInstructions),
           VOZ_REQ(outputFormatNotes), VOZ_REQ(reader))

struct PersonaConfigResult {
  PersonaConfig config;
  std::string markdown;
  bool exists = false;
  std::string relativePath;
  std::string configHash;
};
VOZ_RECORD(PersonaConfigResult, VOZ_REQ(config), VOZ_REQ(markdown), VOZ_REQ(exists), VOZ_REQ(relativePath),
           VOZ_REQ(configHash))

}  // namespace voz::records

namespace voz::records {

struct CharacterChatContextResult {
  std::string storyMomentLabel;
  std::string manuscriptContextMarkdown;
  std::vector<std::string> sourcePaths;
};
VOZ_RECORD(CharacterChatContextResult, VOZ_REQ(storyMomentLabel), VOZ_REQ(manuscriptContextMarkdown),
           VOZ_REQ(sourcePaths))

}  // namespace voz::records

namespace voz::records {

struct BuildActSummaryInputResult {
  std::string actTitle;
  std::uint64_t chapterCount = 0;
  std::string chapterContext;
  std::vector<std::string> chapterPaths;
};
VOZ_RECORD(BuildActSummaryInputResult, VOZ_REQ(actTitle), VOZ_REQ(chapterCount).as_usize(), VOZ_REQ(chapterContext),
           VOZ_REQ(chapterPaths))

}  // namespace voz::records

namespace voz::records {

// The answer of one advisor chat turn. A failed provider call is an answer with `ok` false.
struct GenerateAIChatResponseResult {
  std::string provider;
  std::string model;
  std::string mode;
  bool ok = false;
  std::string message;
  std::optional<std::string> content;
  std::optional<std::string> responseId;
  std::optional<std::string> provenanceId;
  std::vector<CanonMutationProposal> canonProposals;
  AdvisorEvidenceTrace evidenceTrace;
  std::vector<AIProviderDebugCall> debug;
};
VOZ_RECORD(GenerateAIChatResponseResult, VOZ_REQ(provider), VOZ_REQ(model), VOZ_REQ(mode), VOZ_REQ(ok),
           VOZ_REQ(message), VOZ_OPT(content), VOZ_OPT(responseId), VOZ_OPT(provenanceId), VOZ_REQ(canonProposals),
           VOZ_REQ(evidenceTrace), VOZ_REQ(debug))

// `provenanceId` is null only when the answer arrived but its provenance record could not be
// written (the failure is in the book's application log).
struct GenerateActSummaryResult {
  std::string provider;
  std::string model;
  std::string content;
  std::optional<std::string> provenanceId;
  std::uint64_t chapterCount = 0;
  std::vector<std::string> chapterPaths;
};
VOZ_RECORD(GenerateActSummaryResult, VOZ_REQ(provider), VOZ_REQ(model), VOZ_REQ(content), VOZ_OPT(provenanceId),
           VOZ_REQ(chapterCount).as_usize(), VOZ_REQ(chapterPaths))

struct GenerateCapturedAINoteTitleResult {
  std::string title;
  std::string provider;
  std::string model;
  std::optional<std::string> provenanceId;
};
VOZ_RECORD(GenerateCapturedAINoteTitleResult, VOZ_REQ(title), VOZ_REQ(provider), VOZ_REQ(model), VOZ_OPT(provenanceId))

struct GenerateBookSnapshotMessageResult {
  std::string message;
  std::string summary;
  std::optional<std::string> provenanceId;
};
VOZ_RECORD(GenerateBookSnapshotMessageResult, VOZ_REQ(message), VOZ_REQ(summary), VOZ_OPT(provenanceId))

}  // namespace voz::records
