#include "app/shell/core/updater.hpp"

#include <sys/stat.h>

#include <mutex>

#include <curl/curl.h>

#include "core/files.hpp"
#include "app/shell/core/minisign.hpp"
#include "app/shell/core/semver.hpp"

namespace voz::shell {

namespace {

void curl_global() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  std::string body;
  CURL* curl = nullptr;
  bool started = false;
  const std::function<void(std::optional<std::uint64_t>)>* on_start = nullptr;
  const std::function<void(std::uint64_t)>* on_chunk = nullptr;
  // Builds larger than this are refused rather than held in memory.
  static constexpr std::size_t kMaxBytes = std::size_t(1) << 30;
};

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t->started) {
    t->started = true;
    if (t->on_start && *t->on_start) {
      curl_off_t length = -1;
      curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      (*t->on_start)(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
    }
  }
  if (t->body.size() + n > Transfer::kMaxBytes) return 0;
  t->body.append(data, n);
  if (t->on_chunk && *t->on_chunk) (*t->on_chunk)(n);
  return n;
}

}  // namespace

std::string current_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

Result<std::string> http_get(const std::string& url, const std::function<void(std::optional<std::uint64_t>)>& on_start,
                             const std::function<void(std::uint64_t)>& on_chunk) {
  curl_global();
  CURL* curl = curl_easy_init();
  if (!curl) return err("Could not start an HTTP request.");
  Transfer t;
  t.curl = curl;
  t.on_start = &on_start;
  t.on_chunk = &on_chunk;
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // only web addresses, also after redirects
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Vozododer-Updater");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) return err(std::string(*error ? error : curl_easy_strerror(rc)));
  if (status >= 400) return err("The server answered with HTTP status " + std::to_string(status) + " for " + url);
  return std::move(t.body);
}

Result<std::optional<PendingUpdate>> check_for_update(const UpdaterSettings& settings) {
  if (settings.endpoint.empty()) return err("No release feed is configured.");
  VOZ_TRY(text, http_get(settings.endpoint));
  auto feed = rec::read_text<records::ReleaseFeed>(text);
  if (!feed) return err("Could not read the release feed: " + feed.error());
  auto newer = compare_versions(feed->version, settings.current_version);
  if (!newer) return err("Could not read the release feed: " + newer.error());
  if (*newer <= 0) return std::optional<PendingUpdate>{};
  auto it = feed->platforms.find(settings.platform);
  if (it == feed->platforms.end())
    return err("The release feed has no build for this platform (" + settings.platform + ").");
  PendingUpdate u;
  u.offer.version = feed->version;
  u.offer.currentVersion = settings.current_version;
  u.offer.date = feed->pub_date;
  u.offer.body = feed->notes;
  u.url = it->second.url;
  u.signature = it->second.signature;
  return std::optional<PendingUpdate>(std::move(u));
}

Result<std::string> download_update(const UpdaterSettings& settings, const PendingUpdate& update,
                                    const DownloadEvents& events) {
  // the key and the signature are read before anything is fetched
  VOZ_TRY(key, minisign::parse_public_key(settings.public_key));
  VOZ_TRY(sig, minisign::parse_signature(update.signature));
  VOZ_TRY(bytes, http_get(update.url, events.started, events.progress));
  auto verified = minisign::verify(key, sig, bytes);
  if (!verified) return err("The downloaded update failed signature verification: " + verified.error());
  if (events.finished) events.finished();
  return bytes;
}

Status install_update(const std::string& verified_bytes, const std::filesystem::path& target) {
  VOZ_CHECK(core::write_file_atomic(target, verified_bytes, 0755));
  return ok_status();
}

}  // namespace voz::shell
