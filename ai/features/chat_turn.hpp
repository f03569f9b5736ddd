// generate_ai_chat_response: one Editorial Board, character or Manuscript Intelligence chat
// turn. The interface sends the whole conversation; the turn goes to the managed gateway (with
// the persona's advisor tools) or to a local Ollama server, and its answer gets a provenance
// record. A provider failure is an answer with `ok` false, not an error.
#pragma once

#include "core/command_table.hpp"
#include "records/requests/ai.hpp"
#include "records/results/ai_chat.hpp"

namespace voz::ai {

Result<records::GenerateAIChatResponseResult> generate_ai_chat_response(
    const core::AppHandle& app, const records::GenerateAIResponseRequest& request);

}  // namespace voz::ai
