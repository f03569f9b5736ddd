// Keeping the project pointing at moved manuscript files: the manifest's document paths and
// the literal paths written in the project's text files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.hpp"
#include "records/results/manuscript.hpp"

namespace voz::project {

using records::ManuscriptPathMapping;

// Document entries whose path equals an old path get the new one (and a fresh updatedAt).
// Nothing happens without a manifest; the manifest is written only when a path changed.
Status apply_path_mappings_to_manifest(const std::filesystem::path& project_root,
                                       const std::vector<ManuscriptPathMapping>& mappings);

// Replaces every old path by its new one in the project's text files (md, mdx, txt, yml,
// yaml, json, jsonl, toml), outside hidden folders and node_modules. A path is replaced only
// where it stands whole, and JSON and YAML files stay valid. Unreadable and non-UTF-8 files
// are passed over; only files whose text changes are written. `files_written`, when given,
// receives the number of files written.
Status rewrite_project_text_references(const std::filesystem::path& project_root,
                                       const std::vector<ManuscriptPathMapping>& mappings,
                                       std::size_t* files_written = nullptr);

// The kinds of text file the rewrite knows how to keep valid.
enum class TextFormat { Plain, Json, Yaml };

// The text with every whole-path occurrence of each old path replaced, mappings applied one
// after another; exposed for tests.
std::string rewrite_references_in_text(std::string_view text, const std::vector<ManuscriptPathMapping>& mappings,
                                       TextFormat format);

}  // namespace voz::project
