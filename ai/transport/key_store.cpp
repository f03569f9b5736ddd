#include "ai/transport/key_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <libsecret/secret.h>

#include "ai/transport/settings.hpp"
#include "core/files.hpp"
#include "core/text_util.hpp"
#include "core/unique_fd.hpp"

namespace voz::ai {

namespace fs = std::filesystem;

namespace {

const SecretSchema* key_schema() {
  static const SecretSchema schema = {"com.tovrel.vozododer.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// A session bus that can be reached without starting one, and a Secret Service on it (running
// or activatable). Nothing here may start a bus or a prompt of its own.
bool secret_service_available() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    std::error_code ec;
    if (!fs::exists(fs::path(runtime) / "bus", ec)) return false;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  bool found = false;
  for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
    const bool has_owner = std::string_view(method) == "NameHasOwner";
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    method, has_owner ? g_variant_new("(s)", "org.freedesktop.secrets") : nullptr,
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    if (!reply) {
      g_clear_error(&error);
      continue;
    }
    if (has_owner) {
      gboolean owned = FALSE;
      g_variant_get(reply, "(b)", &owned);
      found = owned;
    } else {
      GVariantIter* iter = nullptr;
      const gchar* name = nullptr;
      g_variant_get(reply, "(as)", &iter);
      while (g_variant_iter_next(iter, "&s", &name))
        if (std::string_view(name) == "org.freedesktop.secrets") found = true;
      g_variant_iter_free(iter);
    }
    g_variant_unref(reply);
    if (found) break;
  }
  g_object_unref(bus);
  return found;
}

std::string service_name() { return std::string(kCredentialService); }
std::string user_name() { return std::string(kCredentialUser); }

// Writes the key file: a fresh file created 0600 before any byte goes in, then renamed over
// the old one, so the key is never readable by others, not even for a moment.
Status write_key_file(const fs::path& path, std::string_view text) {
  const fs::path tmp = path.parent_path() / (".openai-api-key." + std::to_string(::getpid()) + ".tmp");
  ::unlink(tmp.c_str());
  core::UniqueFd file(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return err(core::os_error_text(errno));
  const int fd = file.get();
  auto fail = [&](int e) {
    file.reset();
    ::unlink(tmp.c_str());
    return err(core::os_error_text(e));
  };
  if (::fchmod(fd, 0600) != 0) return fail(errno);
  std::size_t off = 0;
  while (off < text.size()) {
    const ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    off += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (file.close() != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return err(core::os_error_text(e));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return err(core::os_error_text(e));
  }
  return ok_status();
}

}  // namespace

Result<std::string> credential_store_read() {
  if (!secret_service_available()) return err("No Secret Service is available.");
  GError* error = nullptr;
  const std::string service = service_name(), user = user_name();
  gchar* secret = secret_password_lookup_sync(key_schema(), nullptr, &error, "service", service.c_str(), "user",
                                              user.c_str(), nullptr);
  if (error) {
    std::string message = error->message ? error->message : "Secret Service error";
    g_error_free(error);
    if (secret) secret_password_free(secret);
    return err(message);
  }
  if (!secret) return err("No key is stored in the Secret Service.");
  std::string out = secret;
  secret_password_free(secret);
  return out;
}

Status credential_store_write(const std::string& value) {
  if (!secret_service_available()) return err("No Secret Service is available.");
  GError* error = nullptr;
  const std::string service = service_name(), user = user_name();
  const gboolean stored =
      secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, "Vozododer OpenAI API key", value.c_str(),
                                 nullptr, &error, "service", service.c_str(), "user", user.c_str(), nullptr);
  if (error) {
    std::string message = error->message ? error->message : "Secret Service error";
    g_error_free(error);
    return err(message);
  }
  if (!stored) return err("The Secret Service did not store the key.");
  return ok_status();
}

Result<fs::path> openai_api_key_fallback_path(const core::AppHandle& app) {
  VOZ_TRY(dir, core::app_config_dir(app));
  return dir / "openai-api-key.txt";
}

Result<std::string> read_openai_api_key(const core::AppHandle& app) {
  if (auto stored = credential_store_read(); stored && !trimmed(*stored).empty()) return *stored;
  VOZ_TRY(path, openai_api_key_fallback_path(app));
  auto bytes = core::read_file(path);
  if (!bytes || !txt::is_valid_utf8(*bytes)) return err(std::string(kKeyNotConfigured));
  std::string key = trimmed(*bytes);
  if (key.empty()) return err(std::string(kKeyNotConfigured));
  return key;
}

bool has_openai_api_key(const core::AppHandle& app) {
  auto key = read_openai_api_key(app);
  return key && !trimmed(*key).empty();
}

Result<records::OpenAiApiKeyStatusResult> save_openai_api_key(const core::AppHandle& app,
                                                              const records::SaveOpenAiApiKeyRequest& request) {
  const std::string key = trimmed(request.apiKey);
  if (key.empty()) return err("Enter an OpenAI API key before saving.");
  VOZ_TRY(path, openai_api_key_fallback_path(app));
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return err(core::os_error_text(ec));
  // the folder that holds the key is the owner's alone
  if (::chmod(path.parent_path().c_str(), 0700) != 0) return err(core::os_error_text(errno));
  VOZ_CHECK(write_key_file(path, key + "\n"));
  (void)credential_store_write(key);  // a store that fails leaves the file as the copy that lasts
  return records::OpenAiApiKeyStatusResult{has_openai_api_key(app)};
}

Result<records::OpenAiApiKeyForTestingResult> get_openai_api_key_for_testing(const core::AppHandle& app) {
  auto key = read_openai_api_key(app);
  if (!key) return err(std::string(kKeyNotConfigured));
  return records::OpenAiApiKeyForTestingResult{std::move(key).value()};
}

Result<records::OpenAiApiKeyStatusResult> get_openai_api_key_status(const core::AppHandle& app) {
  return records::OpenAiApiKeyStatusResult{has_openai_api_key(app)};
}

}  // namespace voz::ai
