// Requests of the document commands.
#pragma once

#include <optional>
#include <string>

#include "records/record.hpp"

namespace voz::records {

// `request` of save_markdown_document.
struct SaveMarkdownDocumentRequest {
  std::string projectPath;
  std::string relativePath;
  std::string markdown;
  // The `revision` of the file as the caller last read or wrote it: the save then refuses to
  // write over a file that holds anything else, or is gone. Without it the file is replaced
  // whatever it holds.
  std::optional<std::string> baseRevision;
};
VOZ_RECORD(SaveMarkdownDocumentRequest, VOZ_REQ(projectPath), VOZ_REQ(relativePath), VOZ_REQ(markdown),
           VOZ_OPT_DEF(baseRevision))

// `request` of save_markdown_conflict_copy: text that could not be saved to `relativePath`
// because the file changed on disk, to keep in a new file beside it.
struct SaveMarkdownConflictCopyRequest {
  std::string projectPath;
  std::string relativePath;
  std::string markdown;
};
VOZ_RECORD(SaveMarkdownConflictCopyRequest, VOZ_REQ(projectPath), VOZ_REQ(relativePath), VOZ_REQ(markdown))

// `request` of watch_markdown_document: the document whose file changes are told to the page
// (none: no document).
struct WatchMarkdownDocumentRequest {
  std::string projectPath;
  std::optional<std::string> relativePath;
};
VOZ_RECORD(WatchMarkdownDocumentRequest, VOZ_REQ(projectPath), VOZ_OPT(relativePath))

}  // namespace voz::records

namespace voz::records {

// Defaults of the book-creation request's pointOfView and audienceSexGender.
inline std::string default_point_of_view() { return "third_person"; }
inline std::string default_audience_sex_gender() { return "any"; }

}  // namespace voz::records
