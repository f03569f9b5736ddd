// Process start-up: the application context on its own thread, then the GTK application and
// its event loop.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include <glib-unix.h>

#include "app/shell/logic/deep_link.hpp"
#include "app/shell/hooks.hpp"
#include "app/shell/shell.hpp"
#include "app/table/command_registry.hpp"
#include "project/manuscript/index.hpp"
#include "core/files.hpp"
#include "context/embedded.hpp"

namespace voz::shell {

namespace {

constexpr std::size_t kContextStack = 8u * 1024u * 1024u;
constexpr int kFailure = 101;

[[noreturn]] void fail_start(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::_Exit(kFailure);
}

struct ContextJob {
  std::optional<AppContext> context;
};

void* context_thread_main(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = build_app_context();
  } catch (const std::exception& e) {
    // an abnormal end of the builder ends the process at once
    fail_start(std::string("the generated application context failed while it was being created: ") + e.what());
  } catch (...) {
    fail_start("the generated application context failed while it was being created");
  }
  return nullptr;
}

AppContext create_context() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  ContextJob job;
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, context_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fail_start(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "vz-gen-context");
  pthread_join(thread, nullptr);
  if (!job.context) fail_start("the generated application context failed while it was being created");
  return std::move(*job.context);
}

gboolean on_terminate(gpointer) {
  ShellState& s = state();
  // a second signal does not wait for the page any longer
  if (s.closing && s.app)
    g_application_quit(G_APPLICATION(s.app));
  else if (s.app)
    close_after_page_saves(s, CloseKind::Quit);
  return G_SOURCE_CONTINUE;
}

void on_startup(GApplication*, gpointer) {
  ShellState& s = state();
  // the application's icon, built into the program, for the window and the About dialog
  gtk_icon_theme_add_resource_path(gtk_icon_theme_get_default(), "/com/tovrel/vozododer/icons/hicolor");
  gtk_window_set_default_icon_name(s.ctx.config.identifier.c_str());
  // the window the configuration lists first (around the view that is loading already), then
  // the setup hook that installs the menu
  if (auto w = create_main_window(s); !w) fail_start("error while running the Vozododer application: " + w.error());
  if (auto m = install_menu(s); !m)
    fail_start("Failed to setup app: error encountered during setup hook: " + m.error());
}

// Shows the window (with the menu bar the setup hook installed) and brings it forward.
void present_window(ShellState& s) {
  if (!s.window) return;
  if (!gtk_widget_get_visible(GTK_WIDGET(s.window))) {
    gtk_widget_show_all(GTK_WIDGET(s.window));
    gtk_widget_grab_focus(GTK_WIDGET(s.view));
  }
  gtk_window_present(s.window);
}

void on_activate(GApplication*, gpointer) { present_window(state()); }

void report_refused(const DeepLinks& links) {
  for (const auto& message : links.refused) std::fprintf(stderr, "vozododer: %s\n", message.c_str());
}

// Links handed over by a second start (or by anyone on the session bus).
void on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer) {
  ShellState& s = state();
  std::vector<std::string> candidates;
  for (gint i = 0; i < count; ++i) {
    char* uri = g_file_get_uri(files[i]);
    if (uri && looks_like_deep_link(uri, s.ctx.config.deep_link_scheme)) candidates.emplace_back(uri);
    g_free(uri);
  }
  DeepLinks links = accept_deep_links(candidates, s.ctx.config.deep_link_scheme);
  report_refused(links);
  deliver_deep_links(s, std::move(links.accepted));
  present_window(s);
}

}  // namespace

AppContext build_app_context() {
  AppContext c;
  c.config = context::builtin_config();
  if (auto key = hooks::updater_key_override()) c.config.updater.public_key = *key;
  if (auto endpoint = hooks::updater_endpoint_override()) {
    c.config.updater.endpoint = *endpoint;
    c.updater_https_only = false;
  }
  if (auto settings = hooks::public_settings_override()) {
    auto page = context::page_settings_of(*settings);
    if (!page) throw std::runtime_error("public settings: " + page.error());
    c.page_settings = std::move(page).value();
  }
  auto key = minisign::parse_public_key(c.config.updater.public_key);
  if (!key) throw std::runtime_error("updater public key: " + key.error());
  c.updater_key = *key;
  if (!context::find_embedded_file("/index.html"))
    throw std::runtime_error("the embedded interface has no /index.html");
  return c;
}

int run(int argc, char** argv) {
  // a write beyond the file-size limit fails with its error instead of ending the application
  core::ignore_file_size_signal();
  ShellState& s = state();
  s.ctx = create_context();

  // Arguments other than deep links are ignored: starting with arguments behaves like
  // starting without them. Deep links are checked before GLib sees them.
  std::vector<std::string> candidates;
  for (int i = 1; i < argc; ++i)
    if (looks_like_deep_link(argv[i], s.ctx.config.deep_link_scheme)) candidates.emplace_back(argv[i]);
  DeepLinks links = accept_deep_links(candidates, s.ctx.config.deep_link_scheme);
  report_refused(links);
  std::vector<char*> args{argv[0]};
  for (auto& link : links.accepted) args.push_back(link.data());
  args.push_back(nullptr);

  g_set_prgname("vozododer");
  g_set_application_name(s.ctx.config.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    fail_start(std::string("Vozododer needs a graphical desktop: no display could be opened") +
               ((display && *display) || (wayland && *wayland) ? "" : " (DISPLAY and WAYLAND_DISPLAY are not set)") +
               ".");
  }

  s.handle = std::make_shared<const core::AppHandle>(core::make_app_handle(make_emitter()));
  (void)app::command_table();
  // the application lives long: its books are kept current from the kernel's change notices
  project::watch_manuscript_books(true);
  s.commands = std::make_unique<CommandThread>();

  if (auto v = create_main_view(s); !v) fail_start("error while running the Vozododer application: " + v.error());

  s.app = gtk_application_new(s.ctx.config.identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(s.app, "startup", G_CALLBACK(on_startup), nullptr);
  g_signal_connect(s.app, "activate", G_CALLBACK(on_activate), nullptr);
  g_signal_connect(s.app, "open", G_CALLBACK(on_open), nullptr);

  // Single instance through the session bus; without a bus the application still runs alone.
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(s.app), nullptr, &error)) {
    std::fprintf(stderr, "vozododer: running without single-instance support: %s\n", error->message);
    g_clear_error(&error);
    g_application_set_flags(G_APPLICATION(s.app),
                            GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE));
  }

  guint term = g_unix_signal_add(SIGTERM, on_terminate, nullptr);
  guint intr = g_unix_signal_add(SIGINT, on_terminate, nullptr);
  int status = g_application_run(G_APPLICATION(s.app), static_cast<int>(args.size() - 1), args.data());
  g_source_remove(term);
  g_source_remove(intr);
  // synchronous commands already started finish; calls still queued are dropped
  s.commands.reset();
  if (status != 0 && s.exit_code == 0)
    fail_start("error while running the Vozododer application: the event loop ended with status " +
               std::to_string(status));
  std::fflush(nullptr);
  if (s.restart) {
    char* self_argv[] = {argv[0], nullptr};
    ::execv("/proc/self/exe", self_argv);
    fail_start(std::string("error while running the Vozododer application: restart failed: ") + std::strerror(errno));
  }
  // Tasks still running (AI requests, archive work) do not hold the process open once the
  // window is gone; whole-file writes are atomic, so none is left half written.
  std::_Exit(s.exit_code);
}

}  // namespace voz::shell
