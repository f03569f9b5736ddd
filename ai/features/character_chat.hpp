// The manuscript a character may know in character chat: the units up to a chosen moment of
// the story, as Markdown blocks for the character's system message.
#pragma once

#include <cstddef>

#include "records/requests/ai_chat.hpp"
#include "records/result.hpp"
#include "records/results/ai_chat.hpp"

namespace voz::ai {

// Total characters of unit text one context may hold; past it the units nearest the chosen
// moment are kept.
inline constexpr std::size_t kCharacterChatContextLimit = 400000;

Result<records::CharacterChatContextResult> get_character_chat_manuscript_context(
    const records::CharacterChatBoundaryRequest& request);

}  // namespace voz::ai
