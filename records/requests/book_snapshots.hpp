// Requests of the book snapshot commands.
#pragma once

#include <string>

#include "records/record.hpp"

namespace voz::records {

// `request` of get_book_version_control_status, enable_book_version_control and
// remove_book_version_control.
struct BookVersionControlRequest {
  std::string projectPath;
};
VOZ_RECORD(BookVersionControlRequest, VOZ_REQ(projectPath))

// `request` of create_book_snapshot.
struct CreateBookSnapshotRequest {
  std::string projectPath;
  std::string message;
};
VOZ_RECORD(CreateBookSnapshotRequest, VOZ_REQ(projectPath), VOZ_REQ(message))

// `request` of restore_book_snapshot.
struct RestoreBookSnapshotRequest {
  std::string projectPath;
  std::string snapshotId;
};
VOZ_RECORD(RestoreBookSnapshotRequest, VOZ_REQ(projectPath), VOZ_REQ(snapshotId))

}  // namespace voz::records
