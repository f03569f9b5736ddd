// Digests of file contents.
#pragma once

#include <string>
#include <string_view>

namespace voz::project {

// The SHA-256 digest of the bytes as 64 lower-case hex digits.
std::string hex_sha256(std::string_view bytes);

}  // namespace voz::project
