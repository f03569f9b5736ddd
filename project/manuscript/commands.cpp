#include "project/manuscript/commands.hpp"

#include "project/paths.hpp"
#include "project/manuscript/create.hpp"
#include "project/manuscript/moves.hpp"
#include "project/manuscript/sequence.hpp"
#include "project/manuscript/tree.hpp"
#include "records/requests/manuscript.hpp"
#include "records/results/manuscript.hpp"
#include "records/results/project.hpp"

namespace voz::project {

using core::Mode;
using core::RequestArg;
using core::TextArg;

void register_manuscript_commands(core::CommandTable& table) {
  core::add_command(table, "list_tree_entries", Mode::Sync, &list_tree_entries, TextArg{"projectPath"},
                    TextArg{"section"});

  core::add_command(
      table, "create_manuscript_unit", Mode::Sync,
      [](const records::CreateManuscriptUnitRequest& request) -> Result<records::TreeEntryResult> {
        VOZ_TRY(entry, create_manuscript_unit(request));
        return records::TreeEntryResult{std::move(entry)};
      },
      RequestArg<records::CreateManuscriptUnitRequest>{});

  core::add_command(
      table, "rename_manuscript_entry", Mode::Sync,
      [](const records::RenameManuscriptEntryRequest& request) -> Result<records::TreeEntryResult> {
        VOZ_TRY(entry, rename_manuscript_entry(request));
        return records::TreeEntryResult{std::move(entry)};
      },
      RequestArg<records::RenameManuscriptEntryRequest>{});

  core::add_command(table, "move_manuscript_entry", Mode::Sync, &move_manuscript_entry,
                    RequestArg<records::MoveManuscriptEntryRequest>{});

  core::add_command(table, "reorder_manuscript_unit", Mode::Sync, &reorder_manuscript_unit,
                    RequestArg<records::ReorderManuscriptUnitRequest>{});

  core::add_command(
      table, "normalize_manuscript_sequence", Mode::Sync,
      [](const records::NormalizeManuscriptSequenceRequest& request)
          -> Result<records::NormalizeManuscriptSequenceResult> {
        VOZ_TRY(root, normalize_project_path(request.projectPath));
        return normalize_manuscript_sequence_for_project(root);
      },
      RequestArg<records::NormalizeManuscriptSequenceRequest>{});
}

}  // namespace voz::project
