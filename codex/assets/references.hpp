// Image references of documents and AI requests turned into image files of the project, and
// the MIME type of an image file. Nothing here writes, follows a remote reference or answers
// with a file outside the project.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.hpp"
#include "records/results/assets.hpp"

namespace voz::codex {

namespace fs = std::filesystem;

inline constexpr std::string_view kAssetImagesDir = "assets/images";
inline constexpr std::string_view kMetadataImagesDir = "00-metadata";

// Every regular file named exactly `name` below `folder` (hidden folders and node_modules
// pruned, links neither followed nor answered), in walk order; an empty list when the folder
// is no folder; the walker's error text when a folder cannot be listed.
Result<std::vector<fs::path>> find_named_asset_candidates(const fs::path& folder, std::string_view name);

// The command: where the reference of the document at `document_path` points, with what its
// sidecar tells. An empty, remote or unresolvable reference answers with no path.
Result<records::ResolvedAsset> resolve_asset(std::string_view project_path, std::string_view document_path,
                                             std::string_view asset_ref);

// The canonical path of the reference image an AI request names, searched from the (canonical)
// project folder; "Reference image must be a local project asset.", "Reference image path must
// stay inside the project." or "Reference image does not exist: <reference>".
Result<fs::path> project_asset_path_for_ref(const fs::path& project_root, std::string_view reference);

// "image/jpeg", "image/webp", "image/gif" by extension in any ASCII case; "image/png" otherwise.
std::string mime_type_for_image_path(const fs::path& path);

// True when `path` equals `root` or lies below it, compared component by component.
bool lies_within(const fs::path& root, const fs::path& path);

}  // namespace voz::codex
