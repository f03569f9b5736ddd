#pragma once
#include "app/core/command_table.hpp"

namespace voz::app {
// Every command of the application, built once.
const CommandTable& command_table();
}
