// Plain numbered notes (note-1.md, note-2.md, ...) in a section's note folder or in the note
// collection of a chapter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/requests/notes.hpp"
#include "records/result.hpp"
#include "records/results/project.hpp"

namespace voz::notes {

// The text of a new plain note: the note frontmatter with a fresh id, the title in double
// quotes, the linked chapter (or nothing) and the order number, then one empty line.
std::string note_markdown(std::string_view title, const std::optional<std::string>& linked_chapter,
                          std::uint64_t order);

// A frontmatter scalar from free text: line breaks become blanks, then yaml_scalar.
std::string note_scalar(std::string_view text);

Result<records::ProjectTreeEntry> create_project_note(const records::CreateProjectNoteRequest& request);

}  // namespace voz::notes
