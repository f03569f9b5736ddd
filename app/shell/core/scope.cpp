#include "app/shell/core/scope.hpp"

#include <cstdlib>
#include <system_error>

#include "core/files.hpp"

namespace voz::shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool within(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

Result<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    int hi = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
    int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return err("Malformed escape in the address.");
    char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return err("Malformed escape in the address.");
    out.push_back(c);
    i += 2;
  }
  return out;
}

std::string percent_encode_segment(std::string_view segment) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : segment) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string asset_url_for(const fs::path& absolute_path) {
  std::string url = "vozododer-asset://localhost";
  const std::string text = absolute_path.string();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == start) {
      ++start;
      continue;
    }
    std::size_t end = slash == std::string::npos ? text.size() : slash;
    url += "/" + percent_encode_segment(std::string_view(text).substr(start, end - start));
    start = end;
  }
  if (url == "vozododer-asset://localhost") url += "/";
  return url;
}

Result<fs::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return err("Could not locate the home folder.");
  return fs::path(home);
}

Result<fs::path> resolve_asset_path(std::string_view encoded_path, const fs::path& home) {
  VOZ_TRY(decoded, percent_decode(encoded_path));
  fs::path requested(decoded);
  if (!requested.is_absolute()) return err("Asset path must be absolute: " + decoded);
  std::error_code ec;
  fs::path real_home = fs::canonical(home, ec);
  if (ec) return err("Could not locate the home folder.");
  fs::path real = fs::canonical(requested, ec);
  if (ec) return err("Asset not found: " + decoded);
  if (!within(real, real_home) || real == real_home) return err("Asset path is outside the allowed scope: " + decoded);
  if (!fs::is_regular_file(real, ec)) return err("Asset is not a file: " + decoded);
  return real;
}

bool opener_url_allowed(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") return rest.substr(0, 2) == "//" && rest.size() > 2;
  if (scheme == "mailto" || scheme == "tel") return true;
  return false;
}

}  // namespace voz::shell
