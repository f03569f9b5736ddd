#include "app/table/command_registry.hpp"

#include "app/commands/commands.hpp"
#include "project/commands.hpp"
#ifdef VOZ_HAVE_MANUSCRIPT
#include "project/manuscript/chapters.hpp"
#include "project/manuscript/commands.hpp"
#include "project/manuscript/units.hpp"
#include "project/manuscript_rules.hpp"
#endif

namespace voz::app {

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    register_app_commands(t);
    project::register_project_commands(t);
#ifdef VOZ_HAVE_MANUSCRIPT
    // the project-file layer titles chapters with the manuscript layer's rules
    project::install_manuscript_rules({&project::infer_manuscript_unit_type,
                                       &project::is_printable_manuscript_unit_type,
                                       &project::derived_chapter_number_for_path,
                                       &project::derived_chapter_display_title, &project::author_chapter_title,
                                       &project::strip_generic_chapter_prefix});
    project::register_manuscript_commands(t);
#endif
    sort_table(t);
    return t;
  }();
  return table;
}

}  // namespace voz::app
