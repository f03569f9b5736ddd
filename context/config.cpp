#include "context/config.hpp"

#include <algorithm>

#include "context/security_policy.hpp"

namespace voz::context {

namespace {

// Release feed of published builds.
constexpr const char* kReleaseFeed = "https://vozododer.com/downloads/releases/latest.json";

// Public half of the release signing key (Base64 of the minisign public-key file). Only the
// public key lives here; releases are signed elsewhere with the matching secret key.
constexpr const char* kReleasePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRUNBNUEyNkU5NDE4QjE0NQpSV1JGc1JpVWJxS2w3TFkvTUNy"
    "OTVabnZxMWZ5QzR4NVcxSE9GTkpWUVBIZ1Y4Q1FWSVJZSDJvTAo=";

struct ServiceOps {
  const char* service;
  std::vector<const char*> operations;
};

// The page's permissions, grouped by service (102 operations in all).
const std::vector<ServiceOps>& permission_table() {
  static const std::vector<ServiceOps> table = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version", "version"}},
      {"deep_link", {"get_current"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"opener", {"open_path", "open_url", "reveal_item_in_dir"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "theme",
        "title",
        "set_fullscreen"}},
  };
  return table;
}

}  // namespace

AppConfig builtin_config() {
  AppConfig c;
  c.product_name = "Vozododer";
  c.version = "26.5.11-2";
  c.identifier = "com.tovrel.vozododer";
  c.package_name = "vozododer-desktop";
  c.package_description = "Vozododer desktop app scaffold";
  c.window = WindowConfig{"main", "index.html", "Vozododer", 1280, 820};
  c.content_security_policy = content_security_policy();
  c.asset_scope = "$HOME/**";
  c.deep_link_scheme = "vozododer";
  c.updater = UpdaterConfig{kReleaseFeed, kReleasePublicKey};
  for (const auto& group : permission_table())
    for (const char* op : group.operations) c.allowed_operations.push_back(std::string(group.service) + "." + op);
  std::sort(c.allowed_operations.begin(), c.allowed_operations.end());
  return c;
}

bool is_operation_allowed(const AppConfig& config, std::string_view operation) {
  return std::binary_search(config.allowed_operations.begin(), config.allowed_operations.end(), operation,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

}  // namespace voz::context
