#include "app/shell/logic/deep_link.hpp"

#include <glib.h>

#include "app/shell/logic/scope.hpp"

namespace voz::shell {

namespace {

// The start of a link for a message: printable ASCII only, shortened.
std::string shown(std::string_view link) {
  std::string out;
  for (unsigned char c : link.substr(0, 80)) out += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  if (link.size() > 80) out += "...";
  return out;
}

}  // namespace

bool looks_like_deep_link(std::string_view text, std::string_view scheme) {
  if (text.size() <= scheme.size() || text[scheme.size()] != ':') return false;
  return g_ascii_strncasecmp(text.data(), std::string(scheme).c_str(), scheme.size()) == 0;
}

DeepLinks accept_deep_links(const std::vector<std::string>& candidates, std::string_view scheme) {
  DeepLinks out;
  std::size_t beyond = 0;
  for (const auto& link : candidates) {
    if (link.size() > kMaxDeepLinkBytes) {
      out.refused.push_back("a deep link of " + std::to_string(link.size()) + " bytes was refused (at most " +
                            std::to_string(kMaxDeepLinkBytes) + " bytes)");
      continue;
    }
    if (!g_utf8_validate(link.data(), static_cast<gssize>(link.size()), nullptr)) {
      out.refused.push_back("a deep link that is not valid UTF-8 was refused");
      continue;
    }
    if (has_control_characters(link)) {
      out.refused.push_back("a deep link with control characters was refused: " + shown(link));
      continue;
    }
    GError* error = nullptr;
    GUri* uri = g_uri_parse(link.c_str(), G_URI_FLAGS_ENCODED, &error);
    if (!uri) {
      out.refused.push_back("a deep link that is not a valid address was refused (" +
                            std::string(error ? error->message : "unreadable") + "): " + shown(link));
      g_clear_error(&error);
      continue;
    }
    const bool ours = g_ascii_strcasecmp(g_uri_get_scheme(uri), std::string(scheme).c_str()) == 0;
    g_uri_unref(uri);
    if (!ours) {
      out.refused.push_back("a link of another scheme was refused: " + shown(link));
      continue;
    }
    if (out.accepted.size() >= kMaxDeepLinks) {
      ++beyond;
      continue;
    }
    out.accepted.push_back(link);
  }
  if (beyond > 0)
    out.refused.push_back(std::to_string(beyond) + " more deep links were refused (at most " +
                          std::to_string(kMaxDeepLinks) + " are taken at once)");
  return out;
}

}  // namespace voz::shell
