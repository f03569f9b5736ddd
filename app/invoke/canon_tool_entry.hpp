// The runner's entry to the advisor's canon tools, which are not commands of the interface:
//   vozododer-invoke execute_canon_tool_call '{"projectPath": P, "call": {"id": I,
//     "name": TOOL, "arguments": "<the tool's arguments as JSON text>"}}'
#pragma once

#include <string>
#include <string_view>

#include "records/json.hpp"

namespace voz::app {

inline constexpr std::string_view kCanonToolEntry = "execute_canon_tool_call";

struct EntryOutcome {
  bool ok = false;
  std::string text;  // the tool's output as compact JSON, or the error text
};
EntryOutcome run_canon_tool_entry(const json::Value& args);

}  // namespace voz::app
