/*
 * Writes research items and their bibliographic records to the project's database. A save first
 * checks and normalizes the request without touching the database, then locks the project, opens a
 * connection and writes item and metadata in one transaction; archiving takes the same lock but
 * needs a single UPDATE. Both finish by reading the item back, so the caller receives what is
 * stored and not what was sent. The metadata upsert takes no lock and starts no transaction, which
 * lets it run inside a save or a longer run of work that shares a StatementCache.
 */
#include "research/saving.hpp"

#include "core/sqlite.hpp"
#include "project/lock.hpp"
#include "core/text_util.hpp"
#include "research/database.hpp"
#include "research/reading.hpp"
#include "research/statements.hpp"
#include "research/vocabulary.hpp"

namespace voz::research {

namespace {

// Trims and then normalizes a DOI or ISBN, so that spellings differing in case, spaces or hyphens
// are stored alike: "978-0-14-X" becomes "978014x". Blank input gives none and is stored as NULL.
std::optional<std::string> identifier(const std::optional<std::string>& v) {
  auto t = optional_trimmed(v);
  if (t) *t = normalize_identifier_str(*t);
  return t;
}

}  // namespace

constexpr const char* kMetadataIdQuery = "SELECT id FROM research_source_metadata WHERE research_item_id = ?1";
// The conflict is on id, not on research_item_id, so the existing record's id has to be looked up
// first for a second write to replace the row. The update leaves id and research_item_id alone.
constexpr const char* kMetadataUpsert = R"sql(
INSERT INTO research_source_metadata (id, research_item_id, citation_key, authors_json, editors_json, title,
  container_title, publisher, issued_date, accessed_date, url, doi, isbn, page_range, volume, issue,
  source_format, raw_import_json)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)
ON CONFLICT(id) DO UPDATE SET
  citation_key = excluded.citation_key, authors_json = excluded.authors_json,
  editors_json = excluded.editors_json, title = excluded.title, container_title = excluded.container_title,
  publisher = excluded.publisher, issued_date = excluded.issued_date, accessed_date = excluded.accessed_date,
  url = excluded.url, doi = excluded.doi, isbn = excluded.isbn, page_range = excluded.page_range,
  volume = excluded.volume, issue = excluded.issue, source_format = excluded.source_format,
  raw_import_json = excluded.raw_import_json
)sql";

Status upsert_source_metadata(SQLite::Database& db, std::string_view item_id,
                              const records::ResearchSourceMetadataInput& input) {
  // This cache lasts for one call; callers writing many records pass their own to reuse the
  // prepared statements.
  StatementCache statements(db);
  return upsert_source_metadata(statements, item_id, input);
}

Status upsert_source_metadata(StatementCache& statements, std::string_view item_id,
                              const records::ResearchSourceMetadataInput& input) {
  return core::sqlite_try([&] {
    std::string record_id;
    {
      SQLite::Statement& q = statements(kMetadataIdQuery);
      q.bind(1, std::string(item_id));
      record_id = q.executeStep() ? q.getColumn(0).getString() : new_row_id();
      // The cached statement outlives this block, so without the reset the SELECT would stay open
      // on its row while the upsert runs. The id has already been copied out.
      q.reset();
    }
    std::optional<std::string> citation_key = optional_trimmed(input.citationKey);
    // The view returned by strip_leading_at points into the string being assigned, hence the copy.
    // Lookups by citation key strip the @ as well, so both sides must keep doing it.
    if (citation_key) *citation_key = std::string(strip_leading_at(*citation_key));

    SQLite::Statement& w = statements(kMetadataUpsert);
    w.bind(1, record_id);
    w.bind(2, std::string(item_id));
    bind_optional(w, 3, citation_key);
    // A missing author or editor list is stored as an empty JSON array, not as NULL.
    w.bind(4, json_text_list(clean_list(input.authors)));
    w.bind(5, json_text_list(clean_list(input.editors)));
    // From here on a field that is absent or blank in the input overwrites the stored text with
    // NULL, so callers must pass the complete record and not just the changes.
    bind_optional(w, 6, optional_trimmed(input.title));
    bind_optional(w, 7, optional_trimmed(input.containerTitle));
    bind_optional(w, 8, optional_trimmed(input.publisher));
    bind_optional(w, 9, optional_trimmed(input.issuedDate));
    bind_optional(w, 10, optional_trimmed(input.accessedDate));
    bind_optional(w, 11, optional_trimmed(input.url));
    bind_optional(w, 12, identifier(input.doi));
    bind_optional(w, 13, identifier(input.isbn));
    bind_optional(w, 14, optional_trimmed(input.pageRange));
    bind_optional(w, 15, optional_trimmed(input.volume));
    bind_optional(w, 16, optional_trimmed(input.issue));
    bind_optional(w, 17, optional_trimmed(input.sourceFormat));
    bind_optional(w, 18, optional_trimmed(input.rawImportJson));
    w.exec();
  });
}

