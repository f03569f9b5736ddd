// The reading order of the book, written in three places at once: the `order` key of every
// unit file, the manuscript_order block of story.yml and the sortOrder of the manifest.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.hpp"
#include "records/results/manuscript.hpp"
#include "records/results/project.hpp"

namespace voz::project {

// Renumbers the whole manuscript in its current tree order.
Result<records::NormalizeManuscriptSequenceResult> normalize_manuscript_sequence_for_project(
    const std::filesystem::path& project_root);

// The printable manuscript units (documents, not notes) in tree order.
Result<std::vector<records::ProjectTreeEntry>> sorted_printable_manuscript_entries(
    const std::filesystem::path& project_root);

// Writes orders 1000, 2000, ... for the entries, story.yml and the manifest; hands the
// mappings through into the result.
Result<records::NormalizeManuscriptSequenceResult> apply_manuscript_sequence_for_entries(
    const std::filesystem::path& project_root, const std::vector<records::ProjectTreeEntry>& entries,
    std::vector<records::ManuscriptPathMapping> path_mappings);

// The story.yml text with its manuscript_order block replaced (or appended).
std::string story_yaml_with_manuscript_order(std::string_view text, const std::vector<std::string>& paths);

}  // namespace voz::project
