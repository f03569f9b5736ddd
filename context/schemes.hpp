// The scheme and host under which the embedded interface is served, and the scheme of asset URLs.
#pragma once

#include <string_view>

namespace voz::context {

inline constexpr std::string_view kAppScheme = "vozododer-app";
inline constexpr std::string_view kAppHost = "main";
inline constexpr std::string_view kAssetScheme = "vozododer-asset";

}  // namespace voz::context
