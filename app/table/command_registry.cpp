#include "app/table/command_registry.hpp"

#include "app/commands/commands.hpp"
#include "project/commands.hpp"
#include "project/manuscript/commands.hpp"

namespace voz::app {

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    register_app_commands(t);
    project::register_project_commands(t);
    project::register_manuscript_commands(t);
    sort_table(t);
    return t;
  }();
  return table;
}

}  // namespace voz::app
