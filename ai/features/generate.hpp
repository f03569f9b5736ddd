// generate_ai_response: one conversation to a model through the managed gateway (with the
// advisor tool loop for chat turns) or a local Ollama server, one answer back, and a provenance
// record of it.
#pragma once

#include "core/command_table.hpp"
#include "records/requests/ai.hpp"
#include "records/results/ai.hpp"

namespace voz::ai {

Result<records::GenerateAIResponseResult> generate_ai_response(const core::AppHandle& app,
                                                               const records::GenerateAIResponseRequest& request);

}  // namespace voz::ai
