/*
 * Stores editorial marks on passages and matches them to the document's present text. Creating a
 * mark validates the request, reads the document body, inserts the row and reads it back in one
 * transaction. Listing loads a document's rows and runs refind_prose_annotation on each, with one
 * Utf16Index built from the same body. Anchors are UTF-16 offsets into the body, while searching
 * works on bytes, so the index converts in both directions. What re-finding changes goes to the
 * caller and is not written back to the table.
 */
#include "notes/prose_annotations.hpp"

#include "core/clock.hpp"
#include "core/sqlite.hpp"
#include "notes/annotation_db.hpp"
#include "notes/annotation_types.hpp"
#include "notes/text_offsets.hpp"
#include "project/book_files.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::notes {

namespace fs = std::filesystem;
using records::ProseAnnotation;

namespace {

constexpr std::string_view kDocumentLabel = "Document path";
// The order is shared by the SELECTs, the INSERT and the column numbers in row_to_annotation; a
// column added or moved here must be changed in all of them.
constexpr const char* kColumns =
    "id, document_path, mark, label, comment, selected_text_snapshot, anchor_start, anchor_end, "
    "prefix_text, suffix_text, status, created_at, updated_at";

ProseAnnotation row_to_annotation(SQLite::Statement& q) {
  ProseAnnotation a;
  a.id = q.getColumn(0).getString();
  a.documentPath = q.getColumn(1).getString();
  a.mark = q.getColumn(2).getString();
  a.label = q.getColumn(3).getString();
  a.comment = q.getColumn(4).getString();
  a.selectedTextSnapshot = q.getColumn(5).getString();
  a.anchorStart = q.getColumn(6).getInt64();
  a.anchorEnd = q.getColumn(7).getInt64();
  a.prefixText = q.getColumn(8).getString();
  a.suffixText = q.getColumn(9).getString();
  a.status = q.getColumn(10).getString();
  a.createdAt = q.getColumn(11).getString();
  a.updatedAt = q.getColumn(12).getString();
  return a;
}

// The body of the document the annotations of `document_path` belong to.
Result<std::string> read_annotated_body(const fs::path& root, std::string_view document_path) {
  // Whatever precedes the body is cut off, so anchors count from the body's first character and a
  // change in the frontmatter's length does not shift them.
  VOZ_TRY(file, project::project_file_path(root, document_path, kDocumentLabel));
  auto text = project::read_utf8_text_file(file);
  if (!text) return err("Could not read annotated document: " + text.error());
  std::string body = std::move(text).value();
  body.erase(0, markdown_body_start_byte(body));
  return body;
}

// Sorting uses the stored anchors, before re-finding; the id settles ties, so rows with equal
// anchors keep a steady order.
Result<std::vector<ProseAnnotation>> select_for_document(SQLite::Database& db, const std::string& stored) {
  return core::sqlite_try([&] {
    SQLite::Statement q(db, std::string("SELECT ") + kColumns +
                                " FROM prose_annotations WHERE document_path = ?1 ORDER BY anchor_start, id");
    q.bind(1, stored);
    std::vector<ProseAnnotation> out;
    while (q.executeStep()) out.push_back(row_to_annotation(q));
    return out;
  });
}

// An unknown id is an empty optional, not an error, which lets the callers word their own message.
Result<std::optional<ProseAnnotation>> select_by_id(SQLite::Database& db, const std::string& id) {
  return core::sqlite_try([&]() -> std::optional<ProseAnnotation> {
    SQLite::Statement q(db, std::string("SELECT ") + kColumns + " FROM prose_annotations WHERE id = ?1");
    q.bind(1, id);
    if (!q.executeStep()) return std::nullopt;
    return row_to_annotation(q);
  });
}

}  // namespace

