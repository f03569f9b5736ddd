// vozododer-bare-window: the floor of the start-up benchmark. A plain GTK window with a
// WebKitGTK view that loads an empty page from the application's custom scheme; the page's
// one script posts a message, and the program writes the time it arrived, and the time the
// page was committed, to the trace file (VOZODODER_TRACE_BRIDGE) in the line format of the
// application's bridge trace. The page then notes its first (empty) screen once it has been
// painted, by the same rule as the application's first screen (the frame after the one that
// drew it), so that the application's first screen can be set against the bare page's own.
// No application context, command table, menu or interface.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head><body>"
    "<script>const post = (m) => window.webkit.messageHandlers.bench.postMessage(m); post('ready');"
    "requestAnimationFrame(() => setTimeout(() => post('painted'), 0));</script></body></html>";

void on_request(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

void trace(const char* kind, const char* key, const char* value) {
  const char* path = std::getenv("VOZODODER_TRACE_BRIDGE");
  if (!path || !*path) return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "{\"kind\":\"%s\",\"%s\":\"%s\",\"at\":%lld}\n", kind, key, value,
                 static_cast<long long>(g_get_real_time() / 1000));
    std::fclose(f);
  }
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  if (text && std::strcmp(text, "painted") == 0)
    trace("page", "step", "first-screen");
  else
    trace("invoke", "command", "ready");
  g_free(text);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) trace("page", "step", "committed");
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "vozododer-app", on_request, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "vozododer-app://main/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
