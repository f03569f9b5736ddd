// What the page may reach outside its own files: asset URLs below the home folder and the
// address schemes the opener hands to the system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "records/result.hpp"

namespace voz::shell {

namespace fs = std::filesystem;

// Decodes %XX escapes; fails on a malformed escape or an encoded NUL.
Result<std::string> percent_decode(std::string_view text);
// Encodes one path segment the way encodeURIComponent does.
std::string percent_encode_segment(std::string_view segment);

// The asset URL of an absolute file path (each segment percent-encoded).
std::string asset_url_for(const fs::path& absolute_path);

// Resolves the path part of an asset URL (still percent-encoded) to the real file it names,
// symbolic links included, and accepts it only when that file lies below `home` (itself
// resolved) and is a regular file.
Result<fs::path> resolve_asset_path(std::string_view encoded_path, const fs::path& home);

// The user's home folder from $HOME.
Result<fs::path> home_folder();

// Whether the opener may hand the address to the system: "http://", "https://", "mailto:"
// and "tel:" addresses only (scheme case-insensitive).
bool opener_url_allowed(std::string_view url);

}  // namespace voz::shell
