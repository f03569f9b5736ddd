/*
 * Fills the command table with the handlers for annotations, document positions, image layouts,
 * source links and notes, under the string names they are called by. Every entry joins a name, a
 * handler and a RequestArg naming the record type that the handler takes, so a changed handler
 * signature has to be followed here. Most handlers go in as plain function pointers. Those whose
 * result needs another shape are wrapped first, by answering_null or by a small lambda. No handler
 * runs during registration.
 */
#include "notes/commands.hpp"

#include "notes/captured_notes.hpp"
#include "notes/document_positions.hpp"
#include "notes/image_layouts.hpp"
#include "notes/link_migration.hpp"
#include "notes/planning_documents.hpp"
#include "notes/project_notes.hpp"
#include "notes/prose_annotations.hpp"
#include "notes/source_links.hpp"

namespace voz::notes {

namespace {

// Commands that answer nothing: null for the interface.
template <class Request>
auto answering_null(Status (*handler)(const Request&)) {
  // The handler pointer is captured by value, so the closure stays usable after this function has
  // returned.
  return [handler](const Request& request) -> Result<rec::Null> {
    // An error from the handler becomes the command's own error; only a success goes on to the
    // null.
    VOZ_CHECK(handler(request));
    return rec::Null{};
  };
}

}  // namespace

void register_notes_commands(core::CommandTable& table) {
  using namespace records;
  using core::Mode;
  using core::RequestArg;

  core::add_command(table, "list_prose_annotations", Mode::Sync, &list_prose_annotations,
                    RequestArg<ListProseAnnotationsRequest>{});
  core::add_command(table, "list_prose_annotation_summaries", Mode::Sync, &list_prose_annotation_summaries,
                    RequestArg<ListProseAnnotationSummariesRequest>{});
  core::add_command(table, "create_prose_annotation", Mode::Sync, &create_prose_annotation,
                    RequestArg<CreateProseAnnotationRequest>{});
  core::add_command(table, "update_prose_annotation", Mode::Sync, &update_prose_annotation,
                    RequestArg<UpdateProseAnnotationRequest>{});
  // This handler returns a bare Status, so it is wrapped to give a Result like its neighbours.
  core::add_command(table, "delete_prose_annotation", Mode::Sync, answering_null(delete_prose_annotation),
                    RequestArg<DeleteProseAnnotationRequest>{});

  core::add_command(table, "save_document_position", Mode::Sync, &save_document_position,
                    RequestArg<SaveDocumentPositionRequest>{});
  // A document without a stored row answers an empty optional, not an error.
  core::add_command(table, "get_document_position", Mode::Sync, &get_document_position,
                    RequestArg<GetDocumentPositionRequest>{});

  core::add_command(table, "list_image_layouts", Mode::Sync, &list_image_layouts,
                    RequestArg<ListImageLayoutsRequest>{});
  core::add_command(table, "upsert_image_layout", Mode::Sync, &upsert_image_layout,
                    RequestArg<UpsertImageLayoutRequest>{});
  // Deleting a layout that is not there also answers null, as a DELETE that matches no row is no
  // failure.
  core::add_command(table, "delete_image_layout", Mode::Sync, answering_null(delete_image_layout),
                    RequestArg<DeleteImageLayoutRequest>{});
  // The answer is empty when neither the old nor the new source has a layout in the document.
  core::add_command(table, "replace_image_layout_src", Mode::Sync, &replace_image_layout_src,
                    RequestArg<ReplaceImageLayoutSrcRequest>{});

  core::add_command(table, "list_note_source_links", Mode::Sync, &list_note_source_links,
                    RequestArg<ListNoteSourceLinksRequest>{});
  core::add_command(table, "resolve_note_source_link", Mode::Sync, &resolve_note_source_link,
                    RequestArg<ResolveNoteSourceLinkRequest>{});
  // This one also rewrites note files and holds the project lock while it runs, unlike the two
  // link commands above.
  core::add_command(table, "migrate_note_source_links", Mode::Sync, &migrate_note_source_links,
                    RequestArg<MigrateNoteSourceLinksRequest>{});

  core::add_command(
      table, "create_project_note", Mode::Sync,
      [](const CreateProjectNoteRequest& request) -> Result<TreeEntryResult> {
        // A failure returns from the lambda here, so the wrapper below is built only around a real
        // entry.
        VOZ_TRY(entry, create_project_note(request));
        return TreeEntryResult{std::move(entry)};
      },
      RequestArg<CreateProjectNoteRequest>{});
  core::add_command(table, "create_captured_ai_chapter_note", Mode::Sync, &create_captured_ai_chapter_note,
                    RequestArg<CreateCapturedAIChapterNoteRequest>{});
  core::add_command(table, "compare_captured_ai_chapter_note_hash", Mode::Sync, &compare_captured_ai_chapter_note_hash,
                    RequestArg<CompareCapturedAIChapterNoteHashRequest>{});
  // Wrapped like create_project_note: the document is moved into a MarkdownDocumentResult, and
  // errors pass through unchanged.
  core::add_command(
      table, "update_captured_ai_note_title", Mode::Sync,
      [](const UpdateCapturedAINoteTitleRequest& request) -> Result<MarkdownDocumentResult> {
        VOZ_TRY(document, update_captured_ai_note_title(request));
        return MarkdownDocumentResult{std::move(document)};
      },
      RequestArg<UpdateCapturedAINoteTitleRequest>{});
  // Opening is not read-only for these two commands: the first call for a chapter can create the
  // companion file.
  core::add_command(table, "open_or_create_beat_sheet_for_manuscript_unit", Mode::Sync,
                    &open_or_create_beat_sheet_for_manuscript_unit, RequestArg<OpenOrCreateBeatSheetRequest>{});
  core::add_command(table, "open_or_create_chapter_notes_for_manuscript_unit", Mode::Sync,
                    &open_or_create_chapter_notes_for_manuscript_unit, RequestArg<OpenOrCreateChapterNotesRequest>{});
}

}  // namespace voz::notes
