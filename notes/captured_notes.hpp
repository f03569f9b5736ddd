// Editorial Board answers captured as notes: linked to a chapter (with the fingerprint of the
// chapter's body and an entry in the chapter's notes file) or to the whole book.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "project/frontmatter.hpp"
#include "records/requests/notes.hpp"
#include "records/result.hpp"
#include "records/results/notes.hpp"
#include "records/results/project.hpp"

namespace voz::notes {

// True for the frontmatter of a captured Editorial Board note (book scope, or chapter scope
// with its linked chapter and fingerprint fields).
bool is_captured_editorial_board_note_frontmatter(const project::FrontmatterEntries& entries);

// The title a captured note gets: one line, markup and quotes off both ends, at most 90
// characters, "Captured editorial note" when nothing is left.
std::string normalize_captured_ai_note_title(std::string_view title);

// SHA-256 (lower-case hex) of the body after the frontmatter, with CR LF and lone CR as LF.
std::string sha256_normalized_markdown_body(std::string_view markdown);

// Lists the note under "## Captured Board Notes" of the chapter notes file, once per note
// path. A notes file that exists but cannot be read is left untouched and the call fails.
Status append_captured_ai_note_to_chapter_notes_index(const std::filesystem::path& chapter_notes_file,
                                                      std::string_view title, std::string_view note_link_path,
                                                      std::string_view board_member_name, std::string_view captured_at);

Result<records::CreateCapturedAIChapterNoteResult> create_captured_ai_chapter_note(
    const records::CreateCapturedAIChapterNoteRequest& request);
Result<records::CompareCapturedAIChapterNoteHashResult> compare_captured_ai_chapter_note_hash(
    const records::CompareCapturedAIChapterNoteHashRequest& request);
Result<records::MarkdownDocument> update_captured_ai_note_title(
    const records::UpdateCapturedAINoteTitleRequest& request);

}  // namespace voz::notes
