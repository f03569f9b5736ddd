/*
 * Composes the page's content-security policy and reduces addresses to origins that can stand in
 * it. Hashes and addresses are copied from a file table into PolicySources and checked while the
 * policy is composed; an entry that fails its check is left out and the rest of the policy still
 * stands. The policy and headers for the embedded table are made on first use and kept for the
 * life of the process.
 */
#include "context/security_policy.hpp"

#include "context/schemes.hpp"
#include "context/embedded_table.hpp"

namespace voz::context {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Changes ASCII letters only, so the result does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A base64 hash as the generator writes it: "sha256-" and Base64 characters only.
bool plain_hash(std::string_view h) {
  constexpr std::string_view prefix = "sha256-";
  if (h.substr(0, prefix.size()) != prefix || h.size() == prefix.size()) return false;
  for (char c : h.substr(prefix.size()))
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '/' && c != '=') return false;
  return true;
}

}  // namespace

std::optional<std::string> web_origin(std::string_view url) {
  std::string scheme;
  std::size_t i = 0;
  while (i < url.size() && is_alpha(url[i])) scheme += lower(url[i++]);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  // i is at most the size here, so substr cannot throw; a tail that is too short just compares
  // unequal.
  if (url.substr(i, 3) != "://") return std::nullopt;
  i += 3;
  std::string host;
  if (i < url.size() && url[i] == '[') {
    // an IPv6 literal
    std::size_t close = url.find(']', i);
    if (close == std::string_view::npos) return std::nullopt;
    for (std::size_t k = i + 1; k < close; ++k) {
      char c = url[k];
      if (!is_digit(c) && !(lower(c) >= 'a' && lower(c) <= 'f') && c != ':' && c != '.') return std::nullopt;
    }
    host = std::string(url.substr(i, close - i + 1));
    i = close + 1;
  } else {
    while (i < url.size() && (is_alpha(url[i]) || is_digit(url[i]) || url[i] == '-' || url[i] == '.'))
      host += lower(url[i++]);
  }
  if (host.empty() || host.front() == '.' || host.front() == '-') return std::nullopt;
  std::string port;
  if (i < url.size() && url[i] == ':') {
    ++i;
    while (i < url.size() && is_digit(url[i])) port += url[i++];
    // The length is tested before std::stoi runs, so it converts five digits at most and cannot
    // overflow: 65535 passes, 65536 and 123456 do not.
    if (port.empty() || port.size() > 5 || std::stoi(port) > 65535) return std::nullopt;
  }
  // what follows the authority is a path, query or fragment, and nothing that a policy
  // would read as a separator
  if (i < url.size() && url[i] != '/' && url[i] != '?' && url[i] != '#') return std::nullopt;
  // In a policy header a semicolon ends a directive and a comma separates policies, so either one
  // refuses the address even though this part is dropped.
  for (std::size_t k = i; k < url.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(url[k]);
    if (c <= 0x20 || c >= 0x7f || c == ';' || c == ',' || c == '\'' || c == '"') return std::nullopt;
  }
  return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

std::string compose_content_security_policy(const PolicySources& sources) {
  const std::string asset = std::string(kAssetScheme) + ":";
  std::string scripts = "'self'";
  for (const auto& h : sources.script_hashes)
    if (plain_hash(h)) scripts += " '" + h + "'";
  std::string connect = "'self' " + asset;
  std::vector<std::string> seen;
  // Both services may share an origin. Reduced forms are compared, so addresses that differ only
  // in path or host case add one entry.
  for (const std::string* url : {&sources.sign_in_url, &sources.gateway_url}) {
    auto origin = web_origin(*url);
    if (!origin) continue;
    bool again = false;
    for (const auto& s : seen) again = again || s == *origin;
    if (again) continue;
    seen.push_back(*origin);
    connect += " " + *origin;
  }
  std::string p;
  p += "default-src 'self'";
  p += "; script-src " + scripts;
  // Components and their libraries set styles inline (attributes and style elements).
  p += "; style-src 'self' 'unsafe-inline'";
  p += "; img-src 'self' " + asset + " data: blob: https:";
  p += "; font-src 'self' data:";
  p += "; media-src 'self' " + asset + " blob:";
  p += "; connect-src " + connect;
  p += "; worker-src 'self'";
  p += "; frame-src " + asset;
  p += "; object-src 'none'";
  p += "; base-uri 'none'";
  p += "; form-action 'none'";
  p += "; frame-ancestors 'none'";
  return p;
}

PolicySources policy_sources_of(const detail::FileTable& table) {
  PolicySources s;
  for (std::size_t i = 0; i < table.script_hash_count; ++i) s.script_hashes.emplace_back(table.script_hashes[i]);
  s.sign_in_url = std::string(table.sign_in_url);
  s.gateway_url = std::string(table.gateway_url);
  return s;
}

const std::string& content_security_policy() {
  static const std::string policy = compose_content_security_policy(policy_sources_of(detail::kEmbeddedTable));
  return policy;
}

const std::vector<std::pair<std::string, std::string>>& page_response_headers() {
  // Callers get a reference to this one list; page_settings_of copies it and replaces the policy
  // in its copy.
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Security-Policy", content_security_policy()},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
  };
  return headers;
}

}  // namespace voz::context
