// The shipped program: no test hooks.
#include "app/shell/hooks.hpp"

namespace voz::shell::hooks {

std::optional<std::string> updater_key_override() { return std::nullopt; }
std::optional<std::string> updater_endpoint_override() { return std::nullopt; }
std::optional<std::filesystem::path> test_pages_dir() { return std::nullopt; }
std::optional<std::vector<context::PublicSetting>> public_settings_override() { return std::nullopt; }
bool page_console_to_stdout() { return false; }

}  // namespace voz::shell::hooks
