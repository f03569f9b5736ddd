// Small helpers the library commands share.
#pragma once

#include <filesystem>
#include <string_view>

namespace voz::library {

// True when folder/name is a regular file (links followed).
bool holds_regular_file(const std::filesystem::path& folder, std::string_view name);

}  // namespace voz::library
