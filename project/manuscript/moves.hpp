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

struct ChapterMove {
  std::string new_path;
  std::vector<ManuscriptPathMapping> mappings;
};

// Moves a chapter file and its existing beat sheet, chapter notes and note collection into
// the destination folder as one set: nothing is ever replaced, and when one rename fails the
// renames already done are undone. `clash_text` starts the refusal for an occupied chapter
// destination ("A manuscript unit already exists at ").
Result<ChapterMove> move_chapter_file_set_to_parent(
    const std::filesystem::path& project_root, std::string_view chapter_path, std::string_view destination_parent,
    std::string_view clash_text = "A manuscript unit already exists at ");

// Tests only: called right before each rename of a chapter move set, with its destination,
// so a test can make something appear there in between.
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
