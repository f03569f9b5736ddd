// The main window and its web view.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/hooks.hpp"
#include "app/shell/logic/bridge_protocol.hpp"
#include "app/shell/logic/scope.hpp"
#include "app/shell/shell.hpp"
#include "context/security_policy.hpp"
#include "core/user_dirs.hpp"

namespace voz::shell {

namespace {

std::string app_origin_prefix() {
  return std::string(context::kAppScheme) + "://" + std::string(context::kAppHost) + "/";
}

// Addresses a frame may load without leaving the application.
bool navigation_stays_inside(const char* uri) {
  if (!uri) return false;
  const std::string_view u(uri);
  return is_app_uri(uri) || u.starts_with("about:") || u.starts_with("blob:") || u.starts_with("data:");
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (!new_window && navigation_stays_inside(uri)) return FALSE;  // WebKit goes on
  // Everything else leaves the application's page: web, mail and telephone links that the
  // user followed go to the system's handler; nothing else is followed.
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  const guint button = webkit_navigation_action_get_mouse_button(action);
  const bool page_kept = (modifiers & (GDK_MOD1_MASK | GDK_META_MASK | GDK_SUPER_MASK)) != 0 || button > 1;
  if (uri && opener_url_allowed(uri) && !page_kept &&
      (new_window || webkit_navigation_action_is_user_gesture(action))) {
    if (auto r = open_url_with_system(uri); !r) std::fprintf(stderr, "vozododer: %s\n", r.error().c_str());
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Nothing the web view fetches is saved to disk: links leave the application only through the
// checked opener. A download (a link's "download" attribute, an attachment, a menu item) is
// cancelled as it starts, before a file name is chosen or a file touched.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(+[](WebKitDownload* d, gchar*, gpointer) -> gboolean {
                     webkit_download_cancel(d);
                     return TRUE;
                   }),
                   nullptr);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  std::fprintf(stderr, "vozododer: a download was refused: %s\n", uri ? uri : "(no address)");
  webkit_download_cancel(download);
}

// Context-menu actions that save to disk, open another window or inspect the page.
bool refused_menu_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return true;
    default:
      return false;
  }
}

// Removes the refused items (also from submenus) and the separators left at an end or doubled.
void filter_context_menu(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> refused;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (refused_menu_action(webkit_context_menu_item_get_stock_action(item)))
      refused.push_back(item);
    else if (WebKitContextMenu* sub = webkit_context_menu_item_get_submenu(item))
      filter_context_menu(sub);
  }
  for (WebKitContextMenuItem* item : refused) webkit_context_menu_remove(menu, item);
  std::vector<WebKitContextMenuItem*> spare;
  bool after_item = false;
  WebKitContextMenuItem* pending = nullptr;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (!after_item || pending)
        spare.push_back(item);
      else
        pending = item;
    } else {
      after_item = true;
      pending = nullptr;
    }
  }
  if (pending) spare.push_back(pending);
  for (WebKitContextMenuItem* item : spare) webkit_context_menu_remove(menu, item);
}

// The actions of a menu as the trace records them, submenus in brackets.
std::string menu_actions(WebKitContextMenu* menu) {
  static GEnumClass* actions = G_ENUM_CLASS(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
  std::string out;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    GEnumValue* v = g_enum_get_value(actions, webkit_context_menu_item_get_stock_action(item));
    if (!out.empty()) out += ',';
    out += v ? v->value_nick : "unknown";
    if (WebKitContextMenu* sub = webkit_context_menu_item_get_submenu(item)) out += "[" + menu_actions(sub) + "]";
  }
  return out;
}

// The page's own menus (it prevents the default) never come here; WebKit's menu keeps copy,
// paste, spelling and the like.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  filter_context_menu(menu);
  if (BridgeTrace::instance().active()) BridgeTrace::instance().context_menu(menu_actions(menu));
  return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: no menu
}

// A new bridge token for every page load; the address and token of the document that
// replaced the previous one once it is committed.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  ShellState& s = state();
  if (event == WEBKIT_LOAD_STARTED) {
    renew_bridge_scripts(s);
    BridgeTrace::instance().page("started");
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    s.page_uri = uri ? uri : "";
    s.page_token = s.pending_token;
    s.keys_to_page.reset();
    BridgeTrace::instance().page("committed");
  }
}

