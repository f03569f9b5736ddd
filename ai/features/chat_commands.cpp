/*
 * Binds the names of the AI chat commands to the functions that carry them out. Each entry joins a
 * name, a run mode, a small lambda and the descriptors of its arguments; the lambda passes the
 * request on and returns the function's result unchanged. Nothing runs during registration.
 */
#include "ai/features/chat_commands.hpp"

#include "ai/features/act_summary.hpp"
#include "ai/features/act_summary_input.hpp"
#include "ai/features/character_chat.hpp"
#include "ai/features/chat_sessions.hpp"
#include "ai/features/chat_turn.hpp"
#include "ai/features/note_title.hpp"
#include "ai/features/persona_config.hpp"
#include "ai/features/snapshot_message.hpp"

namespace voz::ai {

// The argument descriptors at the end of each entry stand in the same order as the lambda's
// parameters and name the same types; change both together.
void register_ai_chat_commands(core::CommandTable& t) {
  using core::AppArg;
  using core::AppHandle;
  using core::Mode;
  using core::RequestArg;
  core::add_command(
      t, "load_ai_chat_session", Mode::Sync, [](records::AIChatSessionRequest r) { return load_ai_chat_session(r); },
      RequestArg<records::AIChatSessionRequest>{});
  // Saving has its own request type because it also carries the messages, whereas loading and
  // clearing share one that just identifies the session.
  core::add_command(
      t, "save_ai_chat_session", Mode::Sync,
      [](records::SaveAIChatSessionRequest r) { return save_ai_chat_session(r); },
      RequestArg<records::SaveAIChatSessionRequest>{});
  core::add_command(
      t, "clear_ai_chat_session", Mode::Sync, [](records::AIChatSessionRequest r) { return clear_ai_chat_session(r); },
      RequestArg<records::AIChatSessionRequest>{});
  core::add_command(
      t, "load_persona_config", Mode::Sync, [](records::PersonaConfigRequest r) { return load_persona_config(r); },
      RequestArg<records::PersonaConfigRequest>{});
  core::add_command(
      t, "save_persona_config", Mode::Sync, [](records::SavePersonaConfigRequest r) { return save_persona_config(r); },
      RequestArg<records::SavePersonaConfigRequest>{});
  core::add_command(
      t, "get_character_chat_manuscript_context", Mode::Sync,
      [](records::CharacterChatBoundaryRequest r) { return get_character_chat_manuscript_context(r); },
      RequestArg<records::CharacterChatBoundaryRequest>{});
  // Building the summary input takes no app handle, unlike generating the summary below.
  core::add_command(
      t, "build_act_summary_input_for_manuscript_unit", Mode::Async,
      [](records::BuildActSummaryInputRequest r) { return build_act_summary_input_for_manuscript_unit(r); },
      RequestArg<records::BuildActSummaryInputRequest>{});
  // The generating commands wait on a model: each takes a blocking-pool thread.
  core::add_command(
      t, "generate_ai_chat_response", Mode::AsyncBlocking,
      [](const AppHandle& app, records::GenerateAIResponseRequest r) { return generate_ai_chat_response(app, r); },
      AppArg{}, RequestArg<records::GenerateAIResponseRequest>{});
  core::add_command(
      t, "generate_act_summary_for_manuscript_unit", Mode::AsyncBlocking,
      [](const AppHandle& app, records::GenerateActSummaryRequest r) {
        return generate_act_summary_for_manuscript_unit(app, r);
      },
      AppArg{}, RequestArg<records::GenerateActSummaryRequest>{});
  core::add_command(
      t, "generate_captured_ai_note_title", Mode::AsyncBlocking,
      [](const AppHandle& app, records::GenerateCapturedAINoteTitleRequest r) {
        return generate_captured_ai_note_title(app, r);
      },
      AppArg{}, RequestArg<records::GenerateCapturedAINoteTitleRequest>{});
  // Like the other generating commands, it must not move to a synchronous mode, where the wait for
  // the model would hold up the caller.
  core::add_command(
      t, "generate_book_snapshot_message", Mode::AsyncBlocking,
      [](const AppHandle& app, records::GenerateBookSnapshotMessageRequest r) {
        return generate_book_snapshot_message(app, r);
      },
      AppArg{}, RequestArg<records::GenerateBookSnapshotMessageRequest>{});
}

}  // namespace voz::ai
