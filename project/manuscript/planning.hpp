// Paths of a chapter's planning companions (beat sheet, chapter notes, note collection) and
// the way back from a companion to its chapter.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "project/frontmatter.hpp"

namespace voz::project {

std::string beat_sheet_path_for_manuscript_unit(std::string_view chapter_path);
std::string chapter_notes_path_for_manuscript_unit(std::string_view chapter_path);
std::string chapter_note_collection_dir_for_manuscript_unit(std::string_view chapter_path);

// Frontmatter-only texts for a new beat sheet / chapter notes file of the chapter.
std::string starter_beat_sheet_markdown(std::string_view chapter_path);
std::string starter_chapter_notes_markdown(std::string_view chapter_path);

// The chapter a beat sheet / chapter notes file belongs to, from `for`, `target`,
// `target_path` or, failing those, from its own path.
std::optional<std::string> linked_prose_path_for_beat_sheet(std::string_view path, const FrontmatterEntries& entries);
std::optional<std::string> linked_prose_path_for_chapter_notes(std::string_view path,
                                                               const FrontmatterEntries& entries);

}  // namespace voz::project