Result<records::ResearchItemDetail> save_research_item(const records::SaveResearchItemRequest& request) {
  VOZ_TRY(root, normalize_project_path(request.projectPath));
  VOZ_CHECK(validate_scope(request.scopeType, request.scopeId));
  VOZ_TRY(kind, checked_word(request.kind, kItemKinds));
  // Only an absent status defaults to "active"; a blank one is checked like other words and
  // refused. A blank source type, by contrast, counts as none.
  VOZ_TRY(status, checked_word(request.status.value_or("active"), kStatuses));
  std::optional<std::string> source_type;
  if (request.sourceType && !is_blank(*request.sourceType)) {
    VOZ_TRY(checked, checked_word(*request.sourceType, kSourceTypes));
    source_type = std::move(checked);
  }
  const std::string title(txt::trim(request.title));
  if (title.empty()) return err("Research item title is required.");
  const std::string now = now_iso();
  // A given id is used exactly as sent, even when no row has it yet; the upsert then creates the
  // item under that id.
  const std::string id = request.id && !is_blank(*request.id) ? *request.id : new_row_id();
  const std::string tags = json_text_list(clean_list(request.tags));
  const std::string project_id = project_id_for(root);
  const std::string scope_type = normalize_scope_type(request.scopeType);
  const auto scope_id = normalized_scope_id_for_project(root, project_id, scope_type, request.scopeId);
  // Locked before the database is opened. Locals are destroyed in reverse order, so the connection
  // closes before the lock goes.
  VOZ_TRY(lock, project::lock_project(root));
  VOZ_TRY(db, open_research_connection(root));

  // IMMEDIATE takes SQLite's write lock at the start, so no other connection can change the
  // collection or the item between the checks below and the write.
  auto written = core::in_transaction(
      db,
      [&]() -> Status {
        VOZ_TRY(collection_id, normalized_collection_id(request.collectionId, id, request.kind, db));
        std::string created_at = now;
        {
          // An existing item keeps its first creation time and only updated_at moves; a new one
          // gets the same timestamp in both columns. The block ends the SELECT before the write.
          SQLite::Statement q(db, "SELECT created_at FROM research_items WHERE id = ?1");
          q.bind(1, id);
          if (q.executeStep()) created_at = q.getColumn(0).getString();
        }
        SQLite::Statement w(db, R"sql(
INSERT INTO research_items (id, project_id, scope_type, scope_id, title, kind, collection_id, source_type,
  summary, body, tags_json, status, created_at, updated_at)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)
ON CONFLICT(id) DO UPDATE SET
  project_id = excluded.project_id, scope_type = excluded.scope_type, scope_id = excluded.scope_id,
  title = excluded.title, kind = excluded.kind, collection_id = excluded.collection_id,
  source_type = excluded.source_type, summary = excluded.summary, body = excluded.body,
  tags_json = excluded.tags_json, status = excluded.status, updated_at = excluded.updated_at
)sql");
        w.bind(1, id);
        w.bind(2, project_id);
        w.bind(3, scope_type);
        bind_optional(w, 4, scope_id);
        w.bind(5, title);
        w.bind(6, kind);
        bind_optional(w, 7, collection_id);
        bind_optional(w, 8, source_type);
        bind_optional(w, 9, optional_trimmed(request.summary));
        bind_optional(w, 10, optional_trimmed(request.body));
        w.bind(11, tags);
        w.bind(12, status);
        w.bind(13, created_at);
        w.bind(14, now);
        w.exec();
        // A request without sourceMetadata leaves a stored bibliographic record as it is.
        if (request.sourceMetadata) VOZ_CHECK(upsert_source_metadata(db, id, *request.sourceMetadata));
        return ok_status();
      },
      SQLite::TransactionBehavior::IMMEDIATE);
  if (!written) return err(written.error());
  return research_item_detail(db, id);
}

Result<records::ResearchItemDetail> archive_research_item(const records::ArchiveResearchItemRequest& request) {
  VOZ_TRY(root, normalize_project_path(request.projectPath));
  VOZ_TRY(lock, project::lock_project(root));
  VOZ_TRY(db, open_research_connection(root));
  // An unknown id updates no row and raises no error, so only the read that follows can notice it.
  // Archiving an archived item again still moves updated_at.
  auto updated = core::sqlite_try([&] {
    SQLite::Statement w(db, "UPDATE research_items SET status = 'archived', updated_at = ?2 WHERE id = ?1");
    w.bind(1, request.id);
    w.bind(2, now_iso());
    w.exec();
  });
  if (!updated) return err(updated.error());
  return research_item_detail(db, request.id);
}

}  // namespace voz::research
