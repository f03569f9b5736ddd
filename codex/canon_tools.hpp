// The advisor's canon tools: every function call of the advisor that the tool-call loop does
// not answer itself comes here with the project folder of the advisor request. Codex lookups,
// searches, listings and change proposals are answered from the files on disk; the research
// tools (search_research, get_research_for_context, get_source_by_citation_key and
// get_research_continuity_notes) are handed on to the research library. No tool writes a file.
//
// An answer is a JSON value (objects list their members in ascending byte order once
// written); an error text is written for the model to read, and the loop hands it back to the
// model as the tool's output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/json.hpp"
#include "records/result.hpp"

namespace voz::codex {

// The codex folder type a get_<type>_context tool looks in.
std::optional<std::string> codex_type_for_tool_name(std::string_view tool_name);

// The soft answer of a context tool whose entry does not exist.
json::Value missing_canon_lookup_result(std::string_view project_path_text, std::string_view folder_type,
                                        std::string_view requested_name, std::string_view message);

// Runs one tool call: `arguments` is the JSON text the model wrote (text that is not JSON
// counts as an empty object).
Result<json::Value> execute_canon_tool_call(std::string_view project_path, std::string_view tool_name,
                                            std::string_view arguments);

}  // namespace voz::codex
