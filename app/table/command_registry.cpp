#include "app/table/command_registry.hpp"

#include "app/commands/commands.hpp"
#include "project/commands.hpp"
#ifdef VOZ_HAVE_MANUSCRIPT
#include "project/manuscript/commands.hpp"
#endif

namespace voz::app {

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    register_app_commands(t);
    project::register_project_commands(t);
#ifdef VOZ_HAVE_MANUSCRIPT
    project::register_manuscript_commands(t);
#endif
    sort_table(t);
    return t;
  }();
  return table;
}

}  // namespace voz::app
