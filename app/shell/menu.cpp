// The native menu bar (installed by the setup hook) and the six File-menu events.
#include <array>

#include "app/shell/shell.hpp"

namespace voz::shell {

namespace {

struct CustomItem {
  const char* id;
  const char* label;
  const char* accel;  // GTK notation; <Primary> is Ctrl here
  const char* event;
};

constexpr std::array<CustomItem, 6> kFileItems = {{
    {"new_book", "New Book...", "<Primary>n", "vozododer:new-book"},
    {"open_book", "Open Book...", "<Primary>o", "vozododer:open-book"},
    {"open_previous", "Open Previous...", "<Primary><Alt>o", "vozododer:open-previous"},
    {"import_book_archive", "Import Book...", "<Primary><Shift>o", "vozododer:import-book-archive"},
    {"export_book_archive", "Export Current Book...", "<Primary><Shift>e", "vozododer:export-book-archive"},
    {"rebuild_index", "Rebuild Index", "<Primary>r", "vozododer:rebuild-index"},
}};

void on_menu(GSimpleAction*, GVariant* parameter, gpointer) {
  handle_menu_event(state(), g_variant_get_string(parameter, nullptr));
}

void on_about(GSimpleAction*, GVariant*, gpointer) {
  ShellState& s = state();
  gtk_show_about_dialog(s.window, "program-name", s.ctx.config.product_name.c_str(), "version",
                        s.ctx.config.version.c_str(), "title", ("About " + s.ctx.config.product_name).c_str(),
                        "logo-icon-name", s.ctx.config.identifier.c_str(), nullptr);
}

void on_quit(GSimpleAction*, GVariant*, gpointer) { close_after_page_saves(state(), CloseKind::Quit); }

void on_close_window(GSimpleAction*, GVariant*, gpointer) {
  if (state().window) gtk_window_close(state().window);
}

void edit(WebKitWebView* view, const char* command) {
  if (view) webkit_web_view_execute_editing_command(view, command);
}
// The page's editors keep their own undo history, which the engine's Undo command does not
// reach: the page undoes, in the editor or in the field that has the focus.
void on_undo(GSimpleAction*, GVariant*, gpointer) { send_event(state(), std::string(kUndoEvent), "null"); }
void on_redo(GSimpleAction*, GVariant*, gpointer) { send_event(state(), std::string(kRedoEvent), "null"); }
void on_cut(GSimpleAction*, GVariant*, gpointer) { edit(state().view, WEBKIT_EDITING_COMMAND_CUT); }
void on_copy(GSimpleAction*, GVariant*, gpointer) { edit(state().view, WEBKIT_EDITING_COMMAND_COPY); }
void on_paste(GSimpleAction*, GVariant*, gpointer) { edit(state().view, WEBKIT_EDITING_COMMAND_PASTE); }
void on_select_all(GSimpleAction*, GVariant*, gpointer) { edit(state().view, WEBKIT_EDITING_COMMAND_SELECT_ALL); }

void on_fullscreen(GSimpleAction*, GVariant*, gpointer) {
  ShellState& s = state();
  if (!s.window) return;
  if (s.fullscreen)
    gtk_window_unfullscreen(s.window);
  else
    gtk_window_fullscreen(s.window);
}

void on_minimize(GSimpleAction*, GVariant*, gpointer) {
  if (state().window) gtk_window_iconify(state().window);
}

void on_zoom(GSimpleAction*, GVariant*, gpointer) {
  ShellState& s = state();
  if (!s.window) return;
  if (s.maximized)
    gtk_window_unmaximize(s.window);
  else
    gtk_window_maximize(s.window);
}

GMenuItem* item(const char* label, const char* action) { return g_menu_item_new(label, action); }

// `accel` is only shown beside the item: the keys themselves go to the page, whose editors
// and fields handle them as the item's action does.
void append(GMenu* menu, const char* label, const char* action, const char* accel = nullptr) {
  GMenuItem* i = item(label, action);
  if (accel) g_menu_item_set_attribute(i, "accel", "s", accel);
  g_menu_append_item(menu, i);
  g_object_unref(i);
}

// A separator in a GMenu is the boundary between two sections.
void append_section(GMenu* menu, GMenu* section) {
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);
}

void append_submenu(GMenu* bar, const char* label, GMenu* submenu) {
  g_menu_append_submenu(bar, label, G_MENU_MODEL(submenu));
  g_object_unref(submenu);
}

}  // namespace

