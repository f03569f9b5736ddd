// Answers of the book archive commands and the payload of their progress events.
#pragma once

#include <cstdint>
#include <string>

#include "records/record.hpp"
#include "records/results/project.hpp"

namespace voz::records {

// Carries the outcome of a book export, the look-ahead before an import, the imported project and
// the running progress of either, as plain records whose JSON keys come from the VOZ_RECORD list
// after each struct, so a new member must be added in both places.
struct ExportBookArchiveResult {
  std::string archivePath;
  std::string fileName;
};
VOZ_RECORD(ExportBookArchiveResult, VOZ_REQ(archivePath), VOZ_REQ(fileName))

struct PreviewBookArchiveImportResult {
  std::string archiveRoot;
  std::string destinationParentPath;
  std::string preferredDestinationPath;
  std::string copyDestinationPath;
  bool existingDestination = false;
};
VOZ_RECORD(PreviewBookArchiveImportResult, VOZ_REQ(archiveRoot), VOZ_REQ(destinationParentPath),
           VOZ_REQ(preferredDestinationPath), VOZ_REQ(copyDestinationPath), VOZ_REQ(existingDestination))

struct ImportBookArchiveResult {
  // Nested as a JSON object of its own, beside projectPath.
  LibraryProject project;
  std::string projectPath;
};
VOZ_RECORD(ImportBookArchiveResult, VOZ_REQ(project), VOZ_REQ(projectPath))

// Payload of vozododer:book-export-progress and vozododer:book-import-progress.
struct ExportBookArchiveProgressEvent {
  std::string operationId;
  std::string stage;
  std::string message;
  // All four counters start at 0, so a total can be 0: 3 of 12 files is 25 percent, but 0 of 0
  // needs its own case before dividing.
  std::uint64_t filesDone = 0;
  std::uint64_t totalFiles = 0;
  std::uint64_t bytesDone = 0;
  std::uint64_t totalBytes = 0;
};
VOZ_RECORD(ExportBookArchiveProgressEvent, VOZ_REQ(operationId), VOZ_REQ(stage), VOZ_REQ(message), VOZ_REQ(filesDone),
           VOZ_REQ(totalFiles), VOZ_REQ(bytesDone), VOZ_REQ(totalBytes))

}  // namespace voz::records
