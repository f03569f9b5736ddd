// The shell operations the page may call: dialogs, opener, window, process, updater, deep
// links, application identity and events. Every call is checked against the allow-list first.
#include <cstdlib>
#include <filesystem>
#include <map>

#include "app/shell/logic/bridge_protocol.hpp"
#include "app/shell/logic/scope.hpp"
#include "records/requests/shell.hpp"
#include "records/results/shell.hpp"
#include "app/shell/shell.hpp"
#include "core/user_dirs.hpp"

namespace voz::shell {

namespace fs = std::filesystem;

namespace {

using Handler = std::function<void(ShellState&, const json::Value&, ReplyFn)>;

// Turns raw text into a JSON string. The text given to reply_ok is already JSON (other handlers
// pass `null` or `true` as they stand), so file names and titles come through here first.
std::string json_text(std::string_view s) {
  std::string out;
  json::write_string(out, s);
  return out;
}

// On failure this sends the error reply itself, so a caller that gets nullopt must return without
// replying again. The reply is taken by reference and stays usable: on success the caller still
// holds it and can move it on.
template <class T>
std::optional<T> read_args(const std::string& operation, const json::Value& args, const ReplyFn& reply) {
  auto r = rec::read_value<T>(args);
  if (!r) {
    reply(reply_error("invalid args for shell operation `" + operation + "`: " + r.error()));
    return std::nullopt;
  }
  return std::move(r).value();
}

// ---- dialogs ----

std::string case_insensitive_pattern(const std::string& extension) {
  // GTK's filter patterns respect case, so each ASCII letter becomes a set of both its forms: `md`
  // gives `*.[mM][dD]` and `mp3` gives `*.[mM][pP]3`.
  std::string p = "*.";
  for (char c : extension) {
    // The ASCII test ignores the locale and is false for the bytes of a multi-byte UTF-8
    // character, which are therefore copied unchanged and stay together.
    if (g_ascii_isalpha(c)) {
      p += '[';
      p += g_ascii_tolower(c);
      p += g_ascii_toupper(c);
      p += ']';
    } else {
      p += c;
    }
  }
  return p;
}

// With no filters given the chooser is left as it is and shows every file. Otherwise each filter
// becomes one entry the user can select, and a file matches it when one of its patterns fits.
void add_filters(GtkFileChooser* chooser, const std::optional<std::vector<records::DialogFilter>>& filters) {
  if (!filters) return;
  for (const auto& f : *filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // Passed through the pattern builder, `*` would become `*.*` and an empty extension `*.`,
      // and neither matches a name without a dot such as `README`. Both therefore mean every file.
      if (ext == "*" || ext.empty())
        gtk_file_filter_add_pattern(filter, "*");
      else
        gtk_file_filter_add_pattern(filter, case_insensitive_pattern(ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// An existing folder is simply opened. For a file path the parent folder is opened first, then
// saving proposes the name while opening selects the file. With `/home/a/notes/draft.md`, a save
// dialog starts in `/home/a/notes` with `draft.md` typed in.
void apply_default_path(GtkFileChooser* chooser, const std::optional<std::string>& default_path, bool saving) {
  if (!default_path || default_path->empty()) return;
  fs::path p(*default_path);
  // The overloads taking an error code return false where the others would throw, so an unreadable
  // or malformed default path only leaves the chooser at its own default.
  std::error_code ec;
  if (fs::is_directory(p, ec)) {
    gtk_file_chooser_set_current_folder(chooser, p.c_str());
    return;
  }
  // The parent of a relative path would be looked up from the process's working directory, which
  // means nothing to the user, so only an absolute path sets the folder here.
  if (p.is_absolute() && fs::is_directory(p.parent_path(), ec))
    gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
  if (saving) {
    // A path ending in a slash has an empty file name, and then no name is proposed. A relative
    // path such as `draft.md` still supplies its name.
    if (!p.filename().empty()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  } else if (p.is_absolute() && fs::exists(p, ec)) {
    gtk_file_chooser_set_filename(chooser, p.c_str());
  }
}

// What the response handler needs after the function that opened the dialog has returned. It is
// allocated with new and belongs to on_chooser_response, which deletes it.
struct ChooserCall {
  ReplyFn reply;
  bool multiple = false;
};

// Shared end of the open and save dialogs. It takes ownership of the call data, sends the one
// reply and gives up the dialog, so nothing may use either afterwards.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<ChooserCall> call(static_cast<ChooserCall*>(data));
  // This stays the answer when the user cancels or closes the dialog, and also when a single
  // choice has no local file name.
  std::string answer = "null";
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // The shape of the answer follows the request, not the number of files chosen: with multiple
    // selection even one file comes back as an array of one string, otherwise as a plain string.
    if (call->multiple) {
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      json::Value list = json::Value::array();
      // GTK hands over both the list and the names in it, so each name is freed in the loop and
      // the list cells after it.
      for (GSList* n = names; n; n = n->next) {
        list.push_back(static_cast<char*>(n->data));
        g_free(n->data);
      }
      g_slist_free(names);
      answer = json::to_compact(list);
    } else if (char* name = gtk_file_chooser_get_filename(chooser)) {
      answer = json_text(name);
      g_free(name);
    }
  }
  call->reply(reply_ok(answer));
  // A native chooser is not a widget that GTK keeps and destroys by itself. This drops the
  // reference obtained when it was created.
  g_object_unref(dialog);
}

// Returns as soon as the dialog is shown; the page gets its answer later from on_chooser_response.
// Only invalid arguments are answered from here.
void dialog_open(ShellState& s, const json::Value& args, ReplyFn reply) {
  auto a = read_args<records::DialogOpenArgs>("dialog.open", args, reply);
  if (!a) return;
  const bool directory = a->directory.value_or(false);
  const bool multiple = a->multiple.value_or(false);
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      a->title ? a->title->c_str() : (directory ? "Choose Folder" : "Open File"), s.window,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  // The patterns apply to file names, so they are left out when folders are being chosen.
  if (!directory) add_filters(chooser, a->filters);
  apply_default_path(chooser, a->defaultPath, false);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // The reply has been moved away after this line, so every check that may still refuse the call
  // has to come before it.
  auto* call = new ChooserCall{std::move(reply), multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void dialog_save(ShellState& s, const json::Value& args, ReplyFn reply) {
  auto a = read_args<records::DialogSaveArgs>("dialog.save", args, reply);
  if (!a) return;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(a->title ? a->title->c_str() : "Save File", s.window,
                                                             GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // GTK asks the user before it accepts the name of an existing file, so such a name reaches the
  // page only after the user has agreed to replace it.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, a->filters);
  apply_default_path(chooser, a->defaultPath, true);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // A save dialog yields one name, so the answer is a string or `null`, not an array.
  auto* call = new ChooserCall{std::move(reply), false};
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void dialog_message(ShellState& s, const json::Value& args, ReplyFn reply) {
  auto a = read_args<records::DialogMessageArgs>("dialog.message", args, reply);
  if (!a) return;
  // Any kind other than `warning` or `error` is shown as plain information instead of being
  // refused.
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (a->kind == "warning") type = GTK_MESSAGE_WARNING;
  if (a->kind == "error") type = GTK_MESSAGE_ERROR;
  // The message goes in as an argument of `%s`, because GTK treats this parameter as a printf
  // format: a text such as `100% done` would otherwise be misread.
  GtkWidget* dialog =
      gtk_message_dialog_new(s.window, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", a->message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), a->title ? a->title->c_str() : s.ctx.config.product_name.c_str());
  // The signal can carry only a pointer, so the reply moves to the heap. The handler below takes
  // it over and frees it.
  auto* call = new ReplyFn(std::move(reply));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                     std::unique_ptr<ReplyFn> r(static_cast<ReplyFn*>(data));
                     // The dialog is gone before the page hears of it, so a page that opens
                     // another dialog at once does not stack it on this one. The OK button and
                     // closing the window give the same answer.
                     gtk_widget_destroy(GTK_WIDGET(d));
                     (*r)(reply_ok("null"));
                   }),
                   call);
  gtk_widget_show(dialog);
}

// ---- opener ----

// Only files and folders below the home folder reach the system's handlers.
Result<fs::path> opener_target(const std::string& path, OpenerUse use) {
  VOZ_TRY(home, home_folder());
  return opener_path(path, home, use);
}

// Success means that the desktop accepted the request, not that the other program has finished
// opening it.
Status launch_default(const std::string& uri) {
  GError* e = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &e)) {
    // The text is copied before g_clear_error frees the error that holds it.
    std::string message = e ? e->message : "The address could not be opened.";
    g_clear_error(&e);
    return err(message);
  }
  return ok_status();
}

std::string file_uri(const fs::path& p) {
  char* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

void opener_open_url(ShellState&, const json::Value& args, ReplyFn reply) {
  auto a = read_args<records::OpenUrlArgs>("opener.open_url", args, reply);
  if (!a) return;
  auto r = open_url_with_system(a->url);
  reply(r ? reply_ok("null") : reply_error(r.error()));
}

void opener_open_path(ShellState&, const json::Value& args, ReplyFn reply) {
  auto a = read_args<records::ShellPathArgs>("opener.open_path", args, reply);
  if (!a) return;
  auto p = opener_target(a->path, OpenerUse::Open);
  if (!p) return reply(reply_error(p.error()));
  // What is launched is the path returned by the check, not the text the page sent, so the two
  // cannot differ.
  auto r = launch_default(file_uri(*p));
  reply(r ? reply_ok("null") : reply_error(r.error()));
}

// Kept on the heap until the file manager has answered. The path is needed again then, in case its
// folder has to be opened instead. Whichever branch sends the reply also deletes this.
struct RevealCall {
  ReplyFn reply;
  fs::path path;
};

void opener_reveal(ShellState&, const json::Value& args, ReplyFn reply) {
  auto a = read_args<records::ShellPathArgs>("opener.reveal_item_in_dir", args, reply);
  if (!a) return;
  auto p = opener_target(a->path, OpenerUse::Reveal);
  if (!p) return reply(reply_error(p.error()));
  auto* call = new RevealCall{std::move(reply), *p};
  // The desktop's file manager selects the item; without one the folder is opened instead.
  auto fallback = [](RevealCall* c) {
    // For `/home/a/book/one.md` this opens `/home/a/book`: the item is not selected, but the user
    // can see it there.
    auto r = launch_default(file_uri(c->path.parent_path()));
    c->reply(r ? reply_ok("null") : reply_error(r.error()));
    delete c;
  };
  GError* e = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (!bus) {
    g_clear_error(&e);
    return fallback(call);
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", file_uri(call->path).c_str());
  // ShowItems takes a list of URIs and a start-up id, hence `(ass)`; building the tuple also
  // consumes the builder, so it needs no clearing. A file manager that gives no answer within 5000
  // milliseconds counts as a failure.
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // A C callback cannot capture the `fallback` lambda, so its steps are repeated at the end
        // of this one. A change to either belongs in both.
        auto* c = static_cast<RevealCall*>(data);
        GError* error = nullptr;
        GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (v) {
          g_variant_unref(v);
          c->reply(reply_ok("null"));
          delete c;
          return;
        }
        g_clear_error(&error);
        auto r = launch_default(file_uri(c->path.parent_path()));
        c->reply(r ? reply_ok("null") : reply_error(r.error()));
        delete c;
      },
      call);
  // The running call holds its own reference to the connection, so this one can go before the
  // answer arrives.
  g_object_unref(bus);
}

// ---- window ----

void window_set_fullscreen(ShellState& s, const json::Value& args, ReplyFn reply) {
  auto a = read_args<records::SetFullscreenArgs>("window.set_fullscreen", args, reply);
  if (!a) return;
  // These calls only ask the window manager. The reply says that the request was made, and
  // `window.is_fullscreen` may still report the former state for a moment.
  if (a->fullscreen)
    gtk_window_fullscreen(s.window);
  else
    gtk_window_unfullscreen(s.window);
  reply(reply_ok("null"));
}

std::string bool_text(bool b) { return b ? "true" : "false"; }

// Negative sizes are raised to 0 before the conversion to unsigned, where -1 would turn into
// 4294967295.
std::string size_text(int w, int h) {
  return rec::to_compact(
      records::WindowSize{static_cast<std::uint32_t>(std::max(0, w)), static_cast<std::uint32_t>(std::max(0, h))});
}

// ---- process ----

void process_exit(ShellState& s, const json::Value& args, ReplyFn reply) {
  auto a = read_args<records::ProcessExitArgs>("process.exit", args, reply);
  if (!a) return;
  // Only stored here; run() hands it to the system once the event loop has ended. Without a code
  // the process ends with 0.
  s.exit_code = a->code.value_or(0);
  reply(reply_ok("null"));
  // Closing is queued on the main loop so that the reply is handed over first. It also lets the
  // page save before the window goes.
  on_main([] { close_after_page_saves(state(), CloseKind::Quit); });
}

void process_restart(ShellState&, const json::Value&, ReplyFn reply) {
  reply(reply_ok("null"));
  on_main([] { close_after_page_saves(state(), CloseKind::Restart); });
}

// ---- updater ----

UpdaterSettings updater_settings(const ShellState& s) {
  // Collected on the main thread and then captured by value, so that the worker tasks do not read
  // ShellState while the main thread may be changing it.
  UpdaterSettings u;
  u.endpoint = s.ctx.config.updater.endpoint;
  u.public_key = s.ctx.config.updater.public_key;
  u.current_version = s.ctx.config.version;
  u.platform = current_platform();
  u.https_only = s.ctx.updater_https_only;
  // the build streams to an unnamed file in the application's cache folder
  // (without a home folder: the system's temporary folder, where the file has no name at all)
  if (auto cache = core::user_cache_dir()) u.download_dir = *cache / s.ctx.config.identifier;
  return u;
}

void download_event(const records::UpdateDownloadEvent& e) {
  // Called from the download's worker thread. The event is turned into text here, and only the
  // sending moves to the main thread, where the web view must be used.
  const std::string payload = rec::to_compact(e);
  on_main([payload] { send_event(state(), "vozododer:update-download-progress", payload); });
}

void updater_check(ShellState& s, const json::Value&, ReplyFn reply) {
  if (s.update_busy) return reply(reply_error("An update is being downloaded or installed."));
  UpdaterSettings settings = updater_settings(s);
  // The check waits for the network, so it runs as a task while the window stays responsive. Its
  // result returns to the main thread before any state is touched.
  core::spawn_task([settings, reply] {
    auto r = check_for_update(settings);
    on_main([r = std::move(r), reply]() mutable {
      ShellState& st = state();
      if (!r) return reply(reply_error(r.error()));
      // When no newer version exists this stores an empty value, so a later download is refused. A
      // build downloaded earlier is dropped as well, because it belongs to the previous check's
      // offer.
      st.pending_update = *r;
      st.downloaded_update.reset();
      reply(reply_ok(*r ? rec::to_compact((*r)->offer) : "null"));
    });
  });
}

// Serves three operations through two flags: download only, install only, or both in one task.
// Each refusal comes before any state changes.
void run_update(ShellState& s, bool download, bool install, ReplyFn reply) {
  if (s.update_busy) return reply(reply_error("An update is already being downloaded or installed."));
  // Installing alone needs a build from an earlier call. With both flags set, only a pending offer
  // is needed, because the same task fetches the build before installing it.
  if (download && !s.pending_update)
    return reply(reply_error("There is no update to download. Check for an update first."));
  if (!download && install && !s.downloaded_update)
    return reply(reply_error("There is no downloaded update to install. Download the update first."));
  std::error_code ec;
  // The link gives the path of the running program, which is the file to replace. Failing to read
  // it matters only for an install, so a plain download goes on regardless.
  fs::path target = fs::read_symlink("/proc/self/exe", ec);
  if (install && ec) return reply(reply_error("Could not locate the installed program: " + ec.message()));
  // Set only after the last refusal, so that a refused call cannot leave it standing. The
  // completion on the main thread clears it, whether the work succeeded or failed.
  s.update_busy = true;
  UpdaterSettings settings = updater_settings(s);
  // Copies for the task: a later change of the stored offer does not reach it, and the shared
  // pointer keeps the build alive while it is being installed.
  std::optional<PendingUpdate> pending = s.pending_update;
  std::shared_ptr<const DownloadedUpdate> downloaded = s.downloaded_update;
  core::spawn_task([settings, pending, downloaded, download, install, target, reply]() mutable {
    Status outcome = ok_status();
    if (download) {
      DownloadEvents events;
      // Fields without a value in an event stay empty: Started carries the length if there is one,
      // Progress carries a chunk, and Finished carries neither.
      events.started = [](std::optional<std::uint64_t> length) { download_event({"Started", length, std::nullopt}); };
      events.progress = [](std::uint64_t chunk) { download_event({"Progress", std::nullopt, chunk}); };
      events.finished = [] { download_event({"Finished", std::nullopt, std::nullopt}); };
      auto build = download_update(settings, *pending, events);
      if (build)
        downloaded = std::move(build).value();
      else
        outcome = err(build.error());
    }
    // A failed download leaves an error in `outcome` and skips the install. When this is reached
    // `downloaded` is set, either by the download above or by the check before the task began.
    if (outcome && install) outcome = install_update(*downloaded, target);
    on_main([outcome, downloaded, reply] {
      ShellState& st = state();
      st.update_busy = false;
      // The build is kept even if installing it failed, so `updater.install` can be tried again
      // without another download. After a failed download an earlier build, if there was one,
      // remains.
      if (downloaded) st.downloaded_update = downloaded;
      reply(outcome ? reply_ok("null") : reply_error(outcome.error()));
    });
  });
}

// ---- deep links and events ----

void event_emit(ShellState& s, const json::Value& args, ReplyFn reply, const char* operation) {
  // The operation name serves only the error text; `event.emit` and `event.emit_to` otherwise do
  // the same.
  auto a = read_args<records::EmitEventArgs>(operation, args, reply);
  if (!a) return;
  if (!valid_event_name(a->event))
    return reply(reply_error("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
  send_event(s, a->event, a->payload ? json::to_compact(*a->payload) : "null");
  // The page is answered before the closing step below is queued, since that step may take the
  // window away.
  reply(reply_ok("null"));
  // the page's answer to "vozododer:before-close": its pending document is written
  if (a->event == kReadyToCloseEvent) on_main([] { page_ready_to_close(state()); });
}

// Built on the first call and shared from then on. An entry must send its reply exactly once, now
// or later, and a new operation also has to be on the allow-list before the page can reach it.
const std::map<std::string, Handler, std::less<>>& handlers() {
  static const std::map<std::string, Handler, std::less<>> table = {
      {"app.name",
       [](ShellState& s, const json::Value&, ReplyFn r) { r(reply_ok(json_text(s.ctx.config.product_name))); }},
      {"app.version",
       [](ShellState& s, const json::Value&, ReplyFn r) { r(reply_ok(json_text(s.ctx.config.version))); }},
      {"app.identifier",
       [](ShellState& s, const json::Value&, ReplyFn r) { r(reply_ok(json_text(s.ctx.config.identifier))); }},
      {"app.shell_version",
       [](ShellState&, const json::Value&, ReplyFn r) {
         r(reply_ok(json_text("WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
                              std::to_string(webkit_get_minor_version()) + "." +
                              std::to_string(webkit_get_micro_version()))));
       }},
      {"app.bundle_type", [](ShellState&, const json::Value&, ReplyFn r) { r(reply_ok("null")); }},
      {"deep_link.get_current",
       [](ShellState& s, const json::Value&, ReplyFn r) {
         // `null` means that no links have arrived since the start. Otherwise the answer is the
         // latest batch, not a history of them all.
         if (!s.current_deep_links) return r(reply_ok("null"));
         json::Value list = json::Value::array();
         for (const auto& u : *s.current_deep_links) list.push_back(u);
         r(reply_ok(json::to_compact(list)));
       }},
      {"dialog.open", dialog_open},
      {"dialog.save", dialog_save},
      {"dialog.message", dialog_message},
      {"event.emit",
       [](ShellState& s, const json::Value& a, ReplyFn r) { event_emit(s, a, std::move(r), "event.emit"); }},
      {"event.emit_to",
       [](ShellState& s, const json::Value& a, ReplyFn r) { event_emit(s, a, std::move(r), "event.emit_to"); }},
      // listeners live in the page's bridge object
      {"event.listen", [](ShellState&, const json::Value&, ReplyFn r) { r(reply_ok("null")); }},
      {"event.unlisten", [](ShellState&, const json::Value&, ReplyFn r) { r(reply_ok("null")); }},
      {"opener.open_url", opener_open_url},
      {"opener.open_path", opener_open_path},
      {"opener.reveal_item_in_dir", opener_reveal},
      {"process.exit", process_exit},
      {"process.restart", process_restart},
      {"updater.check", updater_check},
      {"updater.download",
       [](ShellState& s, const json::Value&, ReplyFn r) { run_update(s, true, false, std::move(r)); }},
      {"updater.install",
       [](ShellState& s, const json::Value&, ReplyFn r) { run_update(s, false, true, std::move(r)); }},
      {"updater.download_and_install",
       [](ShellState& s, const json::Value&, ReplyFn r) { run_update(s, true, true, std::move(r)); }},
      {"window.set_fullscreen", window_set_fullscreen},
      {"window.is_fullscreen",
       [](ShellState& s, const json::Value&, ReplyFn r) { r(reply_ok(bool_text(s.fullscreen))); }},
      {"window.is_maximized",
       [](ShellState& s, const json::Value&, ReplyFn r) { r(reply_ok(bool_text(s.maximized))); }},
      {"window.is_minimized",
       [](ShellState& s, const json::Value&, ReplyFn r) { r(reply_ok(bool_text(s.minimized))); }},
      {"window.is_focused",
       [](ShellState& s, const json::Value&, ReplyFn r) { r(reply_ok(bool_text(gtk_window_is_active(s.window)))); }},
      {"window.is_visible", [](ShellState& s, const json::Value&,
                               ReplyFn r) { r(reply_ok(bool_text(gtk_widget_get_visible(GTK_WIDGET(s.window))))); }},
      {"window.title",
       [](ShellState& s, const json::Value&, ReplyFn r) {
         const char* t = gtk_window_get_title(s.window);
         r(reply_ok(json_text(t ? t : "")));
       }},
      {"window.inner_size",
       [](ShellState& s, const json::Value&, ReplyFn r) {
         // Measures the web view, so the menu bar is not counted. The numbers are GTK's logical
         // pixels, to be multiplied by the scale factor for device pixels.
         GtkAllocation a;
         gtk_widget_get_allocation(GTK_WIDGET(s.view), &a);
         r(reply_ok(size_text(a.width, a.height)));
       }},
      {"window.outer_size",
       [](ShellState& s, const json::Value&, ReplyFn r) {
         int w = 0, h = 0;
         gtk_window_get_size(s.window, &w, &h);
         r(reply_ok(size_text(w, h)));
       }},
      {"window.scale_factor",
       [](ShellState& s, const json::Value&, ReplyFn r) {
         // GTK reports whole factors only. The suffix makes the answer a decimal number, so 2 is
         // sent as `2.0`.
         r(reply_ok(std::to_string(gtk_widget_get_scale_factor(GTK_WIDGET(s.window))) + ".0"));
       }},
      {"window.internal_toggle_maximize",
       [](ShellState& s, const json::Value&, ReplyFn r) {
         if (s.maximized)
           gtk_window_unmaximize(s.window);
         else
           gtk_window_maximize(s.window);
         r(reply_ok("null"));
       }},
  };
  return table;
}

}  // namespace

Status open_url_with_system(const std::string& url) {
  // The address that comes back from this check is the one launched, so callers need not examine
  // it first.
  VOZ_TRY(safe, opener_url(url));
  return launch_default(safe);
}

// An empty list changes nothing, so opening the application again without links keeps the last
// ones available.
void deliver_deep_links(ShellState& s, std::vector<std::string> urls) {
  if (urls.empty()) return;
  // Stored before the event goes out: a page that was not listening yet can still fetch the links
  // with `deep_link.get_current`.
  s.current_deep_links = urls;
  json::Value list = json::Value::array();
  for (const auto& u : urls) list.push_back(u);
  send_event(s, "vozododer:deep-link", json::to_compact(list));
}

// The allow-list comes before the table, so a name that is both unknown and not permitted is
// reported as not allowed. Handlers that answer later first copy what they need out of `args`.
void run_shell_operation(ShellState& s, const std::string& operation, const json::Value& args, ReplyFn reply) {
  if (!context::is_operation_allowed(s.ctx.config, operation))
    return reply(reply_error("Shell operation " + operation + " is not allowed"));
  const auto& table = handlers();
  auto it = table.find(operation);
  if (it == table.end())
    return reply(reply_error("Shell operation " + operation + " is not available in the Linux desktop shell"));
  it->second(s, args, std::move(reply));
}

}  // namespace voz::shell
