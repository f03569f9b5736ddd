// Answers of the codex commands and of the advisor's canon tools, and the change proposal the
// tools hand back (also read back from tool outputs by the advisor loop).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace voz::records {

// One row of list_codex_entries.
struct CodexEntrySummary {
  std::string path;
  std::string entryType;
  std::string name;
  std::vector<std::string> aliases;
  std::string shortDescription;
  std::vector<std::string> categories;
  std::vector<std::string> tags;
  bool global = false;
  bool operator==(const CodexEntrySummary&) const = default;
};
VOZ_RECORD(CodexEntrySummary, VOZ_REQ(path), VOZ_REQ(entryType), VOZ_REQ(name), VOZ_REQ(aliases),
           VOZ_REQ(shortDescription), VOZ_REQ(categories), VOZ_REQ(tags), VOZ_REQ(global))

// One codex entry as the canon tools report it.
struct CanonLookupResult {
  std::string projectPath;
  std::string path;
  std::string entryType;
  std::string name;
  std::optional<std::string> title;
  std::vector<std::string> aliases;
  std::string summary;
  std::string sourceExcerpt;
  bool operator==(const CanonLookupResult&) const = default;
};
VOZ_RECORD(CanonLookupResult, VOZ_REQ(projectPath), VOZ_REQ(path), VOZ_REQ(entryType), VOZ_REQ(name), VOZ_OPT(title),
           VOZ_REQ(aliases), VOZ_REQ(summary), VOZ_REQ(sourceExcerpt))

struct CanonSearchResultItem {
  std::string path;
  std::string entryType;
  std::string name;
  std::optional<std::string> title;
  std::string summary;
  std::uint64_t score = 0;
  bool operator==(const CanonSearchResultItem&) const = default;
};
VOZ_RECORD(CanonSearchResultItem, VOZ_REQ(path), VOZ_REQ(entryType), VOZ_REQ(name), VOZ_OPT(title), VOZ_REQ(summary),
           VOZ_REQ(score))

// The answer of the search_codex tool: at most eight hits, best first.
struct CanonSearchResult {
  std::string projectPath;
  std::string query;
  std::optional<std::string> entryType;
  std::vector<CanonSearchResultItem> results;
};
VOZ_RECORD(CanonSearchResult, VOZ_REQ(projectPath), VOZ_REQ(query), VOZ_OPT(entryType), VOZ_REQ(results))

struct CanonListEntrySummary {
  std::string path;
  std::string entryType;
  std::string name;
  std::optional<std::string> title;
  std::vector<std::string> aliases;
  std::string summary;
  bool operator==(const CanonListEntrySummary&) const = default;
};
VOZ_RECORD(CanonListEntrySummary, VOZ_REQ(path), VOZ_REQ(entryType), VOZ_REQ(name), VOZ_OPT(title), VOZ_REQ(aliases),
           VOZ_REQ(summary))

// The answer of the list_codex_entries tool.
struct CanonListResult {
  std::string projectPath;
  std::string entryType;
  std::vector<CanonListEntrySummary> entries;
};
VOZ_RECORD(CanonListResult, VOZ_REQ(projectPath), VOZ_REQ(entryType), VOZ_REQ(entries))

// A proposed new codex entry or change to one. The tools only return it; the author applies
// it. Every key is required when read back except the four optional texts.
struct CanonMutationProposal {
  std::string projectPath;
  std::string type;
  std::string action;
  std::string entryType;
  std::string path;
  std::string name;
  std::optional<std::string> title;
  std::optional<std::string> targetSection;
  std::string changeSummary;
  std::string originalExcerpt;
  std::string proposedMarkdown;
  std::optional<std::string> soulPath;
  std::optional<std::string> proposedSoulMarkdown;
  bool applied = false;
  std::vector<std::string> warnings;
  bool operator==(const CanonMutationProposal&) const = default;
};
VOZ_RECORD(CanonMutationProposal, VOZ_REQ(projectPath), VOZ_REQ(type), VOZ_REQ(action), VOZ_REQ(entryType),
           VOZ_REQ(path), VOZ_REQ(name), VOZ_OPT(title), VOZ_OPT(targetSection), VOZ_REQ(changeSummary),
           VOZ_REQ(originalExcerpt), VOZ_REQ(proposedMarkdown), VOZ_OPT(soulPath), VOZ_OPT(proposedSoulMarkdown),
           VOZ_REQ(applied), VOZ_REQ(warnings))

// The proposal a tool output holds, or none when the output is any other answer (a tool
// output counts as a proposal exactly when it reads as one).
inline std::optional<CanonMutationProposal> canon_proposal_from_tool_output(const json::Value& output) {
  auto read = rec::read_value<CanonMutationProposal>(output);
  if (!read) return std::nullopt;
  return std::move(read).value();
}

}  // namespace voz::records
