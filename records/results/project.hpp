// Documents, sidebar tree rows, safety snapshots and library summaries: the answers of the
// project-file commands and the shared records other subsystems build on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace voz::records {

// A document handed to the interface.
struct MarkdownDocument {
  std::string projectPath;
  std::string relativePath;
  std::optional<std::string> title;
  std::string markdown;
  // Names the file's bytes as they were read or written here (a digest of them): sent back with
  // a save, it lets the save refuse to write over a change the interface has not seen. Only the
  // document commands fill it.
  std::optional<std::string> revision;
  bool operator==(const MarkdownDocument&) const = default;
};
VOZ_RECORD(MarkdownDocument, VOZ_REQ(projectPath), VOZ_REQ(relativePath), VOZ_OPT(title), VOZ_REQ(markdown),
           VOZ_OPT(revision).omit_when_none())

// The answer of the document-saving commands.
struct MarkdownDocumentResult {
  MarkdownDocument document;
};
VOZ_RECORD(MarkdownDocumentResult, VOZ_REQ(document))

// Payload of vozododer:document-changed-on-disk: something changed the watched document's file
// (or its folder) on disk; the names are those the watch was asked for.
struct DocumentChangedOnDiskEvent {
  std::string projectPath;
  std::string relativePath;
};
VOZ_RECORD(DocumentChangedOnDiskEvent, VOZ_REQ(projectPath), VOZ_REQ(relativePath))

// A Markdown file of the book that cannot be taken as text (too large, not UTF-8, unreadable):
// where it is and why.
struct UnreadableFile {
  std::string relativePath;
  std::string reason;
  bool operator==(const UnreadableFile&) const = default;
};
VOZ_RECORD(UnreadableFile, VOZ_REQ(relativePath), VOZ_REQ(reason))

// One row of the sidebar tree. The last six keys are left out when they hold no value;
// `unreadable` holds why a file of the row cannot be read (its title is then its file name).
struct ProjectTreeEntry {
  std::string title;
  std::string relativePath;
  std::string kind;
  std::uint64_t depth = 0;
  bool isDocument = false;
  std::optional<std::int64_t> orderIndex;
  std::optional<std::uint64_t> wordCount;
  std::optional<std::string> shortDescription;
  std::optional<std::string> image;
  std::optional<std::string> linkedChapter;
  std::optional<std::string> boardMemberId;
  std::optional<std::string> boardMemberName;
  std::optional<std::string> unreadable;
  bool operator==(const ProjectTreeEntry&) const = default;
};
VOZ_RECORD(ProjectTreeEntry, VOZ_REQ(title), VOZ_REQ(relativePath), VOZ_REQ(kind), VOZ_REQ(depth), VOZ_REQ(isDocument),
           VOZ_OPT(orderIndex), VOZ_OPT(wordCount), VOZ_OPT(shortDescription).omit_when_none(),
           VOZ_OPT(image).omit_when_none(), VOZ_OPT(linkedChapter).omit_when_none(),
           VOZ_OPT(boardMemberId).omit_when_none(), VOZ_OPT(boardMemberName).omit_when_none(),
           VOZ_OPT(unreadable).omit_when_none())

// The answer of the commands that create or rename one tree row.
struct TreeEntryResult {
  ProjectTreeEntry entry;
};
VOZ_RECORD(TreeEntryResult, VOZ_REQ(entry))

// One file copied into a safety snapshot (keys already in byte order).
struct RepairBackupFile {
  std::string originalPath;
  std::string snapshotPath;
  bool operator==(const RepairBackupFile&) const = default;
};
VOZ_RECORD(RepairBackupFile, VOZ_REQ(originalPath), VOZ_REQ(snapshotPath))

// A repair backup: copies of project files taken before a repair or migration (the keys keep
// their stored names).
struct RepairBackupResult {
  std::string snapshotId;
  std::string createdAt;
  std::string snapshotPath;
  std::vector<RepairBackupFile> files;
};
VOZ_RECORD(RepairBackupResult, VOZ_REQ(snapshotId), VOZ_REQ(createdAt), VOZ_REQ(snapshotPath), VOZ_REQ(files))

// One library entry: a book (books empty) or a series with its books.
struct LibraryProject {
  std::string title;
  std::string path;
  std::string kind;
  std::optional<std::string> coverImagePath;
  bool shelved = false;
  std::vector<LibraryProject> books;
};
VOZ_RECORD(LibraryProject, VOZ_REQ(title), VOZ_REQ(path), VOZ_REQ(kind), VOZ_OPT(coverImagePath), VOZ_REQ(shelved),
           VOZ_REQ(books))

}  // namespace voz::records
