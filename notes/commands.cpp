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

// Adds a command that reads its record from `request` and hands it to `handler`.
template <class Request, class Handler>
void add(core::CommandTable& table, std::string name, Handler handler) {
  core::add_command(table, std::move(name), core::Mode::Sync, handler, core::RequestArg<Request>{});
}

// Commands that answer nothing: null for the interface.
template <class Request>
auto answering_null(Status (*handler)(const Request&)) {
  return [handler](const Request& request) -> Result<rec::Null> {
    VOZ_CHECK(handler(request));
    return rec::Null{};
  };
}

}  // namespace

void register_notes_commands(core::CommandTable& table) {
  using namespace records;

  add<ListProseAnnotationsRequest>(table, "list_prose_annotations", list_prose_annotations);
  add<ListProseAnnotationSummariesRequest>(table, "list_prose_annotation_summaries", list_prose_annotation_summaries);
  add<CreateProseAnnotationRequest>(table, "create_prose_annotation", create_prose_annotation);
  add<UpdateProseAnnotationRequest>(table, "update_prose_annotation", update_prose_annotation);
  add<DeleteProseAnnotationRequest>(table, "delete_prose_annotation", answering_null(delete_prose_annotation));

  add<SaveDocumentPositionRequest>(table, "save_document_position", save_document_position);
  add<GetDocumentPositionRequest>(table, "get_document_position", get_document_position);

  add<ListImageLayoutsRequest>(table, "list_image_layouts", list_image_layouts);
  add<UpsertImageLayoutRequest>(table, "upsert_image_layout", upsert_image_layout);
  add<DeleteImageLayoutRequest>(table, "delete_image_layout", answering_null(delete_image_layout));
  add<ReplaceImageLayoutSrcRequest>(table, "replace_image_layout_src", replace_image_layout_src);

  add<ListNoteSourceLinksRequest>(table, "list_note_source_links", list_note_source_links);
  add<ResolveNoteSourceLinkRequest>(table, "resolve_note_source_link", resolve_note_source_link);
  add<MigrateNoteSourceLinksRequest>(table, "migrate_note_source_links", migrate_note_source_links);

  add<CreateProjectNoteRequest>(table, "create_project_note",
                                [](const CreateProjectNoteRequest& request) -> Result<TreeEntryResult> {
                                  VOZ_TRY(entry, create_project_note(request));
                                  return TreeEntryResult{std::move(entry)};
                                });
  add<CreateCapturedAIChapterNoteRequest>(table, "create_captured_ai_chapter_note", create_captured_ai_chapter_note);
  add<CompareCapturedAIChapterNoteHashRequest>(table, "compare_captured_ai_chapter_note_hash",
                                               compare_captured_ai_chapter_note_hash);
  add<UpdateCapturedAINoteTitleRequest>(
      table, "update_captured_ai_note_title",
      [](const UpdateCapturedAINoteTitleRequest& request) -> Result<MarkdownDocumentResult> {
        VOZ_TRY(document, update_captured_ai_note_title(request));
        return MarkdownDocumentResult{std::move(document)};
      });
  add<OpenOrCreateBeatSheetRequest>(table, "open_or_create_beat_sheet_for_manuscript_unit",
                                    open_or_create_beat_sheet_for_manuscript_unit);
  add<OpenOrCreateChapterNotesRequest>(table, "open_or_create_chapter_notes_for_manuscript_unit",
                                       open_or_create_chapter_notes_for_manuscript_unit);
}

}  // namespace voz::notes
