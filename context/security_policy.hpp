// The content-security policy of the application's page, sent with every file the
// application scheme serves. The page may run its own scripts and the start-up script of its
// entry page (by hash), load its own styles, images from the asset scheme, data:, blob: and
// https:, and connect only to itself, the asset scheme and the sign-in and AI gateway
// addresses it was built with; workers come only from its own files, frames only from the
// asset scheme (PDF documents), and plugins, <base> and form submissions are off.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace voz::context {

namespace detail {
struct FileTable;
}

// "<scheme>://<host>[:<port>]" of an http or https address, lower-cased; none for anything
// else, and for any address holding characters that could change a policy's meaning.
std::optional<std::string> web_origin(std::string_view url);

struct PolicySources {
  std::vector<std::string> script_hashes;  // "sha256-<Base64>", one per inline script
  std::string sign_in_url;                 // may be empty
  std::string gateway_url;                 // may be empty
};

std::string compose_content_security_policy(const PolicySources& sources);

// What a generated file table says the policy is made from.
PolicySources policy_sources_of(const detail::FileTable& table);

// The policy of the application's own page (made once from its embedded table).
const std::string& content_security_policy();

// The headers sent with every file of the application's page: the policy, no guessing of
// content types and no referrer.
const std::vector<std::pair<std::string, std::string>>& page_response_headers();

// The policy of the static page the shell shows when the application's page cannot load:
// nothing but its own inline style.
inline constexpr std::string_view kStaticPagePolicy = "default-src 'none'; style-src 'unsafe-inline'";

}  // namespace voz::context
