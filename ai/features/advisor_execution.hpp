// Runs one advisor tool call against the book on disk: the two manuscript tools here, every
// other tool through the codex tool executor (which hands the research tools on). The
// arguments are the model's own text and are treated as outside input: nothing they name is
// read outside the project, and no tool writes a file.
#pragma once

#include <filesystem>

#include "ai/transport/responses.hpp"
#include "records/json.hpp"
#include "records/requests/ai.hpp"
#include "records/result.hpp"

namespace voz::ai {

Result<json::Value> execute_advisor_tool_call(const std::filesystem::path& project_root,
                                              const records::GenerateAIResponseRequest& request,
                                              const OpenAIFunctionCall& call);

}  // namespace voz::ai
