/*
 * Fills a command table with three synchronous commands: reading the editor preferences, saving
 * them, and logging a sidebar timing.
 */
#include "app/commands/commands.hpp"

#include "app/commands/preferences.hpp"
#include "app/commands/sidebar_timing_log.hpp"

namespace voz::app {

void register_app_commands(core::CommandTable& t) {
  using core::AppArg;
  using core::AppHandle;
  using core::Mode;
  using core::RequestArg;
  core::add_command(t, "get_editor_preferences", Mode::Sync, &get_editor_preferences, AppArg{});
  // The preferences arrive under the argument key "preferences"; the lambda takes them by value so
  // they can be moved into the handler.
  core::add_command(
      t, "save_editor_preferences", Mode::Sync,
      [](const AppHandle& app, records::EditorPreferences p) { return save_editor_preferences(app, std::move(p)); },
      AppArg{}, RequestArg<records::EditorPreferences>{"preferences"});
  core::add_command(t, "append_sidebar_timing_log", Mode::Sync, &append_sidebar_timing_log,
                    RequestArg<records::SidebarTimingLogRequest>{});
}

}  // namespace voz::app
