// The cover and image generation commands: cover concepts, cover description, style defaults,
// a free image, the flat wraparound cover and its desk mock-up.
#pragma once

#include "core/command_table.hpp"

namespace voz::ai {

void register_image_generation_commands(core::CommandTable& table);

}  // namespace voz::ai
