// Creating manuscript units, the unit file format and the small naming and numbering helpers
// the manuscript commands share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/requests/manuscript.hpp"
#include "records/result.hpp"
#include "records/results/project.hpp"

namespace voz::project {

// Command create_manuscript_unit: the tree row of the new unit.
Result<records::ProjectTreeEntry> create_manuscript_unit(const records::CreateManuscriptUnitRequest& request);

// The largest number that follows `prefix` in the folder's entry names, plus one (1 for a
// missing folder or none found). Refused when that number would not fit.
Result<std::uint64_t> next_numbered_child(const std::filesystem::path& folder, std::string_view prefix);
// The number after the last "-" of the file name without its ".md" endings.
std::optional<std::uint64_t> numbered_suffix(std::string_view path);
// A free <prefix>-<token>.md in the folder, the token taken from the document id.
std::filesystem::path unique_id_backed_manuscript_path(const std::filesystem::path& folder, std::string_view prefix,
                                                       std::string_view document_id);
// The largest order of the printable units plus 1000 (at least 1000, saturating).
Result<std::int64_t> next_manuscript_order(const std::filesystem::path& project_root);
// Moves every other printable unit whose order is at least `first_order` up by `step`.
Status shift_manuscript_orders_from(const std::filesystem::path& project_root, const std::filesystem::path& anchor,
                                    std::int64_t first_order, std::int64_t step);
// The last segment, without its ".md" endings, begins with "act-".
bool is_act_path(std::string_view path);
// The project folder joined with the unit's path without its last extension.
std::filesystem::path manuscript_companion_folder_path(const std::filesystem::path& project_root,
                                                       std::string_view relative_path);
// The text of a new unit file (with a fresh id / with the given id).
std::string manuscript_unit_markdown(std::string_view unit_type, std::string_view title, std::int64_t order);
std::string manuscript_unit_markdown_with_id(std::string_view unit_type, std::string_view title, std::int64_t order,
                                             std::string_view document_id);

}  // namespace voz::project
