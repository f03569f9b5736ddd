// The project index: a derived SQLite database, <project>/.vozododer/index.sqlite, that
// describes the project's Markdown files in tables (files and their front matter, full-text
// tables over bodies, notes and codex entries, manuscript units, planning documents and the
// codex names found in the prose). It is never edited in place: every rebuild throws the tables
// away and builds them again from the files, so the files stay the only source of truth.
#pragma once

#include <filesystem>
#include <string_view>

#include "records/result.hpp"
#include "records/results/library.hpp"

namespace voz::library {

inline constexpr std::string_view kIndexFile = ".vozododer/index.sqlite";

// Rebuilds the index of the project and answers what it found.
Result<records::ProjectInspection> inspect_project(std::string_view project_path);

// Removes the story-state files that other tools generate in a book (state/chapters,
// state/characters, state/README.md, timeline/events.yml, then state/ and timeline/ when left
// empty). Only in a book folder (one holding book.md), and never through a link that leads out
// of the project.
Status cleanup_generated_story_state_artifacts(const std::filesystem::path& project_root);

// Removes the unfinished index files a killed rebuild left in the metadata folder. The caller
// holds the project's write lock, which every rebuild holds, so none of them is in use.
void remove_abandoned_index_builds(const std::filesystem::path& project_root);

}  // namespace voz::library
