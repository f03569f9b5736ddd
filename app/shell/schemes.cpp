// The two URI schemes of the web view: the embedded interface and asset files below home.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include <libsoup/soup.h>

#include "app/shell/core/scope.hpp"
#include "app/shell/shell.hpp"
#include "context/embedded.hpp"

namespace voz::shell {

namespace {

// The path of a scheme address after its host, without query or fragment, still encoded.
std::string encoded_path_of(const char* uri, const std::string& origin) {
  std::string u(uri ? uri : "");
  if (u.compare(0, origin.size(), origin) != 0) return {};
  std::string rest = u.substr(origin.size());
  std::size_t end = rest.find_first_of("?#");
  if (end != std::string::npos) rest.resize(end);
  return rest.empty() ? "/" : rest;
}

void finish_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
  GError* e = g_error_new_literal(G_IO_ERROR, code, message.c_str());
  webkit_uri_scheme_request_finish_error(request, e);
  g_error_free(e);
}

void on_app_request(WebKitURISchemeRequest* request, gpointer) {
  static const std::string origin = std::string(context::kAppScheme) + "://" + std::string(context::kAppHost);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string encoded = encoded_path_of(uri, origin);
  if (encoded.empty() || encoded[0] != '/') return finish_error(request, G_IO_ERROR_NOT_FOUND, "Not found");
  auto path = percent_decode(encoded);
  if (!path) return finish_error(request, G_IO_ERROR_INVALID_ARGUMENT, path.error());
  std::string lookup = *path == "/" ? "/index.html" : *path;
  const context::EmbeddedFile* file = context::find_embedded_file(lookup);
  if (!file) return finish_error(request, G_IO_ERROR_NOT_FOUND, "Not found: " + lookup);
  auto bytes = context::embedded_file_bytes(*file);
  if (!bytes) return finish_error(request, G_IO_ERROR_FAILED, bytes.error());
  auto* owned = new std::string(std::move(bytes).value());
  GBytes* data = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  const std::string type(file->content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer) {
  static const std::string origin = std::string(context::kAssetScheme) + "://localhost";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string encoded = encoded_path_of(uri, origin);
  if (encoded.empty() || encoded[0] != '/') return finish_error(request, G_IO_ERROR_NOT_FOUND, "Not found");
  auto home = home_folder();
  if (!home) return finish_error(request, G_IO_ERROR_NOT_FOUND, home.error());
  auto real = resolve_asset_path(encoded, *home);
  if (!real) return finish_error(request, G_IO_ERROR_PERMISSION_DENIED, real.error());

  GFile* file = g_file_new_for_path(real->c_str());
  GError* e = nullptr;
  GFileInputStream* stream = g_file_read(file, nullptr, &e);
  g_object_unref(file);
  if (!stream) {
    std::string message = e ? e->message : "The asset could not be read.";
    g_clear_error(&e);
    return finish_error(request, G_IO_ERROR_FAILED, message);
  }
  struct stat st {};
  gint64 length = ::stat(real->c_str(), &st) == 0 ? static_cast<gint64>(st.st_size) : -1;
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(G_INPUT_STREAM(stream), length);
  gboolean uncertain = FALSE;
  gchar* guessed = g_content_type_guess(real->c_str(), nullptr, 0, &uncertain);
  gchar* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
  webkit_uri_scheme_response_set_content_type(response, mime ? mime : "application/octet-stream");
  g_free(mime);
  g_free(guessed);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string app_origin = std::string(context::kAppScheme) + "://" + std::string(context::kAppHost);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", app_origin.c_str());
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
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
}

}  // namespace voz::shell
