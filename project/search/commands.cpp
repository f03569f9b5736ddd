/*
 * Adds search_project_documents to the command table as a synchronous command taking one
 * SearchProjectDocumentsRequest as its argument.
 */
#include "project/search/commands.hpp"

#include "project/search/search.hpp"

namespace voz::project {

void register_search_commands(core::CommandTable& table) {
  core::add_command(table, "search_project_documents", core::Mode::Sync, &search_project_documents,
                    core::RequestArg<records::SearchProjectDocumentsRequest>{});
}

}  // namespace voz::project
