// The research tools of the AI advisor: a search over the research library, the research
// linked to a manuscript path, one source by its citation key, and the canon and continuity
// notes of a target. They only read; a project without a research database gets an empty one.
//
// The advisor's tool dispatcher hands every call whose name `is_research_tool` accepts to
// `execute_research_tool_call`, with the project folder of the advisor request and the call's
// arguments parsed from the model's JSON text. The answer is a JSON object whose members are in
// ascending byte order of their keys once written (json::to_compact); an error text is meant
// for the model to read and goes back to it as the tool's output.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>

#include "records/json.hpp"
#include "records/result.hpp"

namespace voz::research {

inline constexpr std::array<std::string_view, 4> kResearchToolNames = {
    "search_research", "get_research_for_context", "get_source_by_citation_key", "get_research_continuity_notes"};

// True for exactly the four names above (case matters).
bool is_research_tool(std::string_view tool_name);

// Runs one research tool. `arguments` is normally an object; members that are not strings
// count as absent. Errors: "Unsupported Research Desk tool: <name>", the missing-argument
// texts of search_research and get_source_by_citation_key, the project-folder and database
// texts of the research commands, and SQLite's own texts.
//
//   search_research              {query, scopeType?, kind?}
//   get_research_for_context     {path | targetPath}
//   get_source_by_citation_key   {citationKey | citation_key}
//   get_research_continuity_notes {targetType | target_type, targetId | target_id}
Result<json::Value> execute_research_tool_call(const std::filesystem::path& project_root, std::string_view tool_name,
                                               const json::Value& arguments);

}  // namespace voz::research
