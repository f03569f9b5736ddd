#include "app/table/command_registry.hpp"

#include "ai/features/commands.hpp"
#include "ai/transport/commands.hpp"
#include "app/commands/commands.hpp"
#include "app/commands/preferences.hpp"
#include "codex/assets/commands.hpp"
#include "codex/commands.hpp"
#include "library/commands.hpp"
#include "notes/commands.hpp"
#include "output/preview/commands.hpp"
#include "output/commands.hpp"
#include "project/documents/commands.hpp"
#include "project/manuscript/commands.hpp"
#include "project/search/commands.hpp"
#include "research/commands.hpp"

namespace voz::app {

namespace {

void register_ai_transport(core::CommandTable& t) {
  ai::register_ai_transport_commands(t, [](const core::AppHandle& app) {
    auto prefs = read_editor_preferences(app);
    return prefs ? prefs->aiModelPricing : ai::PriceList{};
  });
}

// Every subsystem's commands, one group after another, the most used first. A table built for
// one command stops at the group that has it, so a runner call does not go through the code of
// every other group.
void add_every_command(core::CommandTable& t) {
  using Group = void (*)(core::CommandTable&);
  static constexpr Group groups[] = {
      project::register_document_commands,
      project::register_manuscript_commands,
      project::register_search_commands,
      register_app_commands,
      research::register_research_commands,
      codex::register_codex_commands,
      codex::register_asset_commands,
      notes::register_notes_commands,
      library::register_library_commands,
      register_ai_transport,
      ai::register_ai_feature_commands,
      output::register_book_preview_commands,
      output::register_output_commands,
  };
  for (Group add : groups) {
    add(t);
    if (t.only && !t.entries.empty()) return;
  }
}

}  // namespace

const core::CommandTable& command_table() {
  static const core::CommandTable table = [] {
    core::CommandTable t;
    add_every_command(t);
    core::sort_table(t);
    return t;
  }();
  return table;
}

core::CommandTable command_table_for(std::string_view name) {
  core::CommandTable t;
  t.only = std::string(name);
  add_every_command(t);
  return t;
}

}  // namespace voz::app
