/*
 * Defines the project's command registration, which leaves the table unchanged.
 */
#include "project/commands.hpp"

namespace voz::project {
void register_project_commands(app::CommandTable&) {}
}
