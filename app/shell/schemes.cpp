// The two URI schemes of the web view: the embedded interface and asset files below home.
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

#include "app/shell/hooks.hpp"
#include "app/shell/logic/scope.hpp"
#include "app/shell/shell.hpp"
#include "context/embedded.hpp"
#include "context/security_policy.hpp"
#include "core/files.hpp"

namespace voz::shell {

namespace {

// The path of a scheme address after its host, without query or fragment, still encoded.
std::string encoded_path_of(const char* uri, const std::string& origin) {
  // A missing address becomes an empty text, which fails the comparison below and ends as an empty
  // result.
  std::string u(uri ? uri : "");
  if (u.compare(0, origin.size(), origin) != 0) return {};
  std::string rest = u.substr(origin.size());
  // The cut is made while the path is still encoded, so a `%3F` in a file name is not taken for
  // the start of a query: `/a%3Fb.js?v=2` becomes `/a%3Fb.js`.
  std::size_t end = rest.find_first_of("?#");
  if (end != std::string::npos) rest.resize(end);
  return rest.empty() ? "/" : rest;
}

// WebKit does not take over the error, so it is freed here. A request may be finished only once,
// and callers return right after this.
void finish_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
  GError* e = g_error_new_literal(G_IO_ERROR, code, message.c_str());
  webkit_uri_scheme_request_finish_error(request, e);
  g_error_free(e);
}

// Takes over both the bytes and the headers: the caller must pass a fresh header object and not
// free it afterwards.
void finish_with_bytes(WebKitURISchemeRequest* request, std::string bytes, const std::string& content_type,
                       SoupMessageHeaders* headers) {
  // WebKit reads the stream after this function has returned, so the text moves to the heap.
  // GBytes refers to it without copying and deletes it when its last user lets go.
  auto* owned = new std::string(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // with headers of its own, the response's type comes from them (nosniff checks it)
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Request and stream hold references of their own by now; these three lines drop only the ones
  // taken here.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

// Every file of the page goes out with the page's policy.
SoupMessageHeaders* page_headers() {
  // Headers from the page settings replace the built-in set as a whole; the two are not merged.
  const auto& own = state().ctx.page_settings;
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : own ? own->headers : context::page_response_headers())
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  return headers;
}

// A test build's page from its pages folder.
bool serve_test_page(WebKitURISchemeRequest* request, const std::filesystem::path& dir, const std::string& lookup) {
  // The leading slash is removed and dot segments are folded as text: `/a/../b.js` becomes `b.js`,
  // while `/../x` keeps its leading `..` and is refused below.
  std::filesystem::path relative = std::filesystem::path(lookup.substr(1)).lexically_normal();
  // The absolute case is real: `//etc/x` leaves `/etc/x`, and joining an absolute path to `dir`
  // would discard `dir` altogether.
  if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return false;
  auto bytes = core::read_file(dir / relative);
  if (!bytes) return false;
  const std::string ext = relative.extension().string();
  // The extension is compared in lower case only; every type not listed is sent as plain bytes.
  const char* type = ext == ".html"                  ? "text/html; charset=utf-8"
                     : ext == ".js" || ext == ".mjs" ? "text/javascript; charset=utf-8"
                     : ext == ".css"                 ? "text/css; charset=utf-8"
                     : ext == ".json"                ? "application/json"
                                                     : "application/octet-stream";
  finish_with_bytes(request, std::move(bytes).value(), type, page_headers());
  return true;
}

void on_app_request(WebKitURISchemeRequest* request, gpointer) {
  static const std::string origin = std::string(context::kAppScheme) + "://" + std::string(context::kAppHost);
  // Failures never repeat the requested address: it is the page's input, not the shell's.
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string encoded = encoded_path_of(uri, origin);
  if (encoded.empty() || encoded[0] != '/') return finish_error(request, G_IO_ERROR_NOT_FOUND, "Not found");
  // Decoding comes after the query has been cut off and before the lookup, because the file names
  // are compared in decoded form.
  auto path = percent_decode(encoded);
  if (!path) return finish_error(request, G_IO_ERROR_INVALID_ARGUMENT, "Malformed address");
  std::string lookup = *path == "/" ? "/index.html" : *path;
  // Page settings supply this module themselves. The test comes before both sources below, so it
  // wins over a file of the same name in either.
  if (const auto& own = state().ctx.page_settings; own && lookup == "/_app/env.js")
    return finish_with_bytes(request, own->module, "text/javascript; charset=utf-8", page_headers());
  // Asked for once and kept for the life of the process. When it is set, the embedded interface is
  // not consulted, even for a file the folder lacks.
  static const std::optional<std::filesystem::path> test_pages = hooks::test_pages_dir();
  if (test_pages) {
    if (!serve_test_page(request, *test_pages, lookup)) finish_error(request, G_IO_ERROR_NOT_FOUND, "Not found");
    return;
  }
  const context::EmbeddedFile* file = context::find_embedded_file(lookup);
  if (!file) return finish_error(request, G_IO_ERROR_NOT_FOUND, "Not found");
  auto bytes = context::embedded_file_bytes(*file);
  if (!bytes) return finish_error(request, G_IO_ERROR_FAILED, bytes.error());
  finish_with_bytes(request, std::move(bytes).value(), std::string(file->content_type), page_headers());
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer) {
  static const std::string origin = std::string(context::kAssetScheme) + "://localhost";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string encoded = encoded_path_of(uri, origin);
  if (encoded.empty() || encoded[0] != '/') return finish_error(request, G_IO_ERROR_NOT_FOUND, "Not found");
  auto home = home_folder();
  if (!home) return finish_error(request, G_IO_ERROR_NOT_FOUND, home.error());
  // Unlike the interface's handler, this passes the path on still encoded, so it must not be
  // decoded here first.
  auto asset = open_asset(encoded, *home);
  if (!asset) return finish_error(request, G_IO_ERROR_PERMISSION_DENIED, asset.error());
  const std::filesystem::path real = asset->path;
  const auto length = static_cast<gint64>(asset->size);
  // The contents are read from the descriptor open_asset returned, not by opening the path again,
  // so a file swapped in under that name meanwhile is not served. Releasing it leaves the stream
  // alone to close it.
  GInputStream* stream = g_unix_input_stream_new(asset->fd.release(), TRUE);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  gboolean uncertain = FALSE;
  // No contents are passed, so the type is judged from the file's name alone. GLib's content type
  // is then converted to a MIME type, with plain bytes as the last resort.
  gchar* guessed = g_content_type_guess(real.c_str(), nullptr, 0, &uncertain);
  gchar* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
  const std::string type = mime ? mime : "application/octet-stream";
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  g_free(mime);
  g_free(guessed);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  const std::string app_origin = std::string(context::kAppScheme) + "://" + std::string(context::kAppHost);
  // The page has a different scheme and so a different origin. Without this header its scripts
  // could not read the response; naming the one origin keeps the permission to the interface.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", app_origin.c_str());
  // a file of the author's is data to the page, never a page of its own
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_schemes(WebKitWebContext* web_context) {
  const std::string app(context::kAppScheme), asset(context::kAssetScheme);
  webkit_web_context_register_uri_scheme(web_context, app.c_str(), on_app_request, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(web_context, asset.c_str(), on_asset_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  for (const std::string& scheme : {app, asset}) {
    // Marking the schemes as secure keeps their content from being treated as mixed content, and
    // enabling CORS lets the page request assets across the two origins.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
}

}  // namespace voz::shell
