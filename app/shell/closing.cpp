// Closing the window, quitting and restarting wait for the page to write what the author
// typed: the page hears "vozododer:before-close" (with the number of key presses the web view
// was handed), saves its pending document once it has had them all, and answers by
// emitting "vozododer:ready-to-close". A page that does not answer in time is not waited for
// any longer.
#include <cstdio>
#include <string>

#include "app/shell/shell.hpp"

namespace voz::shell {

namespace {

constexpr guint kPageSaveWaitMs = 5000;

void finish(ShellState& s) {
  if (s.close_timeout != 0) {
    g_source_remove(s.close_timeout);
    s.close_timeout = 0;
  }
  s.close_confirmed = true;
  switch (s.close_kind) {
    case CloseKind::Window:
      if (s.window) {
        gtk_window_close(s.window);
        break;
      }
      [[fallthrough]];
    case CloseKind::Quit:
      g_application_quit(G_APPLICATION(s.app));
      break;
    case CloseKind::Restart:
      s.restart = true;
      g_application_quit(G_APPLICATION(s.app));
      break;
  }
}

gboolean on_page_too_slow(gpointer) {
  ShellState& s = state();
  s.close_timeout = 0;
  std::fprintf(stderr, "vozododer: the page did not confirm its save before closing\n");
  finish(s);
  return G_SOURCE_REMOVE;
}

}  // namespace

void close_after_page_saves(ShellState& s, CloseKind kind) {
  // a later, stronger request (quit or restart over closing the window) takes over
  if (static_cast<int>(kind) > static_cast<int>(s.close_kind) || !s.closing) s.close_kind = kind;
  if (s.closing) return;
  s.closing = true;
  if (!s.view || !is_app_uri(s.page_uri.c_str())) {
    finish(s);
    return;
  }
  // the page waits for every key the web view was handed before it saves
  send_event(s, std::string(kBeforeCloseEvent), "{\"keys\":" + std::to_string(s.keys_to_page.count()) + "}");
  s.close_timeout = g_timeout_add(kPageSaveWaitMs, on_page_too_slow, nullptr);
}

void page_ready_to_close(ShellState& s) {
  if (!s.closing || s.close_confirmed) return;
  finish(s);
}

}  // namespace voz::shell
