// What a test build of the shell (vozododer-test) takes from its environment so that the
// Xvfb tests can drive it; the shipped program links the empty answers and reads none of it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "context/public_settings.hpp"

namespace voz::shell::hooks {

// The updater's verification key in place of the built-in one (VOZODODER_UPDATER_PUBKEY).
std::optional<std::string> updater_key_override();

// A release feed in place of the built-in one (VOZODODER_UPDATER_ENDPOINT), for a loopback
// server; with it the feed and its builds may come over plain http.
std::optional<std::string> updater_endpoint_override();

// A folder whose files are served at the application's address in place of the embedded
// interface (VOZODODER_TEST_PAGES), so that a test can put a hostile page in the window.
std::optional<std::filesystem::path> test_pages_dir();

// The interface's public settings from the environment (PUBLIC_VOZODODER_AUTH_URL and the
// others the interface build reads) in place of those it was built with, when any of them is
// set: so that a test can point the window's sign-in at a stand-in of the service.
std::optional<std::vector<context::PublicSetting>> public_settings_override();

// Whether the page's console messages go to standard output, for the tests' logs.
bool page_console_to_stdout();

}  // namespace voz::shell::hooks
