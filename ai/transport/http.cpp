#include "ai/transport/http.hpp"

#include <curl/curl.h>

#include <mutex>

namespace voz::ai::http {

namespace {

std::mutex g_limits_mutex;
std::optional<Limits> g_test_limits;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  std::string body;
  std::size_t cap = 0;
  bool over_cap = false;
  // stall watch: the last time any byte moved, and how long a silence may last
  std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
  curl_off_t last_bytes = -1;
  std::chrono::milliseconds stall{0};
  bool stalled = false;
};

int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (dlnow + ulnow != t->last_bytes) {
    t->last_bytes = dlnow + ulnow;
    t->last_progress = now;
    return 0;
  }
  if (now - t->last_progress > t->stall) {
    t->stalled = true;
    return 1;  // ends the transfer
  }
  return 0;
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->body.size() + n > t->cap) {
    t->over_cap = true;
    return 0;  // ends the transfer with a write error
  }
  t->body.append(data, n);
  return n;
}

struct Easy {
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  ~Easy() {
    if (headers) curl_slist_free_all(headers);
    if (h) curl_easy_cleanup(h);
  }
};

}  // namespace

Limits Request::default_limits() {
  std::lock_guard lk(g_limits_mutex);
  return g_test_limits ? *g_test_limits : Limits{};
}

void set_default_limits_for_tests(std::optional<Limits> limits) {
  std::lock_guard lk(g_limits_mutex);
  g_test_limits = limits;
}

Result<Response> send(const Request& request) {
  global_init();
  Easy easy;
  if (!easy.h) return err("Could not start an HTTP request.");
  CURL* h = easy.h;
  char errbuf[CURL_ERROR_SIZE] = {0};
  Transfer t;
  t.cap = request.limits.max_response_bytes;

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // proxies named in the environment are ignored
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limits.connect_timeout.count()));
  t.stall = request.limits.stall_timeout;
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.limits.max_response_bytes));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");

  for (const auto& [name, value] : request.headers)
    easy.headers = curl_slist_append(easy.headers, (name + ": " + value).c_str());
  // the token lives only in this list, which is freed with the handle
  if (request.bearer_token)
    easy.headers = curl_slist_append(easy.headers, ("Authorization: Bearer " + *request.bearer_token).c_str());
  // no "Expect: 100-continue" round trip before large bodies
  easy.headers = curl_slist_append(easy.headers, "Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);

  static const std::string kNoBody;
  const std::string& body = request.body ? *request.body : kNoBody;  // lives until the transfer ends
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  } else if (request.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    if (t.stalled)
      return err("Operation timed out: no data for " + std::to_string(request.limits.stall_timeout.count() / 1000) +
                 " seconds");
    if (t.over_cap || rc == CURLE_FILESIZE_EXCEEDED)
      return err("The reply is larger than " + std::to_string(request.limits.max_response_bytes) + " bytes.");
    std::string text = curl_easy_strerror(rc);
    std::string detail = errbuf;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    if (!detail.empty() && detail != text) text += ": " + detail;
    return err(text);
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  Response r;
  r.status = static_cast<std::uint16_t>(status);
  r.body = std::move(t.body);
  return r;
}

UrlCheck check_url(const std::string& url) {
  UrlCheck out;
  CURLU* u = curl_url();
  if (!u) return out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      out.parsed = true;
      std::string s = scheme, hs = host;
      for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (auto& c : hs) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out.https = s == "https";
      out.http = s == "http";
      out.loopback = hs == "localhost" || hs == "[::1]" || hs.rfind("127.", 0) == 0;
      if (hs.rfind("127.", 0) == 0) {
        // only a dotted IPv4 literal counts, not a name that starts with 127.
        for (char c : hs)
          if (!(c == '.' || (c >= '0' && c <= '9'))) out.loopback = false;
      }
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  return out;
}

}  // namespace voz::ai::http
