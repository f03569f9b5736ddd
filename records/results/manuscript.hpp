// Results of the manuscript commands: moves, renumbering and project search.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"
#include "records/results/project.hpp"

namespace voz::records {

// One manuscript file or folder that an operation moved.
struct ManuscriptPathMapping {
  std::string oldPath;
  std::string newPath;
  bool operator==(const ManuscriptPathMapping&) const = default;
};
VOZ_RECORD(ManuscriptPathMapping, VOZ_REQ(oldPath), VOZ_REQ(newPath))

struct NormalizeManuscriptSequenceResult {
  std::vector<ManuscriptPathMapping> pathMappings;
  std::vector<std::string> manuscriptOrderPaths;
};
VOZ_RECORD(NormalizeManuscriptSequenceResult, VOZ_REQ(pathMappings), VOZ_REQ(manuscriptOrderPaths))

// Answer of move_manuscript_entry and reorder_manuscript_unit.
struct MoveManuscriptEntryResult {
  ProjectTreeEntry entry;
  std::string oldPath;
  std::string newPath;
  NormalizeManuscriptSequenceResult normalization;
};
VOZ_RECORD(MoveManuscriptEntryResult, VOZ_REQ(entry), VOZ_REQ(oldPath), VOZ_REQ(newPath), VOZ_REQ(normalization))

// One path of a chapter move: a file lands at its new path holding its new text while its old
// file stays until the move is done (`oldHash`, `newHash`: content hashes of the two texts); a
// folder or a link is renamed (no hashes).
struct ManuscriptMoveStep {
  std::string oldPath;
  std::string newPath;
  std::string oldHash;
  std::string newHash;
};
VOZ_RECORD(ManuscriptMoveStep, VOZ_REQ(oldPath), VOZ_REQ(newPath), VOZ_REQ(oldHash), VOZ_REQ(newHash))

// What a chapter move still has to do when it is stopped part-way, kept in
// .vozododer/manuscript-move.json while the move runs. The chapter (the first step) and its
// planning companions first land at their new paths; the chapter's old file goes next: until
// then the move is taken back, after it the rest is finished (the companions' old files, the
// references, the renumbering in `order`).
struct ManuscriptMoveJournal {
  std::string command;               // the command moving it ("reorder_manuscript_unit", ...)
  std::vector<std::string> request;  // the request's paths and place, as sent
  std::vector<ManuscriptMoveStep> steps;
  std::vector<std::string> order;  // the manuscript's units in their new order
};
VOZ_RECORD(ManuscriptMoveJournal, VOZ_REQ(command), VOZ_REQ(request), VOZ_REQ(steps), VOZ_REQ(order))

// One occurrence of the query; offsets count UTF-16 code units.
struct ProjectSearchResult {
  std::string projectPath;
  std::string relativePath;
  std::optional<std::string> title;
  std::uint64_t matchStart = 0;
  std::uint64_t matchEnd = 0;
  std::string snippet;
  std::uint64_t snippetMatchStart = 0;
  std::uint64_t snippetMatchEnd = 0;
};
VOZ_RECORD(ProjectSearchResult, VOZ_REQ(projectPath), VOZ_REQ(relativePath), VOZ_OPT(title), VOZ_REQ(matchStart),
           VOZ_REQ(matchEnd), VOZ_REQ(snippet), VOZ_REQ(snippetMatchStart), VOZ_REQ(snippetMatchEnd))

struct SearchProjectDocumentsResult {
  std::vector<ProjectSearchResult> results;
  // Manuscript files the search could not look into, because they cannot be read as text.
  std::vector<UnreadableFile> unreadableFiles;
};
VOZ_RECORD(SearchProjectDocumentsResult, VOZ_REQ(results), VOZ_DEF(unreadableFiles, std::vector<UnreadableFile>{}))

}  // namespace voz::records
