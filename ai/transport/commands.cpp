#include "ai/transport/commands.hpp"

#include "ai/transport/key_store.hpp"
#include "ai/transport/usage.hpp"

namespace voz::ai {

void register_ai_transport_commands(core::CommandTable& t, PriceSource prices) {
  using core::AppArg;
  using core::AppHandle;
  using core::Mode;
  using core::RequestArg;
  // The calls that wait on a provider run on the blocking pool, so a slow model never holds
  // a runtime thread.
  core::add_command(
      t, "test_ai_provider", Mode::AsyncBlocking,
      [prices](const AppHandle& app, records::TestAIProviderRequest r) { return test_ai_provider(app, r, prices); },
      AppArg{}, RequestArg<records::TestAIProviderRequest>{});
  core::add_command(t, "list_openai_models", Mode::AsyncBlocking, &list_openai_models, AppArg{});
  core::add_command(t, "get_ai_usage_summary", Mode::Sync, &get_ai_usage_summary,
                    RequestArg<records::GetAIUsageSummaryRequest>{});
  core::add_command(t, "save_openai_api_key", Mode::Sync, &save_openai_api_key, AppArg{},
                    RequestArg<records::SaveOpenAiApiKeyRequest>{});
  core::add_command(t, "get_openai_api_key_for_testing", Mode::Sync, &get_openai_api_key_for_testing, AppArg{});
  core::add_command(t, "get_openai_api_key_status", Mode::Sync, &get_openai_api_key_status, AppArg{});
}

}  // namespace voz::ai
