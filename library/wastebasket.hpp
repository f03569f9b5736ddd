// The library wastebasket: whole books and series moved aside, each with a record of what it
// was and where it lived, listed newest first and erased for good only when emptied.
#pragma once

#include <vector>

#include "records/requests/library.hpp"
#include "records/result.hpp"
#include "records/results/library.hpp"

namespace voz::library {

Result<records::TrashedPathResult> trash_library_project(const records::TrashProjectRequest& request);
Result<std::vector<records::TrashedProject>> list_trashed_projects();
Result<records::EmptyWastebasketResult> empty_wastebasket();

}  // namespace voz::library
