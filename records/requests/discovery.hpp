// Requests of the Manuscript Intelligence discovery commands and the codex item description.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace voz::records {

// generate_manuscript_{character,item,location}_candidates: one record for the three kinds.
struct GenerateManuscriptCharacterCandidatesRequest {
  // No field says which of the three kinds is wanted, so the kind has to come from the command
  // that was called, not from this record.
  std::string projectPath;
  std::optional<std::string> model;
  std::optional<std::string> previousResponseId;
  // Has three states: nullopt when no list was sent, an empty list, and a list with names. Test
  // for presence before iterating.
  std::optional<std::vector<std::string>> knownCodexNames;
  std::optional<std::string> aiGatewayUrl;
  std::optional<std::string> aiAccessToken;
};
VOZ_RECORD(GenerateManuscriptCharacterCandidatesRequest, VOZ_REQ(projectPath), VOZ_OPT(model),
           VOZ_OPT(previousResponseId), VOZ_OPT(knownCodexNames), VOZ_OPT(aiGatewayUrl), VOZ_OPT(aiAccessToken))

// generate_codex_item_description
struct GenerateCodexItemDescriptionRequest {
  std::string projectPath;
  std::string itemName;
  // Optional while itemName is required, so an item can be described by name alone; a handler must
  // not rely on having a path to read.
  std::optional<std::string> itemPath;
  std::optional<std::string> model;
  std::optional<std::string> reasoningEffort;
  std::optional<std::string> verbosity;
  std::optional<std::string> aiGatewayUrl;
  std::optional<std::string> aiAccessToken;
};
VOZ_RECORD(GenerateCodexItemDescriptionRequest, VOZ_REQ(projectPath), VOZ_REQ(itemName), VOZ_OPT(itemPath),
           VOZ_OPT(model), VOZ_OPT(reasoningEffort), VOZ_OPT(verbosity), VOZ_OPT(aiGatewayUrl), VOZ_OPT(aiAccessToken))

}  // namespace voz::records
