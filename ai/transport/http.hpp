// The one HTTP client of the AI features (libcurl): TLS with certificate checks, no proxy from
// the environment, http and https only, no redirects, a connect timeout, a stall timeout and
// a cap on the reply size. A bearer token goes only into the request's own header and never
// into any text this client returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/result.hpp"

namespace voz::ai::http {

struct Limits {
  // Time to open the connection (name lookup, TCP and TLS).
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // Longest wait without a byte moving either way: a model may think for many minutes
  // before it answers, so this is generous; a dead server still ends the call.
  std::chrono::milliseconds stall_timeout{std::chrono::minutes(20)};
  // Largest reply body read into memory.
  std::size_t max_response_bytes = std::size_t{256} << 20;
};

struct Request {
  std::string method = "GET";  // GET or POST
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> bearer_token;  // sent as "Authorization: Bearer ..."
  std::optional<std::string> body;          // POST body
  Limits limits = default_limits();

  static Limits default_limits();
};

struct Response {
  std::uint16_t status = 0;
  std::string body;  // the reply bytes as received
};

// Sends the request and reads the whole reply. A transport failure (no connection, TLS,
// timeout, a reply over the size cap) gives the client's description of it.
Result<Response> send(const Request& request);

// Tests only: the limits every new request starts from (shorter timeouts for dead servers).
void set_default_limits_for_tests(std::optional<Limits> limits);

// Whether the address is http or https and, for http, names this computer (localhost,
// 127.0.0.0/8 or ::1). Addresses that cannot be parsed give false.
struct UrlCheck {
  bool parsed = false;
  bool https = false;
  bool http = false;
  bool loopback = false;
};
UrlCheck check_url(const std::string& url);

}  // namespace voz::ai::http
