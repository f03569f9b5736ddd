// The desktop shell: one GTK application window hosting the web view that shows the
// embedded interface, the native menu, the page's bridge to the command table and the
// platform services the page may call.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/command_table.hpp"
#include "app/shell/logic/key_presses.hpp"
#include "app/shell/logic/minisign.hpp"
#include "app/shell/logic/updater.hpp"
#include "context/config.hpp"
#include "context/public_settings.hpp"
#include "records/result.hpp"

namespace voz::shell {

// Everything the shell takes from the built-in configuration, checked once at start.
struct AppContext {
  context::AppConfig config;
  minisign::PublicKey updater_key;
  // the built-in feed and its builds come over HTTPS only (a test build's feed may not)
  bool updater_https_only = true;
  // a test build's own public settings for the page, in place of those it was built with
  std::optional<context::PageSettings> page_settings;
};

// Builds the context; throws std::runtime_error when the configuration or the embedded
// interface is unusable.
AppContext build_app_context();

class CommandThread;

// What waits for the page's save before it happens, in rising strength.
enum class CloseKind { Window = 0, Quit = 1, Restart = 2 };

// Answers one page message once: the text is the reply the bridge script reads.
using ReplyFn = std::function<void(std::string reply_text)>;

struct ShellState {
  AppContext ctx;
  GtkApplication* app = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  // The bridge's token for the page load in progress, and the address and token of the page
  // whose load was committed last: only that page, at the application's address, is answered.
  std::string pending_token;
  std::string page_token;
  std::string page_uri;
  std::shared_ptr<const core::AppHandle> handle;
  std::unique_ptr<CommandThread> commands;

  bool fullscreen = false;
  bool maximized = false;
  bool minimized = false;

  std::optional<std::vector<std::string>> current_deep_links;

  std::optional<PendingUpdate> pending_update;
  std::shared_ptr<const DownloadedUpdate> downloaded_update;
  bool update_busy = false;

  int exit_code = 0;
  bool restart = false;

  // key presses handed to the web view since the page was committed: the page saves before
  // closing once it has received them all
  KeyPresses keys_to_page;

  // closing: the page was asked to save; close_confirmed: it answered (or took too long)
  bool closing = false;
  bool close_confirmed = false;
  CloseKind close_kind = CloseKind::Window;
  guint close_timeout = 0;
};

ShellState& state();

// Runs fn on the main loop (later, even when called from the main thread).
void on_main(std::function<void()> fn);

// The whole process: context, shell, event loop. Returns the exit status.
int run(int argc, char** argv);

// window.cpp: the web view (loading the entry page at once), then the window that shows it.
Status create_main_view(ShellState& s);
Status create_main_window(ShellState& s);
bool is_app_uri(const char* uri);

// menu.cpp: the setup hook and the menu events.
Status install_menu(ShellState& s);
void handle_menu_event(ShellState& s, const std::string& id);
void emit_to_focused_window(ShellState& s, const std::string& event);

// schemes.cpp
void register_schemes(WebKitWebContext* context);

// bridge.cpp
void install_bridge(ShellState& s, WebKitUserContentManager* manager);
// A new token and new bridge scripts for the page load that starts now.
void renew_bridge_scripts(ShellState& s);
// Sends an event to every page listener (main thread).
void send_event(ShellState& s, const std::string& event, const std::string& payload_json);
// Emitter for the command table's application handle (any thread).
core::EmitFn make_emitter();

// commands run in order on one thread, never on the main loop
class CommandThread {
 public:
  CommandThread();
  ~CommandThread();
  void post(std::function<void()> job);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// closing.cpp: the window closes, or the application quits or restarts, once the page has
// saved what the author typed (or did not answer in time). The page is asked with the event
// "vozododer:before-close" and answers by emitting "vozododer:ready-to-close".
inline constexpr std::string_view kBeforeCloseEvent = "vozododer:before-close";
inline constexpr std::string_view kReadyToCloseEvent = "vozododer:ready-to-close";
// Edit ▸ Undo and Redo: the page undoes in the text or field that has the focus.
inline constexpr std::string_view kUndoEvent = "vozododer:undo";
inline constexpr std::string_view kRedoEvent = "vozododer:redo";
void close_after_page_saves(ShellState& s, CloseKind kind);
void page_ready_to_close(ShellState& s);

// operations.cpp
void run_shell_operation(ShellState& s, const std::string& operation, const json::Value& args, ReplyFn reply);
// Hands deep links that passed accept_deep_links to the page.
void deliver_deep_links(ShellState& s, std::vector<std::string> urls);
// Opens an address with the system's handler once the opener has checked and rewritten it.
Status open_url_with_system(const std::string& url);

}  // namespace voz::shell
