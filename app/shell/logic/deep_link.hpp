// The deep links the application accepts: at start, from a second start handing its links
// to the running instance, and from the session bus.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace voz::shell {

// A sign-in confirmation link is a few hundred bytes; nothing the application handles is
// longer than this.
inline constexpr std::size_t kMaxDeepLinkBytes = 4096;
// The links taken from one start or one hand-over.
inline constexpr std::size_t kMaxDeepLinks = 16;

struct DeepLinks {
  std::vector<std::string> accepted;
  std::vector<std::string> refused;  // one message per refused link, safe to print
};

// Whether an argument is meant as a deep link: it starts with "<scheme>:" in any case.
bool looks_like_deep_link(std::string_view text, std::string_view scheme);

// Keeps the links of `scheme` that are valid UTF-8 without control characters, at most
// kMaxDeepLinkBytes long and a well-formed address (parsed strictly), the first kMaxDeepLinks
// of them; says why each other one was refused.
DeepLinks accept_deep_links(const std::vector<std::string>& candidates, std::string_view scheme);

}  // namespace voz::shell
