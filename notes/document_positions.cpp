/*
 * Saves and looks up the cursor, selection and scroll state of a document in the project's
 * affordance database. Both calls normalise the project folder, turn the document path into its
 * stored form and only then open the database. They must use the same conversion, as the stored
 * path is the key that a lookup has to match. Saving replaces the earlier row and answers with
 * what the database then holds, read through the same query as a lookup.
 */
#include "notes/document_positions.hpp"

#include <algorithm>

#include "core/clock.hpp"
#include "core/sqlite.hpp"
#include "notes/annotation_db.hpp"
#include "project/paths.hpp"

namespace voz::notes {

namespace {

constexpr std::string_view kDocumentLabel = "Document path";

// Expects the path in its stored form; a raw request path could miss its row. SQLiteCpp reports
// failures by throwing, so the query runs inside sqlite_try, which answers with a Result.
Result<std::optional<records::DocumentPosition>> select_position(SQLite::Database& db, const std::string& stored) {
  return core::sqlite_try([&]() -> std::optional<records::DocumentPosition> {
    SQLite::Statement q(db,
                        "SELECT document_path, mode, cursor_offset, selection_anchor_offset, "
                        "selection_head_offset, viewport_anchor_offset, scroll_top, updated_at "
                        "FROM document_positions WHERE document_path = ?1");
    q.bind(1, stored);
    // No row is a normal outcome here; the callers decide whether it counts as an error.
    if (!q.executeStep()) return std::nullopt;
    records::DocumentPosition p;
    // The column numbers follow the order of the SELECT list above, so the two have to change
    // together.
    p.documentPath = q.getColumn(0).getString();
    p.mode = q.getColumn(1).getString();
    p.cursorOffset = q.getColumn(2).getInt64();
    p.selectionAnchorOffset = q.getColumn(3).getInt64();
    p.selectionHeadOffset = q.getColumn(4).getInt64();
    p.viewportAnchorOffset = q.getColumn(5).getInt64();
    p.scrollTop = q.getColumn(6).getDouble();
    p.updatedAt = q.getColumn(7).getString();
    return p;
  });
}

}  // namespace

Result<std::optional<records::DocumentPosition>> get_document_position(
    const records::GetDocumentPositionRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  VOZ_TRY(stored, stored_relative_path(request.documentPath, kDocumentLabel));
  VOZ_TRY(db, open_affordance_database(root));
  return select_position(db, stored);
}

Result<records::DocumentPosition> save_document_position(const records::SaveDocumentPositionRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  VOZ_TRY(stored, stored_relative_path(request.documentPath, kDocumentLabel));
  const std::string now = core::created_at_iso_like();
  VOZ_TRY(db, open_affordance_database(root));
  // Negative offsets become 0 and others pass unchanged: -5 is stored as 0, 12 as 12. There is no
  // upper limit, as the document's length is not known here.
  auto clamp = [](std::int64_t v) { return static_cast<std::int64_t>(std::max<std::int64_t>(v, 0)); };
  // NaN is not below 0 either; it is stored as 0 too, as the column cannot hold it.
  const double scroll = request.scrollTop > 0 ? request.scrollTop : 0.0;
  // The upsert and the read-back share one transaction, so the answer is the row this call wrote
  // and not a later save.
  VOZ_TRY(saved, core::in_transaction(db, [&] {
            SQLite::Statement q(db,
                                "INSERT INTO document_positions (document_path, mode, cursor_offset, "
                                "selection_anchor_offset, selection_head_offset, viewport_anchor_offset, scroll_top, "
                                "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
                                "ON CONFLICT(document_path) DO UPDATE SET mode = excluded.mode, "
                                "cursor_offset = excluded.cursor_offset, "
                                "selection_anchor_offset = excluded.selection_anchor_offset, "
                                "selection_head_offset = excluded.selection_head_offset, "
                                "viewport_anchor_offset = excluded.viewport_anchor_offset, "
                                "scroll_top = excluded.scroll_top, updated_at = excluded.updated_at");
            q.bind(1, stored);
            // The mode is stored as given, without a check against known values.
            q.bind(2, request.mode);
            q.bind(3, clamp(request.cursorOffset));
            q.bind(4, clamp(request.selectionAnchorOffset));
            q.bind(5, clamp(request.selectionHeadOffset));
            q.bind(6, clamp(request.viewportAnchorOffset));
            q.bind(7, scroll);
            q.bind(8, now);
            q.exec();
            return select_position(db, stored);
          }));
  // Separates an empty read-back from a database error, which has already returned above.
  if (!saved) return err("Saved document position was not found.");
  return std::move(*saved);
}

}  // namespace voz::notes
