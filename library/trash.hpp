// The in-project trash (files moved aside in batches, each batch restorable) and the
// manuscript item wastebasket (units taken out of the manuscript, never restored by the app).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "records/requests/library.hpp"
#include "records/result.hpp"
#include "records/results/library.hpp"

namespace voz::library {

// True for the form trash ids are made in: a UUID, 36 characters of lower-case hexadecimal
// digits in groups of 8-4-4-4-12 joined by "-".
bool is_trash_id(std::string_view id);

Result<records::MoveToProjectTrashResult> move_to_project_trash(const records::MoveToProjectTrashRequest& request);
Result<records::MoveToProjectTrashResult> restore_project_trash(const records::RestoreProjectTrashRequest& request);
Result<records::TrashManuscriptEntryResult> trash_manuscript_entry(const records::TrashManuscriptEntryRequest& request);

}  // namespace voz::library
