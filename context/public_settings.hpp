// The interface's public settings given when a program starts instead of when the interface
// is built, for the programs that point the page at loopback stand-ins of the sign-in service
// and the AI gateway (the test host and the shell's test build; the shipped application never
// calls these): the settings module the page reads at /_app/env.js and the page's headers, whose
// policy lets it connect to the addresses among them, as a build with these settings would.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/result.hpp"

namespace voz::context {

struct PublicSetting {
  std::string_view name;  // the variable the interface build reads it from
  bool address;           // one the page connects to, allowed by its policy
  std::string value;
};

// Every public setting, each from the environment variable of its name (empty when unset).
std::vector<PublicSetting> public_settings_from_environment();

struct PageSettings {
  std::string module;                                        // /_app/env.js
  std::vector<std::pair<std::string, std::string>> headers;  // for every file of the page
};

// The page as a build with these settings serves it; refuses an address that is not a plain
// http or https address, naming the setting.
Result<PageSettings> page_settings_of(const std::vector<PublicSetting>& settings);

}  // namespace voz::context
