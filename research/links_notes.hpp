// Links from research items to places in the book, notes on items, and attached files.
#pragma once

#include <string>
#include <string_view>

#include "records/record.hpp"
#include "records/requests/research.hpp"
#include "records/result.hpp"
#include "records/results/research.hpp"

namespace voz::research {

Result<records::ResearchLink> add_research_link(const records::AddResearchLinkRequest& request);
Result<rec::Null> delete_research_link(const records::DeleteResearchLinkRequest& request);
Result<records::ResearchNote> add_research_note(const records::AddResearchNoteRequest& request);
Result<rec::Null> delete_research_note(const records::DeleteResearchNoteRequest& request);

// Copies the chosen file into research/attachments/<item segment>/ under a free name and
// records it. The item must exist first; on any failure nothing stays behind.
Result<records::ResearchAttachment> import_research_attachment(const records::ImportResearchAttachmentRequest& request);

// ASCII letters, digits, "-", "." and "_" kept, every other character one "-", "-" trimmed
// from both ends; "attachment" when nothing is left.
std::string clean_filename_segment(std::string_view text);

}  // namespace voz::research
