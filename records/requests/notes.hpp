// Requests of the notes commands: prose annotations, image layouts, reading positions,
// project notes, planning documents, captured notes and note source links.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/record.hpp"

namespace voz::records {

// ---- prose annotations -------------------------------------------------------

struct ListProseAnnotationsRequest {
  std::string projectPath;
  std::string documentPath;
};
VOZ_RECORD(ListProseAnnotationsRequest, VOZ_REQ(projectPath), VOZ_REQ(documentPath))

struct ListProseAnnotationSummariesRequest {
  // With no document path the request spans the project, unlike ListProseAnnotationsRequest, which
  // names one document.
  std::string projectPath;
};
VOZ_RECORD(ListProseAnnotationSummariesRequest, VOZ_REQ(projectPath))

struct CreateProseAnnotationRequest {
  std::string projectPath;
  std::string documentPath;
  std::string mark;
  // Listed with VOZ_OPT_DEF, where the other optional fields of the notes requests use VOZ_OPT;
  // keep that difference when editing the list.
  std::optional<std::string> label;
  std::string comment;
  // The selected words travel as text beside the offsets, which makes it possible to check the
  // place after edits shift the numbers: 10 characters typed before a selection at 120 to 135 put
  // it at 130 to 145.
  std::string selectedTextSnapshot;
  // Both anchors are signed, so the type admits negative values and an end before the start;
  // nothing in this struct rules them out.
  std::int64_t anchorStart = 0;
  std::int64_t anchorEnd = 0;
  // Required along with suffixText: where a selection touches the start or end of the document,
  // the sender passes an empty string instead of leaving the field out.
  std::string prefixText;
  std::string suffixText;
};
VOZ_RECORD(CreateProseAnnotationRequest, VOZ_REQ(projectPath), VOZ_REQ(documentPath), VOZ_REQ(mark), VOZ_OPT_DEF(label),
           VOZ_REQ(comment), VOZ_REQ(selectedTextSnapshot), VOZ_REQ(anchorStart), VOZ_REQ(anchorEnd),
           VOZ_REQ(prefixText), VOZ_REQ(suffixText))

struct UpdateProseAnnotationRequest {
  std::string projectPath;
  std::string annotationId;
  // Only the comment can change here: mark, label and anchors have no field, so moving or
  // relabelling an annotation is outside this request.
  std::string comment;
};
VOZ_RECORD(UpdateProseAnnotationRequest, VOZ_REQ(projectPath), VOZ_REQ(annotationId), VOZ_REQ(comment))

struct DeleteProseAnnotationRequest {
  std::string projectPath;
  std::string annotationId;
};
VOZ_RECORD(DeleteProseAnnotationRequest, VOZ_REQ(projectPath), VOZ_REQ(annotationId))

// ---- reading positions ---------------------------------------------------------

struct SaveDocumentPositionRequest {
  std::string projectPath;
  std::string documentPath;
  std::string mode;
  std::int64_t cursorOffset = 0;
  // Anchor and head are kept apart instead of as start and end, which preserves direction: anchor
  // 40 with head 25 is a selection made backwards, anchor 25 with head 40 one made forwards.
  std::int64_t selectionAnchorOffset = 0;
  std::int64_t selectionHeadOffset = 0;
  std::int64_t viewportAnchorOffset = 0;
  // A double, unlike the offsets, so a fractional scroll distance is not cut to a whole number.
  double scrollTop = 0;
};
VOZ_RECORD(SaveDocumentPositionRequest, VOZ_REQ(projectPath), VOZ_REQ(documentPath), VOZ_REQ(mode),
           VOZ_REQ(cursorOffset), VOZ_REQ(selectionAnchorOffset), VOZ_REQ(selectionHeadOffset),
           VOZ_REQ(viewportAnchorOffset), VOZ_REQ(scrollTop))

struct GetDocumentPositionRequest {
  std::string projectPath;
  std::string documentPath;
};
VOZ_RECORD(GetDocumentPositionRequest, VOZ_REQ(projectPath), VOZ_REQ(documentPath))

// ---- image layouts ---------------------------------------------------------------

struct ListImageLayoutsRequest {
  std::string projectPath;
  std::string documentPath;
};
VOZ_RECORD(ListImageLayoutsRequest, VOZ_REQ(projectPath), VOZ_REQ(documentPath))

// There is no width: the stored width always follows the size preset.
struct UpsertImageLayoutRequest {
  std::string projectPath;
  std::string documentPath;
  std::string imageSrc;
  std::string imageAlt;
  std::string sizePreset;
  std::string alignment;
  std::optional<std::string> caption;
};
VOZ_RECORD(UpsertImageLayoutRequest, VOZ_REQ(projectPath), VOZ_REQ(documentPath), VOZ_REQ(imageSrc), VOZ_REQ(imageAlt),
           VOZ_REQ(sizePreset), VOZ_REQ(alignment), VOZ_OPT(caption))

struct DeleteImageLayoutRequest {
  std::string projectPath;
  std::string documentPath;
  // Together with documentPath this is all that picks the layout, so the request cannot single out
  // one of two images with the same source in one document.
  std::string imageSrc;
};
VOZ_RECORD(DeleteImageLayoutRequest, VOZ_REQ(projectPath), VOZ_REQ(documentPath), VOZ_REQ(imageSrc))

struct ReplaceImageLayoutSrcRequest {
  std::string projectPath;
  std::string documentPath;
  std::string oldImageSrc;
  std::string newImageSrc;
  // Source and alt text are given together; size preset, alignment and caption have no field, so
  // the request brings no new values for them.
  std::string newImageAlt;
};
VOZ_RECORD(ReplaceImageLayoutSrcRequest, VOZ_REQ(projectPath), VOZ_REQ(documentPath), VOZ_REQ(oldImageSrc),
           VOZ_REQ(newImageSrc), VOZ_REQ(newImageAlt))

// ---- note source links ---------------------------------------------------------------

struct ListNoteSourceLinksRequest {
  std::string projectPath;
  std::string notePath;
};
VOZ_RECORD(ListNoteSourceLinksRequest, VOZ_REQ(projectPath), VOZ_REQ(notePath))

struct ResolveNoteSourceLinkRequest {
  std::string projectPath;
  std::string linkId;
};
VOZ_RECORD(ResolveNoteSourceLinkRequest, VOZ_REQ(projectPath), VOZ_REQ(linkId))

struct MigrateNoteSourceLinksRequest {
  std::string projectPath;
};
VOZ_RECORD(MigrateNoteSourceLinksRequest, VOZ_REQ(projectPath))

// ---- notes, planning documents, captured notes ------------------------------------------

struct CreateProjectNoteRequest {
  std::string projectPath;
  std::string section;
  // When empty, section alone says where the note belongs.
  std::optional<std::string> parentPath;
};
VOZ_RECORD(CreateProjectNoteRequest, VOZ_REQ(projectPath), VOZ_REQ(section), VOZ_OPT(parentPath))

struct OpenOrCreateBeatSheetRequest {
  std::string projectPath;
  std::string relativePath;
};
VOZ_RECORD(OpenOrCreateBeatSheetRequest, VOZ_REQ(projectPath), VOZ_REQ(relativePath))

struct OpenOrCreateChapterNotesRequest {
  std::string projectPath;
  std::string relativePath;
};
VOZ_RECORD(OpenOrCreateChapterNotesRequest, VOZ_REQ(projectPath), VOZ_REQ(relativePath))

struct CreateCapturedAIChapterNoteRequest {
  std::string projectPath;
  std::optional<std::string> chapterPath;
  std::string title;
  std::string boardMemberId;
  std::string boardMemberName;
  std::string assistantContent;
  std::optional<std::string> aiProvider;
  std::optional<std::string> aiModel;
  // Can be absent even for a genuine AI answer: the generate results carry a null provenanceId
  // when the answer arrived but its provenance record could not be written.
  std::optional<std::string> aiProvenanceId;
};
VOZ_RECORD(CreateCapturedAIChapterNoteRequest, VOZ_REQ(projectPath), VOZ_OPT(chapterPath), VOZ_REQ(title),
           VOZ_REQ(boardMemberId), VOZ_REQ(boardMemberName), VOZ_REQ(assistantContent), VOZ_OPT(aiProvider),
           VOZ_OPT(aiModel), VOZ_OPT(aiProvenanceId))

struct CompareCapturedAIChapterNoteHashRequest {
  std::string projectPath;
  // The request carries no hash, so the command has to obtain both sides of the comparison itself.
  std::string notePath;
};
VOZ_RECORD(CompareCapturedAIChapterNoteHashRequest, VOZ_REQ(projectPath), VOZ_REQ(notePath))

struct UpdateCapturedAINoteTitleRequest {
  std::string projectPath;
  std::string notePath;
  std::string title;
};
VOZ_RECORD(UpdateCapturedAINoteTitleRequest, VOZ_REQ(projectPath), VOZ_REQ(notePath), VOZ_REQ(title))

}  // namespace voz::records
