// The project manifest vozododer.project.json: reading with validation, writing, building
// from the folder's content, registering one new file, and the inference rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "records/result.hpp"
#include "records/results/manifest.hpp"

namespace voz::project {

using records::VozododerAssetManifestEntry;
using records::VozododerDocumentManifestEntry;
using records::VozododerProjectManifest;
using records::VozododerProjectSettings;

inline constexpr std::string_view kManifestApp = "Vozododer";
inline constexpr std::uint64_t kManifestSchemaVersion = 1;

Result<VozododerProjectManifest> read_project_manifest(const std::filesystem::path& project_root);
// Written whole (atomically), pretty-printed, one final line feed. Neither validates nor
// touches updatedAt.
Status write_project_manifest(const std::filesystem::path& project_root, const VozododerProjectManifest& manifest);
Status validate_project_manifest(const VozododerProjectManifest& manifest);

struct ManifestRoots {
  std::string manuscriptRoot = "manuscript";
  std::string codexRoot = "codex";
  std::string assetsRoot = "assets";
  std::string exportsRoot = "exports";
};
ManifestRoots manifest_roots_for_files(const std::filesystem::path& project_root,
                                       const std::vector<MarkdownFile>& files);

// A fresh manifest from the folder's current content (not written).
Result<VozododerProjectManifest> manifest_from_current_files(const std::filesystem::path& project_root);
// What registering a file does when its id is already listed for another path.
enum class RepeatedManifestId {
  Skip,    // the file is not registered
  Derive,  // the file is registered under the id followed by "-2", "-3", ... (the first free one)
};
// Registers one Markdown file a command has just written; quietly does nothing without a
// manifest, for excluded paths and for paths already listed (and for ids already listed,
// unless told to derive a free one).
Status add_markdown_file_to_manifest_if_present(const std::filesystem::path& project_root,
                                                std::string_view relative_path,
                                                RepeatedManifestId repeated_id = RepeatedManifestId::Skip);

std::string infer_manifest_document_type(std::string_view relative_path, const FrontmatterEntries& entries);
std::string document_id_prefix_for_path(std::string_view relative_path, const FrontmatterEntries& entries);
std::string normalize_manifest_status(const std::optional<std::string>& status);
std::int64_t infer_manifest_sort_order(std::string_view relative_path, std::size_t position,
                                       const std::optional<std::string>& order);
Result<std::vector<VozododerAssetManifestEntry>> scan_asset_manifest_entries(const std::filesystem::path& folder);

}  // namespace voz::project
