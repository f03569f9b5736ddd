// The page's contract: every command of a table with its argument keys and its answer, and every
// record and enumeration they use, written as one TypeScript module.
#pragma once

#include <string>

#include "core/command_table.hpp"

namespace voz::app {

// The module's text. A record is stated as the reader takes it where the page sends it (fields
// the reader may go without are optional) and as the writer writes it where the page receives
// it (only fields the writer may leave out are optional); a record sent both ways whose two
// forms differ is stated twice, the form the page sends named `<Name>Input`. Enumerations are
// unions of their names. Fails (throws std::runtime_error) when two different records or
// enumerations share a name.
std::string typescript_contract(const core::CommandTable& table);

}  // namespace voz::app
