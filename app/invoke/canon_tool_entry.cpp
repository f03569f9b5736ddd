/*
 * Decodes JSON arguments into a typed request, runs the canon tool it names on its project, and
 * reports output or error text in one outcome.
 */
#include "app/invoke/canon_tool_entry.hpp"

#include "codex/canon_tools.hpp"
#include "records/record.hpp"
#include "records/requests/codex.hpp"

namespace voz::app {

EntryOutcome run_canon_tool_entry(const json::Value& args) {
  auto request = rec::read_value<records::ExecuteCanonToolCallRequest>(args);
  // The prefix marks a decoding failure; a tool's own error passes on unchanged.
  if (!request) return {false, "invalid arguments for " + std::string(kCanonToolEntry) + ": " + request.error()};
  const auto& r = request.value();
  auto output = codex::execute_canon_tool_call(r.projectPath, r.call.name, r.call.arguments);
  if (!output) return {false, output.error()};
  return {true, json::to_compact(output.value())};
}

}  // namespace voz::app
