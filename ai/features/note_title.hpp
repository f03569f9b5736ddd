// generate_captured_ai_note_title: a short title for an Editorial Board answer saved as a
// note, asked of the model and cleaned like every captured note's title. The note is only read.
#pragma once

#include "core/command_table.hpp"
#include "records/requests/ai_chat.hpp"
#include "records/results/ai_chat.hpp"

namespace voz::ai {

inline constexpr std::string_view kNoteTitleSystemPrompt =
    "Create a concise title for a saved Editorial Board note. Return only the title, no Markdown, no quotation "
    "marks, no trailing punctuation unless it is part of a quoted manuscript word. Keep it under 10 words.";

Result<records::GenerateCapturedAINoteTitleResult> generate_captured_ai_note_title(
    const core::AppHandle& app, const records::GenerateCapturedAINoteTitleRequest& request);

}  // namespace voz::ai
