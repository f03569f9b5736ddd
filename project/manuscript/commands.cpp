#include "project/manuscript/commands.hpp"

namespace voz::project {
void register_manuscript_commands(app::CommandTable&) {}
}