Status install_menu(ShellState& s) {
  if (!s.app) return err("the application is not built");
  static const GActionEntry actions[] = {
      {"menu", on_menu, "s", nullptr, nullptr, {}},
      {"about", on_about, nullptr, nullptr, nullptr, {}},
      {"quit", on_quit, nullptr, nullptr, nullptr, {}},
      {"close-window", on_close_window, nullptr, nullptr, nullptr, {}},
      {"undo", on_undo, nullptr, nullptr, nullptr, {}},
      {"redo", on_redo, nullptr, nullptr, nullptr, {}},
      {"cut", on_cut, nullptr, nullptr, nullptr, {}},
      {"copy", on_copy, nullptr, nullptr, nullptr, {}},
      {"paste", on_paste, nullptr, nullptr, nullptr, {}},
      {"select-all", on_select_all, nullptr, nullptr, nullptr, {}},
      {"fullscreen", on_fullscreen, nullptr, nullptr, nullptr, {}},
      {"minimize", on_minimize, nullptr, nullptr, nullptr, {}},
      {"zoom", on_zoom, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(s.app), actions, G_N_ELEMENTS(actions), nullptr);

  // 1. the custom File items first
  std::array<GMenuItem*, kFileItems.size()> custom{};
  for (std::size_t i = 0; i < kFileItems.size(); ++i) {
    const std::string action = std::string("app.menu::") + kFileItems[i].id;
    custom[i] = item(kFileItems[i].label, action.c_str());
    if (!custom[i]) {
      for (auto* c : custom)
        if (c) g_object_unref(c);
      return err(std::string("could not create the menu item ") + kFileItems[i].id);
    }
    const char* accels[] = {kFileItems[i].accel, nullptr};
    gtk_application_set_accels_for_action(s.app, action.c_str(), accels);
  }

  // 2. the submenus, in order
  GMenu* app_menu = g_menu_new();
  {
    GMenu* about = g_menu_new();
    append(about, ("About " + s.ctx.config.product_name).c_str(), "app.about");
    append_section(app_menu, about);
    GMenu* quit = g_menu_new();
    append(quit, ("Quit " + s.ctx.config.product_name).c_str(), "app.quit");
    append_section(app_menu, quit);
    const char* quit_accels[] = {"<Primary>q", nullptr};
    gtk_application_set_accels_for_action(s.app, "app.quit", quit_accels);
  }

  GMenu* file = g_menu_new();
  {
    GMenu* open = g_menu_new();
    for (std::size_t i = 0; i < 3; ++i) g_menu_append_item(open, custom[i]);
    append_section(file, open);
    GMenu* archive = g_menu_new();
    for (std::size_t i = 3; i < 5; ++i) g_menu_append_item(archive, custom[i]);
    append_section(file, archive);
    GMenu* index = g_menu_new();
    g_menu_append_item(index, custom[5]);
    append_section(file, index);
    GMenu* close = g_menu_new();
    append(close, "Close Window", "app.close-window");
    append_section(file, close);
    const char* close_accels[] = {"<Primary>w", nullptr};
    gtk_application_set_accels_for_action(s.app, "app.close-window", close_accels);
  }
  for (auto* c : custom) g_object_unref(c);

  // Editing goes to the web view; the keys themselves stay with the page, whose editors keep
  // their own undo history.
  GMenu* edit_menu = g_menu_new();
  {
    GMenu* history = g_menu_new();
    append(history, "Undo", "app.undo", "<Primary>z");
    append(history, "Redo", "app.redo", "<Primary><Shift>z");
    append_section(edit_menu, history);
    GMenu* clipboard = g_menu_new();
    append(clipboard, "Cut", "app.cut", "<Primary>x");
    append(clipboard, "Copy", "app.copy", "<Primary>c");
    append(clipboard, "Paste", "app.paste", "<Primary>v");
    append(clipboard, "Select All", "app.select-all", "<Primary>a");
    append_section(edit_menu, clipboard);
  }

  GMenu* view = g_menu_new();
  append(view, "Fullscreen", "app.fullscreen");
  const char* fullscreen_accels[] = {"F11", nullptr};
  gtk_application_set_accels_for_action(s.app, "app.fullscreen", fullscreen_accels);

  GMenu* window = g_menu_new();
  append(window, "Minimize", "app.minimize");
  append(window, "Zoom", "app.zoom");

  // A menu without items opens as an empty box here: Help holds About, as on this desktop.
  GMenu* help = g_menu_new();
  append(help, ("About " + s.ctx.config.product_name).c_str(), "app.about");

  // 3. the bar, installed as the application's menu
  GMenu* bar = g_menu_new();
  append_submenu(bar, s.ctx.config.product_name.c_str(), app_menu);
  append_submenu(bar, "File", file);
  append_submenu(bar, "Edit", edit_menu);
  append_submenu(bar, "View", view);
  append_submenu(bar, "Window", window);
  append_submenu(bar, "Help", help);
  gtk_application_set_menubar(s.app, G_MENU_MODEL(bar));
  g_object_unref(bar);
  return ok_status();
}

void handle_menu_event(ShellState& s, const std::string& id) {
  for (const auto& i : kFileItems) {
    if (id == i.id) {
      emit_to_focused_window(s, i.event);
      return;
    }
  }
}

void emit_to_focused_window(ShellState& s, const std::string& event) {
  // One window: whether or not it has the focus, the event reaches every listener of the
  // page through it.
  send_event(s, event, "null");
}

}  // namespace voz::shell
