// Requests of the codex commands.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace voz::records {

// `request` of create_codex_entry. `description` is a second key of `shortDescription`;
// owner, currentLocation and baseLocation are accepted and not written anywhere.
struct CreateCodexEntryRequest {
  std::string projectPath;
  std::string entryType;
  std::string name;
  std::vector<std::string> aliases;
  std::string shortDescription;
  std::string parentLocation;
  std::string owner;
  std::string currentLocation;
  std::string significance;
  std::string purpose;
  std::string baseLocation;
  std::vector<std::string> members;
  std::vector<std::string> categories;
  std::vector<std::string> tags;
  std::optional<bool> global;
};
VOZ_RECORD(CreateCodexEntryRequest, VOZ_REQ(projectPath), VOZ_REQ(entryType), VOZ_REQ(name),
           VOZ_DEF(aliases, std::vector<std::string>{}),
           VOZ_DEF(shortDescription, std::string()).with_alias("description"), VOZ_DEF(parentLocation, std::string()),
           VOZ_DEF(owner, std::string()), VOZ_DEF(currentLocation, std::string()), VOZ_DEF(significance, std::string()),
           VOZ_DEF(purpose, std::string()), VOZ_DEF(baseLocation, std::string()),
           VOZ_DEF(members, std::vector<std::string>{}), VOZ_DEF(categories, std::vector<std::string>{}),
           VOZ_DEF(tags, std::vector<std::string>{}), VOZ_OPT(global))

// `request` of list_codex_entries.
struct ListCodexEntriesRequest {
  std::string projectPath;
  std::optional<std::string> query;
  std::optional<std::string> entryType;
  std::optional<bool> global;
};
VOZ_RECORD(ListCodexEntriesRequest, VOZ_REQ(projectPath), VOZ_OPT(query), VOZ_OPT(entryType), VOZ_OPT(global))

// `request` of create_section_item.
struct CreateSectionItemRequest {
  std::string projectPath;
  std::string section;
  std::optional<std::string> parentPath;
};
VOZ_RECORD(CreateSectionItemRequest, VOZ_REQ(projectPath), VOZ_REQ(section), VOZ_OPT(parentPath))

}  // namespace voz::records

namespace voz::records {

// One function call of the advisor's model: its id (not used by the tools), the tool's name
// and the arguments as the JSON text the model wrote.
struct CanonToolCall {
  std::string id;
  std::string name;
  std::string arguments;
};
VOZ_RECORD(CanonToolCall, VOZ_DEF(id, std::string()), VOZ_REQ(name), VOZ_DEF(arguments, std::string()))

// The runner's execute_canon_tool_call entry: one tool call against a project folder.
struct ExecuteCanonToolCallRequest {
  std::string projectPath;
  CanonToolCall call;
};
VOZ_RECORD(ExecuteCanonToolCallRequest, VOZ_REQ(projectPath), VOZ_REQ(call))

}  // namespace voz::records
