// The application's built-in configuration: identity, the one window, the web view's security
// settings, the deep-link scheme, the updater's feed and verification key, and the shell
// operations the page may call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "context/schemes.hpp"

namespace voz::context {

struct WindowConfig {
  std::string label;    // "main"
  std::string content;  // the entry page, "index.html"
  std::string title;
  int width = 0;  // logical pixels
  int height = 0;
};

struct UpdaterConfig {
  // Address of the release feed (a JSON document describing the latest release).
  std::string endpoint;
  // Base64 text of a minisign public-key file (comment line and key line).
  std::string public_key;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string package_description;
  WindowConfig window;
  // The content-security policy sent with every file of the page (security_policy.hpp).
  std::string content_security_policy;
  // Files the page may load through asset URLs ("$HOME/**": everything below the home folder).
  std::string asset_scope;
  std::string deep_link_scheme;
  UpdaterConfig updater;
  // Every shell operation the page may call, as "<service>.<operation>", sorted.
  std::vector<std::string> allowed_operations;
};

// The configuration as built into the application; nothing of it is read from outside the
// program (only the shell's test build replaces the feed and its key, for loopback tests).
AppConfig builtin_config();

// Whether the page may call the operation ("dialog.open", "window.set_fullscreen", ...).
bool is_operation_allowed(const AppConfig& config, std::string_view operation);

}  // namespace voz::context
