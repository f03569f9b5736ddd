#include "ai/features/commands.hpp"

#include "ai/features/advisor_tools.hpp"
#include "ai/features/generate.hpp"

namespace voz::ai {

void register_ai_feature_commands(core::CommandTable& t) {
  using core::AppArg;
  using core::AppHandle;
  using core::Mode;
  using core::RequestArg;
  // A turn waits on the gateway and runs its tools in between: it takes a blocking-pool
  // thread, so a slow model never holds a runtime thread.
  core::add_command(
      t, "generate_ai_response", Mode::AsyncBlocking,
      [](const AppHandle& app, records::GenerateAIResponseRequest r) { return generate_ai_response(app, r); }, AppArg{},
      RequestArg<records::GenerateAIResponseRequest>{});
  core::add_command(
      t, "preview_ai_chat_tools", Mode::Sync,
      [](records::GenerateAIResponseRequest r) -> Result<std::vector<records::AdvisorToolPreviewLine>> {
        return preview_ai_chat_tools(r);
      },
      RequestArg<records::GenerateAIResponseRequest>{});
}

}  // namespace voz::ai
