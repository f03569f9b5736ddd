// Prose annotations: editorial marks on passages of a document, kept in the annotation
// database and re-found in the document's current text on every listing.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "notes/text_offsets.hpp"
#include "records/requests/notes.hpp"
#include "records/result.hpp"
#include "records/results/notes.hpp"

namespace voz::notes {

// The annotations of one document (path as the interface sent it) of the canonical book
// folder, each with the status and anchors that re-finding gives it in the current body.
Result<std::vector<records::ProseAnnotation>> list_prose_annotations_for_path(const std::filesystem::path& book_root,
                                                                              std::string_view document_path);

// Re-finds a passage in `body`: "active" at its stored anchors when they still hold the
// snapshot, else at its single occurrence, else at the single occurrence whose context agrees;
// "unresolved" with the stored anchors otherwise.
// `index` is the Utf16Index of `body`.
void refind_prose_annotation(std::string_view body, const Utf16Index& index, records::ProseAnnotation& annotation);

Result<std::vector<records::ProseAnnotation>> list_prose_annotations(
    const records::ListProseAnnotationsRequest& request);
Result<std::vector<records::ProseAnnotationSummary>> list_prose_annotation_summaries(
    const records::ListProseAnnotationSummariesRequest& request);
Result<records::ProseAnnotation> create_prose_annotation(const records::CreateProseAnnotationRequest& request);
Result<records::ProseAnnotation> update_prose_annotation(const records::UpdateProseAnnotationRequest& request);
Status delete_prose_annotation(const records::DeleteProseAnnotationRequest& request);

}  // namespace voz::notes