// Example: the body is "the cat, the hat", the snapshot "the" and the stored anchors 4 and 7,
// which now hold "cat". The snapshot occurs at 0 and 9. If the saved context agrees at 9 alone,
// the anchors become 9 and 12; if it agrees at both or neither, the annotation is unresolved and
// keeps 4 and 7.
void refind_prose_annotation(std::string_view body, const Utf16Index& index, ProseAnnotation& a) {
  const std::string_view snapshot = a.selectedTextSnapshot;
  // An empty snapshot would equal an empty range at any position, so it is turned away before the
  // comparison.
  if (snapshot.empty()) {
    a.status = "unresolved";
    return;
  }
  const auto start = index.byte_of(a.anchorStart);
  const auto end = index.byte_of(a.anchorEnd);
  // The order test must come before the subtraction: with reversed anchors the length would wrap
  // to a huge count and take in the rest of the body.
  if (start && end && *start <= *end && body.substr(*start, *end - *start) == snapshot) {
    a.status = "active";
    return;
  }
  const std::vector<std::size_t> hits = occurrences(body, snapshot);
  std::optional<std::size_t> chosen;
  // A lone occurrence is taken without asking the context, so a passage is still found after the
  // text around it was rewritten.
  if (hits.size() == 1) {
    chosen = hits.front();
  } else {
    // chosen holds the last agreeing hit and counts only if there was exactly one. With no hits at
    // all the loop does not run, and the zero count leaves chosen empty.
    std::size_t agreeing = 0;
    for (std::size_t at : hits) {
      if (context_agrees(body, at, at + snapshot.size(), a.prefixText, a.suffixText)) {
        ++agreeing;
        chosen = at;
      }
    }
    if (agreeing != 1) chosen.reset();
  }
  if (!chosen) {
    a.status = "unresolved";
    return;
  }
  a.status = "active";
  // Hits are byte positions and must be turned back into UTF-16 offsets. In "é the" the word
  // starts at byte 3 but at offset 2, so its anchors are 2 and 5.
  a.anchorStart = index.offset_of(*chosen);
  a.anchorEnd = index.offset_of(*chosen + snapshot.size());
}

Result<std::vector<ProseAnnotation>> list_prose_annotations_for_path(const fs::path& root,
                                                                     std::string_view document_path) {
  // The database is searched by the stored form of the path, the file is opened by the path as
  // sent. Both must pass before the database is opened.
  VOZ_TRY(stored, stored_relative_path(document_path, kDocumentLabel));
  VOZ_TRY(body, read_annotated_body(root, document_path));
  VOZ_TRY(db, open_affordance_database(root));
  VOZ_TRY(rows, select_for_document(db, stored));
  const Utf16Index index(body);
  for (auto& a : rows) refind_prose_annotation(body, index, a);
  return rows;
}

Result<std::vector<ProseAnnotation>> list_prose_annotations(const records::ListProseAnnotationsRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  return list_prose_annotations_for_path(root, request.documentPath);
}

// Counts rows without opening the documents, so annotations whose passage is gone are included.
Result<std::vector<records::ProseAnnotationSummary>> list_prose_annotation_summaries(
    const records::ListProseAnnotationSummariesRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  VOZ_TRY(db, open_affordance_database(root));
  return core::sqlite_try([&] {
    SQLite::Statement q(db,
                        "SELECT document_path, COUNT(*) FROM prose_annotations GROUP BY document_path "
                        "HAVING COUNT(*) > 0 ORDER BY document_path");
    std::vector<records::ProseAnnotationSummary> out;
    while (q.executeStep()) out.push_back({q.getColumn(0).getString(), q.getColumn(1).getInt64()});
    return out;
  });
}

