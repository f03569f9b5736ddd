#pragma once
#include "core/command_table.hpp"

namespace voz::app {
// Every command of the application, built once.
const core::CommandTable& command_table();
}
