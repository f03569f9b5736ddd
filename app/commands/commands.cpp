#include "app/commands/commands.hpp"

#include "app/commands/app_log.hpp"
#include "app/commands/preferences.hpp"

namespace voz::app {

void register_app_commands(CommandTable& t) {
  add_command(t, "get_editor_preferences", Mode::Sync,
              [](const AppHandle& app) { return get_editor_preferences(app); }, AppArg{});
  add_command(t, "save_editor_preferences", Mode::Sync,
              [](const AppHandle& app, records::EditorPreferences p) { return save_editor_preferences(app, std::move(p)); },
              AppArg{}, RequestArg<records::EditorPreferences>{"preferences"});
  add_command(t, "get_openai_api_key_status", Mode::Sync,
              [](const AppHandle& app) { return get_openai_api_key_status(app); }, AppArg{});
  add_command(t, "append_sidebar_timing_log", Mode::Sync,
              [](SidebarTimingLogRequest r) { return append_sidebar_timing_log(r); },
              RequestArg<SidebarTimingLogRequest>{});
}

}  // namespace voz::app
