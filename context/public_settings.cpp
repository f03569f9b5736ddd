/*
 * Turns the public settings found in the environment into the JavaScript module the page reads and
 * the headers sent with it. Address settings are used twice: their text goes into the module as
 * given, and their trimmed form replaces the embedded table's addresses before the policy is
 * composed. The script hashes still come from that table.
 */
#include "context/public_settings.hpp"

#include <cstdlib>

#include "context/embedded_table.hpp"
#include "context/security_policy.hpp"
#include "records/json.hpp"

namespace voz::context {

namespace {

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") + 1 - first));
}

}  // namespace

std::vector<PublicSetting> public_settings_from_environment() {
  std::vector<PublicSetting> settings = {
      {"PUBLIC_VOZODODER_AUTH_URL", true, ""},
      {"PUBLIC_VOZODODER_AUTH_PUBLISHABLE_KEY", false, ""},
      {"PUBLIC_VOZODODER_AI_GATEWAY_URL", true, ""},
      {"PUBLIC_VOZODODER_AUTH_CONFIRM_URL", false, ""},
  };
  for (auto& s : settings)
    if (const char* v = std::getenv(std::string(s.name).c_str())) s.value = v;
  return settings;
}

Result<PageSettings> page_settings_of(const std::vector<PublicSetting>& settings) {
  PolicySources sources = policy_sources_of(detail::kEmbeddedTable);
  PageSettings page;
  page.module = "export const env={";
  for (const auto& s : settings) {
    if (s.address) {
      std::string address = trimmed(s.value);
      // A blank address passes and leaves its policy source empty, which adds nothing to
      // connect-src; text that web_origin cannot reduce to an origin ends the call with an error.
      if (!address.empty() && !web_origin(address))
        return err(std::string(s.name) + " is not an http or https address: " + s.value);
      (s.name == "PUBLIC_VOZODODER_AUTH_URL" ? sources.sign_in_url : sources.gateway_url) = std::move(address);
    }
    // The opening brace is the last character only before the first setting, so no comma leads the
    // list.
    if (page.module.back() != '{') page.module += ',';
    page.module += s.name;
    page.module += ':';
    json::write_string(page.module, s.value);
  }
  page.module += "}";
  page.headers = page_response_headers();
  for (auto& [name, value] : page.headers)
    if (name == "Content-Security-Policy") value = compose_content_security_policy(sources);
  return page;
}

}  // namespace voz::context
