// The project index: a derived SQLite database, <project>/.vozododer/index.sqlite, that
// describes the project's Markdown files in tables (files and their front matter, full-text
// tables over bodies, notes and codex entries, manuscript units, planning documents and the
// codex names found in the prose). The files stay the only source of truth: after every update
// the tables hold exactly what building them from nothing would write (row ids aside).
//
// Opening a book updates the index where it stands: a file whose stamp (size, times, inode) is
// the one its rows were made from keeps them without being read; a file read again whose text,
// size and time are unchanged keeps them too; only the rows of files added, changed, removed or
// renamed are written. Each file's stamp is kept beside its rows once it has stayed unchanged
// for a moment (a change within the same time stamp would not show), so an unchanged book is
// looked at, not read. An index that cannot be updated (missing, damaged, of another version,
// not a regular file) is built again whole into a new file that then replaces it.
#pragma once

#include <filesystem>
#include <string_view>

#include "records/result.hpp"
#include "records/results/library.hpp"

namespace voz::library {

inline constexpr std::string_view kIndexFile = ".vozododer/index.sqlite";

// How the index is brought up to date: by what changed, or built again whole (the author's
// "Rebuild Index", and the repair of a damaged index).
enum class IndexUpdate { Changes, Whole };

// Brings the index of the project up to date and answers what it found.
Result<records::ProjectInspection> inspect_project(std::string_view project_path,
                                                   IndexUpdate how = IndexUpdate::Changes);

// Removes the story-state files that other tools generate in a book (state/chapters,
// state/characters, state/README.md, timeline/events.yml, then state/ and timeline/ when left
// empty). Only in a book folder (one holding book.md), and never through a link that leads out
// of the project.
Status cleanup_generated_story_state_artifacts(const std::filesystem::path& project_root);

// Removes the unfinished index files a killed rebuild left in the metadata folder. The caller
// holds the project's write lock, which every rebuild holds, so none of them is in use.
void remove_abandoned_index_builds(const std::filesystem::path& project_root);

}  // namespace voz::library