Result<ProseAnnotation> create_prose_annotation(const records::CreateProseAnnotationRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  VOZ_TRY(stored, stored_relative_path(request.documentPath, kDocumentLabel));
  // The code is normalized before it is checked, and the normalized form is what gets stored and
  // picks the default label.
  const std::string mark = normalize_annotation_code(request.mark);
  if (!is_valid_annotation_code(mark))
    return err("Annotation code must start with a letter and use 2-24 letters, numbers, dashes, or underscores.");
  if (txt::trim(request.selectedTextSnapshot).empty()) return err("Choose prose before adding an annotation.");
  // A negative start is raised to 0 before the range is tested: -3 to 5 becomes 0 to 5, while -3
  // to 0 is refused as empty.
  const std::int64_t start = std::max<std::int64_t>(request.anchorStart, 0);
  if (request.anchorEnd <= start) return err("Annotation range must not be empty.");
  const std::string now = core::created_at_iso_like();
  const std::string id = project::new_uuid_v4();
  std::string label = request.label ? trim_unicode(*request.label) : std::string();
  // A label that is missing or blank after trimming gets the default for the mark.
  if (label.empty()) label = default_annotation_label_for_mark(mark);

  // The document is read before the row goes in, so a document that cannot be read fails the
  // command without leaving a row behind for a retry to duplicate.
  VOZ_TRY(body, read_annotated_body(root, request.documentPath));
  VOZ_TRY(db, open_affordance_database(root));
  // Insert and read-back share a transaction, so the answer is the row as the table holds it. The
  // one time value bound to ?11 fills both created_at and updated_at.
  VOZ_TRY(created, core::in_transaction(db, [&]() -> Result<std::optional<ProseAnnotation>> {
            SQLite::Statement insert(db, std::string("INSERT INTO prose_annotations (") + kColumns +
                                             ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'active', ?11, ?11)");
            insert.bind(1, id);
            insert.bind(2, stored);
            insert.bind(3, mark);
            insert.bind(4, label);
            insert.bind(5, trim_unicode(request.comment));
            // Stored untrimmed, although blank text was refused above: re-finding compares it with
            // the body byte for byte.
            insert.bind(6, request.selectedTextSnapshot);
            insert.bind(7, static_cast<std::int64_t>(start));
            insert.bind(8, static_cast<std::int64_t>(request.anchorEnd));
            insert.bind(9, request.prefixText);
            insert.bind(10, request.suffixText);
            insert.bind(11, now);
            insert.exec();
            return select_by_id(db, id);
          }));
  if (!created) return err("Created annotation was not found.");
  // The row is stored as active, but the answer carries what re-finding says about the body read
  // above, which may be unresolved.
  refind_prose_annotation(body, Utf16Index(body), *created);
  return std::move(*created);
}

// Changes the comment and updated_at alone. The document is not read, so the status and anchors
// answered are the stored ones, not re-found ones.
Result<ProseAnnotation> update_prose_annotation(const records::UpdateProseAnnotationRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  const std::string now = core::created_at_iso_like();
  VOZ_TRY(db, open_affordance_database(root));
  VOZ_TRY(updated, core::in_transaction(db, [&]() -> Result<std::optional<ProseAnnotation>> {
            SQLite::Statement q(db, "UPDATE prose_annotations SET comment = ?1, updated_at = ?2 WHERE id = ?3");
            q.bind(1, trim_unicode(request.comment));
            q.bind(2, now);
            q.bind(3, request.annotationId);
            // No changed row means the id is unknown. The empty optional leaves the transaction as
            // a success and becomes the error below.
            if (q.exec() == 0) return std::optional<ProseAnnotation>();
            return select_by_id(db, request.annotationId);
          }));
  if (!updated) return err("Annotation was not found.");
  return std::move(*updated);
}

// The number of deleted rows is not looked at, so deleting an id that is already gone succeeds.
Status delete_prose_annotation(const records::DeleteProseAnnotationRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  VOZ_TRY(db, open_affordance_database(root));
  return core::sqlite_try([&] {
    SQLite::Statement q(db, "DELETE FROM prose_annotations WHERE id = ?1");
    q.bind(1, request.annotationId);
    q.exec();
  });
}

}  // namespace voz::notes
