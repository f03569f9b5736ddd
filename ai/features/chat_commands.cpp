#include "ai/features/chat_commands.hpp"

#include "ai/features/act_summary_input.hpp"
#include "ai/features/character_chat.hpp"
#include "ai/features/chat_sessions.hpp"
#include "ai/features/persona_config.hpp"

namespace voz::ai {

void register_ai_chat_commands(core::CommandTable& t) {
  using core::Mode;
  using core::RequestArg;
  core::add_command(
      t, "load_ai_chat_session", Mode::Sync,
      [](records::AIChatSessionRequest r) { return load_ai_chat_session(r); },
      RequestArg<records::AIChatSessionRequest>{});
  core::add_command(
      t, "save_ai_chat_session", Mode::Sync,
      [](records::SaveAIChatSessionRequest r) { return save_ai_chat_session(r); },
      RequestArg<records::SaveAIChatSessionRequest>{});
  core::add_command(
      t, "clear_ai_chat_session", Mode::Sync,
      [](records::AIChatSessionRequest r) { return clear_ai_chat_session(r); },
      RequestArg<records::AIChatSessionRequest>{});
  core::add_command(
      t, "load_persona_config", Mode::Sync,
      [](records::PersonaConfigRequest r) { return load_persona_config(r); },
      RequestArg<records::PersonaConfigRequest>{});
  core::add_command(
      t, "save_persona_config", Mode::Sync,
      [](records::SavePersonaConfigRequest r) { return save_persona_config(r); },
      RequestArg<records::SavePersonaConfigRequest>{});
  core::add_command(
      t, "get_character_chat_manuscript_context", Mode::Sync,
      [](records::CharacterChatBoundaryRequest r) { return get_character_chat_manuscript_context(r); },
      RequestArg<records::CharacterChatBoundaryRequest>{});
  core::add_command(
      t, "build_act_summary_input_for_manuscript_unit", Mode::Async,
      [](records::BuildActSummaryInputRequest r) { return build_act_summary_input_for_manuscript_unit(r); },
      RequestArg<records::BuildActSummaryInputRequest>{});
}

}  // namespace voz::ai
