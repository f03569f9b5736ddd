/*
 * Binds the names of the research commands to the free functions that carry them out. Registration
 * only stores each handler in the caller's table under its text name, with the request type it
 * takes; no handler runs here and no project is opened. The handlers come from the four research
 * headers included above, and the one function below is the single place where names and handlers
 * meet.
 */
#include "research/commands.hpp"

#include "research/import.hpp"
#include "research/links_notes.hpp"
#include "research/reading.hpp"
#include "research/saving.hpp"

namespace voz::research {

void register_research_commands(core::CommandTable& table) {
  using core::Mode;
  using core::RequestArg;
  using namespace records;

  // Handlers are passed by address, so a second overload of one of these names would make its
  // entry ambiguous. The text name is the key of the entry, separate from the C++ name, so
  // renaming the function alone leaves the command's name unchanged.
  core::add_command(table, "list_research_items", Mode::Sync, &list_research_items,
                    RequestArg<ListResearchItemsRequest>{});
  core::add_command(table, "get_research_item", Mode::Sync, &get_research_item, RequestArg<GetResearchItemRequest>{});
  core::add_command(table, "save_research_item", Mode::Sync, &save_research_item,
                    RequestArg<SaveResearchItemRequest>{});
  core::add_command(table, "archive_research_item", Mode::Sync, &archive_research_item,
                    RequestArg<ArchiveResearchItemRequest>{});
  core::add_command(table, "add_research_link", Mode::Sync, &add_research_link, RequestArg<AddResearchLinkRequest>{});
  core::add_command(table, "delete_research_link", Mode::Sync, &delete_research_link,
                    RequestArg<DeleteResearchLinkRequest>{});
  core::add_command(table, "add_research_note", Mode::Sync, &add_research_note, RequestArg<AddResearchNoteRequest>{});
  core::add_command(table, "delete_research_note", Mode::Sync, &delete_research_note,
                    RequestArg<DeleteResearchNoteRequest>{});
  core::add_command(table, "import_research_attachment", Mode::Sync, &import_research_attachment,
                    RequestArg<ImportResearchAttachmentRequest>{});
  core::add_command(table, "import_research_sources", Mode::Sync, &import_research_sources,
                    RequestArg<ImportResearchSourcesRequest>{});
  core::add_command(table, "resolve_research_citation", Mode::Sync, &resolve_research_citation,
                    RequestArg<ResolveResearchCitationRequest>{});
}

}  // namespace voz::research
