// Opening a chapter's beat sheet or chapter notes, creating the companion from its starter
// text the first time.
#pragma once

#include "records/requests/notes.hpp"
#include "records/result.hpp"
#include "records/results/project.hpp"

namespace voz::notes {

Result<records::MarkdownDocument> open_or_create_beat_sheet_for_manuscript_unit(
    const records::OpenOrCreateBeatSheetRequest& request);
Result<records::MarkdownDocument> open_or_create_chapter_notes_for_manuscript_unit(
    const records::OpenOrCreateChapterNotesRequest& request);

}  // namespace voz::notes
