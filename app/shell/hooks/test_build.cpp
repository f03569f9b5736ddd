// The test build: hooks read from the environment.
#include <cstdlib>

#include "app/shell/hooks.hpp"

namespace voz::shell::hooks {

std::optional<std::string> updater_key_override() {
  const char* v = std::getenv("VOZODODER_UPDATER_PUBKEY");
  if (v && *v) return std::string(v);
  return std::nullopt;
}

std::optional<std::string> updater_endpoint_override() {
  const char* v = std::getenv("VOZODODER_UPDATER_ENDPOINT");
  if (v && *v) return std::string(v);
  return std::nullopt;
}

std::optional<std::filesystem::path> test_pages_dir() {
  const char* v = std::getenv("VOZODODER_TEST_PAGES");
  if (v && *v && std::filesystem::path(v).is_absolute()) return std::filesystem::path(v);
  return std::nullopt;
}

std::optional<std::vector<context::PublicSetting>> public_settings_override() {
  auto settings = context::public_settings_from_environment();
  for (const auto& s : settings)
    if (!s.value.empty()) return settings;
  return std::nullopt;
}

bool page_console_to_stdout() { return true; }

}  // namespace voz::shell::hooks
