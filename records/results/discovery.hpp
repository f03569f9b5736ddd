// Results of the Manuscript Intelligence discovery commands (also the body of the discovery
// cache files and the JSON the model is asked to return) and of the codex item description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace voz::records {

// One quoted passage that supports a candidate.
struct ManuscriptCharacterEvidence {
  std::string sourcePath;
  std::string chapter;
  std::string quote;
};
VOZ_RECORD(ManuscriptCharacterEvidence, VOZ_DEF(sourcePath, ""), VOZ_DEF(chapter, ""), VOZ_DEF(quote, ""))

// One proposed codex entry; the same record serves characters, items and locations.
struct ManuscriptCharacterCandidate {
  std::string id;
  std::string name;
  std::string kind;
  float confidence = 0;
  std::string firstSeen;
  std::vector<std::string> chapters;
  std::string description;
  std::vector<std::string> coverage;
  std::vector<ManuscriptCharacterEvidence> evidence;
  std::string proposedCodexDescription;
  std::vector<std::string> warnings;
  std::optional<std::string> existingCodexPath;
};
VOZ_RECORD(ManuscriptCharacterCandidate, VOZ_DEF(id, ""), VOZ_DEF(name, ""), VOZ_DEF(kind, ""),
           VOZ_DEF(confidence, 0.0f), VOZ_DEF(firstSeen, ""), VOZ_DEF(chapters, std::vector<std::string>{}),
           VOZ_DEF(description, ""), VOZ_DEF(coverage, std::vector<std::string>{}),
           VOZ_DEF(evidence, std::vector<ManuscriptCharacterEvidence>{}), VOZ_DEF(proposedCodexDescription, ""),
           VOZ_DEF(warnings, std::vector<std::string>{}), VOZ_OPT_DEF(existingCodexPath))

// One discovery run of one kind: the command answer and the cache file's body.
struct GenerateManuscriptCharacterCandidatesResult {
  std::string summary;
  std::string contextSummary;
  std::uint64_t evidenceCount = 0;
  std::string generatedAt;
  std::optional<std::string> responseId;
  std::optional<std::string> provenanceId;
  std::optional<std::string> sourceSelectionHash;
  std::vector<ManuscriptCharacterCandidate> candidates;
};
VOZ_RECORD(GenerateManuscriptCharacterCandidatesResult, VOZ_DEF(summary, ""), VOZ_DEF(contextSummary, ""),
           VOZ_DEF(evidenceCount, std::uint64_t{0}).as_usize(), VOZ_DEF(generatedAt, ""), VOZ_OPT_DEF(responseId),
           VOZ_OPT_DEF(provenanceId), VOZ_OPT_DEF(sourceSelectionHash),
           VOZ_DEF(candidates, std::vector<ManuscriptCharacterCandidate>{}))

// get_manuscript_intelligence_context: the evidence text the discovery runs send.
struct ManuscriptIntelligenceContextResult {
  std::uint64_t evidenceCount = 0;
  std::string context;
};
VOZ_RECORD(ManuscriptIntelligenceContextResult, VOZ_REQ(evidenceCount).as_usize(), VOZ_REQ(context))

struct GenerateCodexItemDescriptionResult {
  std::string description;
  std::string contextSource;
  std::optional<std::string> provenanceId;
};
VOZ_RECORD(GenerateCodexItemDescriptionResult, VOZ_REQ(description), VOZ_REQ(contextSource), VOZ_OPT(provenanceId))

}  // namespace voz::records
