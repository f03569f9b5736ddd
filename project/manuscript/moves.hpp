// Renaming, moving and reordering manuscript units.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "project/manuscript/tree.hpp"
#include "records/requests/manuscript.hpp"
#include "records/result.hpp"
#include "records/results/manuscript.hpp"
#include "records/results/project.hpp"

namespace voz::project {

using records::ManuscriptDropPosition;
using records::ManuscriptPathMapping;
using records::ProjectTreeEntry;

// The writing commands below take the project's write lock (project/lock.hpp) for their run.

// Command rename_manuscript_entry: new title in the frontmatter and the title heading.
Result<ProjectTreeEntry> rename_manuscript_entry(const records::RenameManuscriptEntryRequest& request);
// Command move_manuscript_entry: a chapter (with its planning companions) into an act or back
// to the manuscript root, then the whole manuscript renumbered.
Result<records::MoveManuscriptEntryResult> move_manuscript_entry(const records::MoveManuscriptEntryRequest& request);
// Command reorder_manuscript_unit: drag and drop of a major unit before or after another.
Result<records::MoveManuscriptEntryResult> reorder_manuscript_unit(
    const records::ReorderManuscriptUnitRequest& request);

// Finishes or takes back a chapter move (move_manuscript_entry, reorder_manuscript_unit) that
// was stopped part-way, under the project's write lock: the book's next opening calls it. The
// two commands call it themselves first, and answer a retry of the very move that was stopped
// as done once it is finished.
Status recover_interrupted_manuscript_move(const std::filesystem::path& project_root);

// Tests only: called right before the chapter of a move lands at its new path and before each
// of its companions moves, with the destination, so a test can make something appear there in
// between.
extern std::function<void(const std::filesystem::path&)> g_before_chapter_set_rename_hook;

bool is_top_level_manuscript_reorder_target(std::string_view target_path, std::string_view target_type);
bool target_is_inside_act_group(std::string_view act_path, std::string_view target_path);
std::string reorder_destination_parent_for_target(std::string_view target_path, std::string_view target_type);
Result<std::vector<ManuscriptTreeRow>> remove_reorder_source_entries(std::vector<ManuscriptTreeRow>& entries,
                                                                     std::string_view source_path,
                                                                     std::string_view source_type);
std::size_t manuscript_reorder_insertion_index(const std::vector<ManuscriptTreeRow>& entries, std::size_t target_index,
                                               std::string_view target_path, std::string_view target_type,
                                               ManuscriptDropPosition position);

}  // namespace voz::project
