// Re-finding a note source link's passage, and turning the locate markers still written in a
// book's notes into link rows.
#pragma once

#include "records/requests/notes.hpp"
#include "records/result.hpp"
#include "records/results/notes.hpp"

namespace voz::notes {

Result<records::ResolveNoteSourceLinkResult> resolve_note_source_link(
    const records::ResolveNoteSourceLinkRequest& request);
Result<records::MigrateNoteSourceLinksResult> migrate_note_source_links(
    const records::MigrateNoteSourceLinksRequest& request);

}  // namespace voz::notes
