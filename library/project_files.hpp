// Small helpers the library commands share: type tests that follow or do not follow links,
// and moves and new folders that never take the place of something already there.
#pragma once

#include <filesystem>
#include <string_view>

#include "records/result.hpp"

namespace voz::library {

// True when folder/name is a regular file (links followed).
bool holds_regular_file(const std::filesystem::path& folder, std::string_view name);

// Something (a file, a folder, a link even to nothing) is at the path; links not followed.
bool exists_here(const std::filesystem::path& path);
// A real folder at the path: a link to a folder does not count.
bool is_real_folder(const std::filesystem::path& path);

// Renames `from` to folder/name, or to the first free folder/name-2, name-3, ... (a number
// after the whole name), never replacing what is there (core::rename_no_replace); answers the
// path it took.
Result<std::filesystem::path> rename_to_free_name(const std::filesystem::path& from,
                                                  const std::filesystem::path& folder, std::string_view name);
// Creates a new, empty folder folder/name, or the first free name-2, name-3, ...; answers it.
Result<std::filesystem::path> create_free_folder(const std::filesystem::path& folder, std::string_view name);

}  // namespace voz::library
