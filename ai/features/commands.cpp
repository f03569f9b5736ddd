/*
 * Fills the command table with the AI feature commands, tying each name the interface calls to a
 * handler, a threading mode and the descriptors its arguments are read with. Commands that wait on
 * a model or gateway use the blocking pool; loads, saves and previews are registered as Sync. The
 * descriptors must follow the handler's parameters in order, so a handler that takes the app
 * handle first has AppArg before its request. The discovery commands go through two small local
 * helpers, because they differ in name and kind alone.
 */
#include "ai/features/commands.hpp"

#include "ai/features/act_summary.hpp"
#include "ai/features/act_summary_input.hpp"
#include "ai/features/advisor_tools.hpp"
#include "ai/features/character_chat.hpp"
#include "ai/features/chat_sessions.hpp"
#include "ai/features/chat_turn.hpp"
#include "ai/features/codex_item_description.hpp"
#include "ai/features/cover_image.hpp"
#include "ai/features/cover_text.hpp"
#include "ai/features/discovery.hpp"
#include "ai/features/generate.hpp"
#include "ai/features/image_generation.hpp"
#include "ai/features/note_title.hpp"
#include "ai/features/persona_config.hpp"
#include "ai/features/snapshot_message.hpp"

namespace voz::ai {

void register_ai_feature_commands(core::CommandTable& t) {
  using core::AppArg;
  using core::AppHandle;
  using core::Mode;
  using core::RequestArg;
  using core::TextArg;

  // A turn waits on the gateway and runs its tools in between: it takes a blocking-pool
  // thread, so a slow model never holds a runtime thread.
  core::add_command(t, "generate_ai_response", Mode::AsyncBlocking, &generate_ai_response, AppArg{},
                    RequestArg<records::GenerateAIResponseRequest>{});
  // The lambda takes the request by value and spells out its return type, so the table is given a
  // Result of preview lines whatever form the function itself returns.
  core::add_command(
      t, "preview_ai_chat_tools", Mode::Sync,
      [](records::GenerateAIResponseRequest r) -> Result<std::vector<records::AdvisorToolPreviewLine>> {
        return preview_ai_chat_tools(r);
      },
      RequestArg<records::GenerateAIResponseRequest>{});

  // chat sessions, personas and the chat-side generators
  core::add_command(t, "load_ai_chat_session", Mode::Sync, &load_ai_chat_session,
                    RequestArg<records::AIChatSessionRequest>{});
  // Saving has a request type of its own, while loading and clearing share one and so name a
  // conversation by the same fields.
  core::add_command(t, "save_ai_chat_session", Mode::Sync, &save_ai_chat_session,
                    RequestArg<records::SaveAIChatSessionRequest>{});
  core::add_command(t, "clear_ai_chat_session", Mode::Sync, &clear_ai_chat_session,
                    RequestArg<records::AIChatSessionRequest>{});
  // As with the chat sessions, loading and saving a persona use different request types; swapping
  // them would not match the handlers' parameters.
  core::add_command(t, "load_persona_config", Mode::Sync, &load_persona_config,
                    RequestArg<records::PersonaConfigRequest>{});
  core::add_command(t, "save_persona_config", Mode::Sync, &save_persona_config,
                    RequestArg<records::SavePersonaConfigRequest>{});
  core::add_command(t, "get_character_chat_manuscript_context", Mode::Sync, &get_character_chat_manuscript_context,
                    RequestArg<records::CharacterChatBoundaryRequest>{});
  // The single registration here with Mode::Async. It builds the input for an act summary and
  // takes no app handle, unlike the command that generates the summary, which goes to the blocking
  // pool.
  core::add_command(t, "build_act_summary_input_for_manuscript_unit", Mode::Async,
                    &build_act_summary_input_for_manuscript_unit, RequestArg<records::BuildActSummaryInputRequest>{});
  // The generating commands wait on a model: each takes a blocking-pool thread.
  core::add_command(t, "generate_ai_chat_response", Mode::AsyncBlocking, &generate_ai_chat_response, AppArg{},
                    RequestArg<records::GenerateAIResponseRequest>{});
  // The app handle comes first and the request second, matching the handler's signature; the other
  // text generators below keep the same order.
  core::add_command(t, "generate_act_summary_for_manuscript_unit", Mode::AsyncBlocking,
                    &generate_act_summary_for_manuscript_unit, AppArg{},
                    RequestArg<records::GenerateActSummaryRequest>{});
  core::add_command(t, "generate_captured_ai_note_title", Mode::AsyncBlocking, &generate_captured_ai_note_title,
                    AppArg{}, RequestArg<records::GenerateCapturedAINoteTitleRequest>{});
  core::add_command(t, "generate_book_snapshot_message", Mode::AsyncBlocking, &generate_book_snapshot_message, AppArg{},
                    RequestArg<records::GenerateBookSnapshotMessageRequest>{});

  // covers and images
  core::add_command(t, "generate_book_cover_concepts", Mode::AsyncBlocking, &generate_book_cover_concepts, AppArg{},
                    RequestArg<records::GenerateBookCoverConceptsRequest>{});
  core::add_command(t, "generate_book_cover_image_prompt", Mode::AsyncBlocking, &generate_book_cover_image_prompt,
                    AppArg{}, RequestArg<records::GenerateBookCoverImagePromptRequest>{});
  core::add_command(t, "generate_book_cover_style_defaults", Mode::AsyncBlocking, &generate_book_cover_style_defaults,
                    AppArg{}, RequestArg<records::GenerateBookCoverStyleDefaultsRequest>{});
  // Each waits on the gateway for as long as the image takes: a blocking-pool thread.
  core::add_command(t, "generate_openai_image", Mode::AsyncBlocking, &generate_openai_image,
                    RequestArg<records::GenerateOpenAIImageRequest>{});
  // The image handlers take their request alone, so AppArg is left out for all three; adding it
  // would no longer match their signatures.
  core::add_command(t, "generate_book_cover_image", Mode::AsyncBlocking, &generate_book_cover_image,
                    RequestArg<records::GenerateBookCoverImageRequest>{});
  core::add_command(t, "generate_book_cover_desk_mockup_image", Mode::AsyncBlocking,
                    &generate_book_cover_desk_mockup_image,
                    RequestArg<records::GenerateBookCoverDeskMockupImageRequest>{});

  // manuscript discovery
  using Request = records::GenerateManuscriptCharacterCandidatesRequest;
  // A run waits on the gateway: it takes a blocking-pool thread, as the other gateway calls do.
  const auto run = [&t](const char* name, DiscoveryKind kind) {
    // kind is captured by value because the handler is called long after this helper has returned.
    // The table reference belongs to the helper alone and is not carried into the handler.
    core::add_command(
        t, name, Mode::AsyncBlocking,
        [kind](const AppHandle& app, Request r) { return generate_manuscript_discovery_candidates(app, r, kind); },
        AppArg{}, RequestArg<Request>{});
  };
  // Three command names share one handler and one request type, and the kind decides what a run
  // looks for. A new kind needs a line here and one in the load group below.
  run("generate_manuscript_character_candidates", DiscoveryKind::Character);
  run("generate_manuscript_item_candidates", DiscoveryKind::Item);
  run("generate_manuscript_location_candidates", DiscoveryKind::Location);
  const auto load = [&t](const char* name, DiscoveryKind kind) {
    // Loading takes just the project path, read from the argument named "projectPath", and runs as
    // Sync because it does not start a discovery run. The path is held by value as the handler's
    // own string.
    core::add_command(
        t, name, Mode::Sync,
        [kind](std::string project_path) { return load_manuscript_discovery_candidates(project_path, kind); },
        TextArg{"projectPath"});
  };
  // These names must pair with the same kinds as the generate commands above, or the interface
  // would load the candidates of another kind.
  load("load_manuscript_character_candidates", DiscoveryKind::Character);
  load("load_manuscript_item_candidates", DiscoveryKind::Item);
  load("load_manuscript_location_candidates", DiscoveryKind::Location);
  // Takes the bare project path as text, not a request record, like the candidate loads.
  core::add_command(t, "get_manuscript_intelligence_context", Mode::Sync, &get_manuscript_intelligence_context,
                    TextArg{"projectPath"});
  // Makes a gateway call for the description, hence the blocking pool and the app handle.
  core::add_command(t, "generate_codex_item_description", Mode::AsyncBlocking, &generate_codex_item_description,
                    AppArg{}, RequestArg<records::GenerateCodexItemDescriptionRequest>{});
}

}  // namespace voz::ai
