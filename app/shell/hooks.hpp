// What a test build of the shell (vozododer-test) takes from its environment so that the
// Xvfb tests can drive it; the shipped program links the empty answers and reads none of it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace voz::shell::hooks {

// The updater's verification key in place of the built-in one (VOZODODER_UPDATER_PUBKEY).
std::optional<std::string> updater_key_override();

// A release feed in place of the built-in one (VOZODODER_UPDATER_ENDPOINT), for a loopback
// server; with it the feed and its builds may come over plain http.
std::optional<std::string> updater_endpoint_override();

// A folder whose files are served at the application's address in place of the embedded
// interface (VOZODODER_TEST_PAGES), so that a test can put a hostile page in the window.
std::optional<std::filesystem::path> test_pages_dir();

// Whether the page's console messages go to standard output, for the tests' logs.
bool page_console_to_stdout();

}  // namespace voz::shell::hooks