// Every key press the web view gets (those the window's shortcuts take never reach it), once:
// a press the page leaves unhandled comes here a second time. The web view hands keys to the
// page one at a time, so under load some can still be on their way when the author quits.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer) {
  state().keys_to_page.press(event->time, event->hardware_keycode);
  return FALSE;
}

// The static page shown when the application's page cannot be loaded: escaped text, its own
// policy, an address outside the application and no bridge.
void show_error_page(WebKitWebView* view, const char* message) {
  gchar* valid = g_utf8_make_valid(message ? message : "Unknown error", -1);
  gchar* text = g_markup_escape_text(valid, -1);
  std::string html = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">";
  html += "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(context::kStaticPagePolicy) + "\">";
  html += "<title>Vozododer</title><style>body{font:15px/1.5 system-ui,sans-serif;margin:3rem;color:#2b2620}</style>";
  html += "</head><body><h1>Vozododer could not show its page</h1><p>";
  html += text;
  html += "</p></body></html>";
  g_free(text);
  g_free(valid);
  webkit_web_view_load_html(view, html.c_str(), "about:blank");
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar*, GError* error, gpointer) {
  ShellState& s = state();
  // a load replaced by another one, or refused by the navigation policy, is no failure
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return TRUE;
  std::fprintf(stderr, "vozododer: a page could not be loaded: %s\n", error ? error->message : "unknown error");
  // The application's page, once shown, stays; WebKit's own error page (which would show
  // the failing address as markup at the application's address) is never used.
  if (!is_app_uri(s.page_uri.c_str())) show_error_page(view, error ? error->message : nullptr);
  return TRUE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer) {
  ShellState& s = state();
  s.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  s.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  s.minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  // reload once after a crash, but not over and over when the page keeps failing
  static gint64 last_reload = 0;
  const gint64 now = g_get_monotonic_time();
  std::fprintf(stderr, "vozododer: the web view's process ended (%d)\n", static_cast<int>(reason));
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return FALSE;
  if (last_reload == 0 || now - last_reload > 10 * G_USEC_PER_SEC) {
    last_reload = now;
    webkit_web_view_reload(view);
  }
  return TRUE;
}

// The window stays until the page has written its pending document.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
  ShellState& s = state();
  if (s.close_confirmed) return FALSE;
  close_after_page_saves(s, CloseKind::Window);
  return TRUE;
}

}  // namespace

bool is_app_uri(const char* uri) {
  static const std::string prefix = app_origin_prefix();
  return uri && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

// The web view starts loading the entry page before the application registers on the session
// bus and builds its window: starting the page's processes is the longest step of start-up,
// and they start while the rest is done. The view is held until the window takes it.
Status create_main_view(ShellState& s) {
  const auto& cfg = s.ctx.config;
  const std::string id = cfg.identifier;
  // Without a home folder nothing is kept between runs (rather than in a folder every user
  // of the machine can reach).
  const auto data_base = core::user_data_dir(), cache_base = core::user_cache_dir();
  WebKitWebsiteDataManager* data =
      data_base && cache_base
          ? webkit_website_data_manager_new("base-data-directory", (*data_base / id).c_str(), "base-cache-directory",
                                            (*cache_base / id).c_str(), nullptr)
          : webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  register_schemes(web_context);
  g_signal_connect(web_context, "download-started", G_CALLBACK(on_download_started), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_bridge(s, content);

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(web_context);
  if (!view) return err("the web view could not be created");

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // a page restored from the cache would keep the token of an earlier load
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, hooks::page_console_to_stdout());

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);

  s.view = WEBKIT_WEB_VIEW(g_object_ref_sink(view));
  // The window shows the entry page, which lives at the root of the application's origin.
  webkit_web_view_load_uri(view, app_origin_prefix().c_str());
  return ok_status();
}

Status create_main_window(ShellState& s) {
  if (!s.view) return err("the web view could not be created");
  const auto& cfg = s.ctx.config;
  GtkWidget* window = gtk_application_window_new(s.app);
  gtk_window_set_title(GTK_WINDOW(window), cfg.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), cfg.window.width, cfg.window.height);
  gtk_window_set_role(GTK_WINDOW(window), cfg.window.label.c_str());
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), TRUE);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), nullptr);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(s.view));
  g_object_unref(s.view);  // the window holds it now
  s.window = GTK_WINDOW(window);
  return ok_status();
}

}  // namespace voz::shell
