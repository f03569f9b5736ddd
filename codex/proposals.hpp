// Proposals to change the story bible. The advisor never writes codex files: it gets back the
// section an update concerns with the Markdown proposed for it, or the path and whole text of
// a new entry, and the author decides whether to apply it. Nothing here writes a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "codex/lookup.hpp"
#include "records/json.hpp"
#include "records/result.hpp"
#include "records/results/codex.hpp"

namespace voz::codex {

inline constexpr std::string_view kProposalOnlyWarning = "This is a proposal only. No project files were modified.";

// A narrative role named in the texts ("mentor", "love interest", ...), longest names tried
// first; none unless the texts mention "role" somewhere.
std::optional<std::string> narrative_role_from_proposal_text(std::string_view change_summary,
                                                             std::string_view proposed_markdown);
// Each word's first character upper-cased, words joined with single spaces.
std::string title_case(std::string_view text);
// An object as given, an array of {name, value} pairs as an object, anything else {}.
json::Value field_entries_as_object(const json::Value& value);

struct UpdateProposalInput {
  std::string entry_type;         // any codex type word
  std::string name;               // trimmed
  std::string change_summary;     // trimmed
  std::string target_section;     // as sent
  std::string proposed_markdown;  // as sent
};
Result<records::CanonMutationProposal> propose_codex_update(const CanonProject& project,
                                                            const UpdateProposalInput& input);

// The update of a character that the propose_character_update tool asks for.
Result<records::CanonMutationProposal> propose_character_update(const CanonProject& project, std::string_view name,
                                                                std::string_view change_summary,
                                                                std::string_view target_section,
                                                                std::string_view proposed_markdown);

struct CreateProposalInput {
  std::string entry_type;
  std::string name;            // trimmed
  std::string change_summary;  // trimmed
  json::Value fields = json::Value::object();
  json::Value custom_fields = json::Value::object();
  std::string markdown_body;  // as sent
  std::string soul_markdown;  // as sent
};
Result<records::CanonMutationProposal> propose_codex_create(const CanonProject& project,
                                                            const CreateProposalInput& input);

}  // namespace voz::codex
