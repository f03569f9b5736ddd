// Results of the notes commands: rows of the annotation database as the interface sees them
// and the answers of the link and captured-note commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"
#include "records/results/project.hpp"

namespace voz::records {

// An editorial mark on a passage; anchors count UTF-16 code units from the start of the body.
struct ProseAnnotation {
  // The row's own key. Position and text can both change for one mark, so neither of them can
  // stand in for it.
  std::string id;
  std::string documentPath;
  std::string mark;
  std::string label;
  std::string comment;
  std::string selectedTextSnapshot;
  // A default-built record marks an empty range at the start of the body. The offsets are not byte
  // positions in a UTF-8 string: "é" takes two bytes there but counts as one unit here.
  std::int64_t anchorStart = 0;
  std::int64_t anchorEnd = 0;
  // These are plain strings, so a passage with nothing before or after it is held with empty text,
  // not as a missing value.
  std::string prefixText;
  std::string suffixText;
  std::string status;
  std::string createdAt;
  std::string updatedAt;
  // Compares each member, the timestamps too, so two records that differ only in updatedAt are
  // unequal.
  bool operator==(const ProseAnnotation&) const = default;
};
VOZ_RECORD(ProseAnnotation, VOZ_REQ(id), VOZ_REQ(documentPath), VOZ_REQ(mark), VOZ_REQ(label), VOZ_REQ(comment),
           VOZ_REQ(selectedTextSnapshot), VOZ_REQ(anchorStart), VOZ_REQ(anchorEnd), VOZ_REQ(prefixText),
           VOZ_REQ(suffixText), VOZ_REQ(status), VOZ_REQ(createdAt), VOZ_REQ(updatedAt))

struct ProseAnnotationSummary {
  std::string documentPath;
  // Starts at zero so that a row built member by member never holds an indeterminate count.
  std::int64_t count = 0;
};
VOZ_RECORD(ProseAnnotationSummary, VOZ_REQ(documentPath), VOZ_REQ(count))

// The last editor position of one document.
struct DocumentPosition {
  std::string documentPath;
  std::string mode;
  std::int64_t cursorOffset = 0;
  // Anchor and head are kept apart instead of as start and end, so a selection made backwards,
  // such as anchor 20 and head 12, keeps its direction.
  std::int64_t selectionAnchorOffset = 0;
  std::int64_t selectionHeadOffset = 0;
  std::int64_t viewportAnchorOffset = 0;
  double scrollTop = 0;
  std::string updatedAt;
};
VOZ_RECORD(DocumentPosition, VOZ_REQ(documentPath), VOZ_REQ(mode), VOZ_REQ(cursorOffset),
           VOZ_REQ(selectionAnchorOffset), VOZ_REQ(selectionHeadOffset), VOZ_REQ(viewportAnchorOffset),
           VOZ_REQ(scrollTop), VOZ_REQ(updatedAt))

// How one image reference of one document is laid out.
struct ImageLayout {
  std::string id;
  std::string documentPath;
  std::string imageSrc;
  std::string imageAlt;
  std::string sizePreset;
  // A whole number of percent, 100 when nothing else is set. The record itself does not clamp it.
  std::int64_t widthPercent = 100;
  std::string alignment;
  // The one member that can be absent: no caption is distinct from an empty caption.
  std::optional<std::string> caption;
  std::string createdAt;
  std::string updatedAt;
  bool operator==(const ImageLayout&) const = default;
};
VOZ_RECORD(ImageLayout, VOZ_REQ(id), VOZ_REQ(documentPath), VOZ_REQ(imageSrc), VOZ_REQ(imageAlt), VOZ_REQ(sizePreset),
           VOZ_REQ(widthPercent), VOZ_REQ(alignment), VOZ_OPT(caption), VOZ_REQ(createdAt), VOZ_REQ(updatedAt))

// A link from a place in a note to a passage of a manuscript file (offsets in UTF-16 units).
struct NoteSourceLink {
  std::string id;
  std::string notePath;
  // The note side is a single point, while the target side below is a range with a start and an
  // end.
  std::int64_t noteAnchorOffset = 0;
  std::string targetPath;
  std::int64_t targetStartOffset = 0;
  std::int64_t targetEndOffset = 0;
  std::string targetSelectedText;
  std::string targetPrefixText;
  std::string targetSuffixText;
  std::string label;
  std::string status;
  std::string source;
  std::string createdAt;
  std::string updatedAt;
  bool operator==(const NoteSourceLink&) const = default;
};
VOZ_RECORD(NoteSourceLink, VOZ_REQ(id), VOZ_REQ(notePath), VOZ_REQ(noteAnchorOffset), VOZ_REQ(targetPath),
           VOZ_REQ(targetStartOffset), VOZ_REQ(targetEndOffset), VOZ_REQ(targetSelectedText), VOZ_REQ(targetPrefixText),
           VOZ_REQ(targetSuffixText), VOZ_REQ(label), VOZ_REQ(status), VOZ_REQ(source), VOZ_REQ(createdAt),
           VOZ_REQ(updatedAt))

struct ResolveNoteSourceLinkResult {
  NoteSourceLink link;
  bool resolved = false;
  // Held apart from link.targetPath, so the path given in the answer and the one stored in the
  // link may differ.
  std::string targetPath;
  // Optional because 0 is a real offset and could not double as a sign that there is no range.
  std::optional<std::int64_t> startOffset;
  std::optional<std::int64_t> endOffset;
  std::optional<std::string> message;
};
VOZ_RECORD(ResolveNoteSourceLinkResult, VOZ_REQ(link), VOZ_REQ(resolved), VOZ_REQ(targetPath), VOZ_OPT(startOffset),
           VOZ_OPT(endOffset), VOZ_OPT(message))

struct MigrateNoteSourceLinksResult {
  std::uint64_t migratedCount = 0;
  std::vector<std::string> modifiedFiles;
  std::vector<std::string> skippedMarkers;
  // None when the answer has no snapshot to name.
  std::optional<RepairBackupResult> snapshot;
};
VOZ_RECORD(MigrateNoteSourceLinksResult, VOZ_REQ(migratedCount), VOZ_REQ(modifiedFiles), VOZ_REQ(skippedMarkers),
           VOZ_OPT(snapshot))

struct CreateCapturedAIChapterNoteResult {
  ProjectTreeEntry entry;
  std::optional<std::string> chapterBodySha256;
};
VOZ_RECORD(CreateCapturedAIChapterNoteResult, VOZ_REQ(entry), VOZ_OPT(chapterBodySha256))

struct CompareCapturedAIChapterNoteHashResult {
  bool isCapturedAiNote = false;
  std::optional<std::string> linkedChapter;
  std::optional<std::string> storedHash;
  std::optional<std::string> currentHash;
  // This has three states: equal, different, and no verdict. Testing the optional itself only
  // tells whether there is a verdict, so read the contained value to learn which one.
  std::optional<bool> unchanged;
  std::optional<std::string> message;
};
VOZ_RECORD(CompareCapturedAIChapterNoteHashResult, VOZ_REQ(isCapturedAiNote), VOZ_OPT(linkedChapter),
           VOZ_OPT(storedHash), VOZ_OPT(currentHash), VOZ_OPT(unchanged), VOZ_OPT(message))

}  // namespace voz::records
