// The reading order of the book, written in three places at once: the `order` key of every
// unit file, the manuscript_order block of story.yml and the sortOrder of the manifest.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/manuscript/tree.hpp"
#include "records/result.hpp"
#include "records/results/manuscript.hpp"
#include "records/results/project.hpp"

namespace voz::project {

// Renumbers the whole manuscript in its current tree order, under the project's write lock.
Result<records::NormalizeManuscriptSequenceResult> normalize_manuscript_sequence_for_project(
    const std::filesystem::path& project_root);

// Whether a row of the Manuscript tree is a unit the reading order numbers: a readable document,
// not a note, of a printable unit type.
bool is_sequenced_manuscript_row(const records::ProjectTreeEntry& row);
// The printable manuscript units (documents, not notes) in tree order, with their files.
Result<std::vector<ManuscriptTreeRow>> sorted_printable_manuscript_units(const std::filesystem::path& project_root);

// Writes orders 1000, 2000, ... for the units, story.yml and the manifest; hands the mappings
// through into the result. Every file is checked (readable, story.yml decodable, manifest
// valid) before the first write, so a refusal changes nothing; each unit file is read again
// right before its order line is rewritten. A story.yml that exists but cannot be read is never
// replaced: the call fails with "Could not read story.yml: ...". Callers hold the project lock.
Result<records::NormalizeManuscriptSequenceResult> apply_manuscript_sequence_for_entries(
    const std::filesystem::path& project_root, const std::vector<ManuscriptTreeRow>& units,
    std::vector<records::ManuscriptPathMapping> path_mappings);

// The story.yml text with its manuscript_order block replaced (or appended). Only a top-level
// key counts: "manuscript_order:" in the first column, outside block scalars and quoted
// scalars that run over several lines.
std::string story_yaml_with_manuscript_order(std::string_view text, const std::vector<std::string>& paths);
// Index of the line holding that key, or none.
std::optional<std::size_t> top_level_manuscript_order_line(const std::vector<std::string>& lines);

}  // namespace voz::project
