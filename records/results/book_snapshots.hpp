// Answers of the book snapshot commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace voz::records {

// Describes the version history of a book: the status record gathers the changed files and the
// snapshots in two lists, next to flags that tell whether history is usable at all.
struct BookSnapshotChangedFile {
  std::string path;
  std::optional<std::string> previousPath;
  std::string status;
  std::string label;
};
VOZ_RECORD(BookSnapshotChangedFile, VOZ_REQ(path), VOZ_OPT(previousPath), VOZ_REQ(status), VOZ_REQ(label))

struct BookSnapshot {
  std::string id;
  std::string shortId;
  std::string message;
  std::string authorName;
  std::string timestamp;
  // Empty means the count is not given; 0 means no files changed.
  std::optional<std::uint64_t> changedFileCount;
};
VOZ_RECORD(BookSnapshot, VOZ_REQ(id), VOZ_REQ(shortId), VOZ_REQ(message), VOZ_REQ(authorName), VOZ_REQ(timestamp),
           VOZ_OPT(changedFileCount))

struct BookVersionControlStatus {
  // A status left at its defaults claims that git is available and the book is clean, so code that
  // finds otherwise must set these flags itself.
  bool gitAvailable = true;
  bool enabled = false;
  bool canRemoveHistory = false;
  bool clean = true;
  std::vector<BookSnapshotChangedFile> changedFiles;
  std::vector<BookSnapshot> snapshots;
  std::optional<std::string> currentSnapshotId;
  std::string message;
};
// currentSnapshotId is optional in the struct yet registered as a required key, unlike
// changedFileCount in BookSnapshot.
VOZ_RECORD(BookVersionControlStatus, VOZ_REQ(gitAvailable), VOZ_REQ(enabled), VOZ_REQ(canRemoveHistory), VOZ_REQ(clean),
           VOZ_REQ(changedFiles), VOZ_REQ(snapshots), VOZ_REQ(currentSnapshotId), VOZ_REQ(message))

}  // namespace voz::records
