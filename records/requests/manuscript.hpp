// Requests of the manuscript commands: creating, renaming, moving and reordering units,
// renumbering the manuscript and searching the book.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/record.hpp"

namespace voz::records {

// Plain data carriers for creating, renaming, moving, reordering and renumbering manuscript
// entries and for searching a project. Each struct is paired with a VOZ_RECORD line that names its
// fields and marks which are optional, so a field change touches both places. The structs check no
// paths or titles themselves.
struct CreateManuscriptUnitRequest {
  std::string projectPath;
  std::optional<std::string> parentPath;
  std::string unitType;
  std::optional<std::string> afterPath;
};
VOZ_RECORD(CreateManuscriptUnitRequest, VOZ_REQ(projectPath), VOZ_OPT(parentPath), VOZ_REQ(unitType),
           VOZ_OPT(afterPath))

struct RenameManuscriptEntryRequest {
  std::string projectPath;
  std::string relativePath;
  std::string title;
};
VOZ_RECORD(RenameManuscriptEntryRequest, VOZ_REQ(projectPath), VOZ_REQ(relativePath), VOZ_REQ(title))

struct MoveManuscriptEntryRequest {
  std::string projectPath;
  std::string sourcePath;
  std::string targetParentPath;
};
VOZ_RECORD(MoveManuscriptEntryRequest, VOZ_REQ(projectPath), VOZ_REQ(sourcePath), VOZ_REQ(targetParentPath))

// Where a dragged unit lands relative to the unit it is dropped on.
enum class ManuscriptDropPosition { Before, After };
VOZ_ENUM(ManuscriptDropPosition, {ManuscriptDropPosition::Before, "before"}, {ManuscriptDropPosition::After, "after"})

struct ReorderManuscriptUnitRequest {
  std::string projectPath;
  std::string sourcePath;
  std::string targetPath;
  // The initial value matters only to a struct built in C++: position is marked required in the
  // record, so a sender has to state "before" or "after".
  ManuscriptDropPosition position = ManuscriptDropPosition::Before;
};
VOZ_RECORD(ReorderManuscriptUnitRequest, VOZ_REQ(projectPath), VOZ_REQ(sourcePath), VOZ_REQ(targetPath),
           VOZ_REQ(position))

struct NormalizeManuscriptSequenceRequest {
  std::string projectPath;
};
VOZ_RECORD(NormalizeManuscriptSequenceRequest, VOZ_REQ(projectPath))

struct SearchProjectDocumentsRequest {
  std::string projectPath;
  std::string query;
  // Unsigned, with its record entry marked as_usize; left empty, it tells the command that the
  // caller set no limit.
  std::optional<std::uint64_t> limit;
};
VOZ_RECORD(SearchProjectDocumentsRequest, VOZ_REQ(projectPath), VOZ_REQ(query), VOZ_OPT(limit).as_usize())

}  // namespace voz::records
