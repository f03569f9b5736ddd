/*
 * Answers the read side of the research library: filtered lists of items, single summaries, full
 * details and the lookup by citation key. Functions that take a request with a project path open
 * the database and hand over to ones that work on an open connection, which other research code
 * can call too. A listing runs in two stages, first the matching ids in order, then one summary
 * per id; a detail starts from that same summary and adds the item's source record, attachments,
 * links and notes. No project lock is taken here, and SQLite's own locking covers the reads.
 */
#include "research/reading.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

#include "core/sqlite.hpp"
#include "core/text_util.hpp"
#include "research/database.hpp"
#include "research/statements.hpp"
#include "research/vocabulary.hpp"

namespace voz::research {

namespace {

using records::ResearchItemSummary;

// A filter value: trimmed, none when absent or blank, then shaped by `shape`.
template <class F>
std::optional<std::string> filter(const std::optional<std::string>& v, F shape) {
  // None switches a condition off, because each test in the list query passes when its parameter
  // is NULL. A value of only spaces therefore filters nothing, and `shape` never sees an empty
  // text.
  if (!v) return std::nullopt;
  const std::string_view t = txt::trim(*v);
  if (t.empty()) return std::nullopt;
  return shape(t);
}

// The text search compares in ASCII lower case: LIKE already ignores the case of ASCII letters
// and nothing else, exactly as lower() on both sides would, without copying every column. An
// item matches on its source record's key or title when any of its records does, so no join
// and no grouping is needed, and research_items_recent_idx hands the items over in the order
// of the answer: the walk stops as soon as the limit is reached.
constexpr const char* kListQuery = R"sql(
SELECT i.id FROM research_items i
WHERE (?1 IS NULL OR i.scope_type = ?1)
  AND (?2 IS NULL OR i.kind = ?2)
  AND (?3 IS NULL OR i.status = ?3)
  AND (?4 IS NULL OR i.tags_json LIKE '%' || ?4 || '%')
  AND (?5 IS NULL
       OR i.title LIKE '%' || ?5 || '%'
       OR COALESCE(i.summary, '') LIKE '%' || ?5 || '%'
       OR COALESCE(i.body, '') LIKE '%' || ?5 || '%'
       OR EXISTS (SELECT 1 FROM research_source_metadata sm
                  WHERE sm.research_item_id = i.id
                    AND (COALESCE(sm.citation_key, '') LIKE '%' || ?5 || '%'
                         OR COALESCE(sm.title, '') LIKE '%' || ?5 || '%')))
  AND ((?6 IS NULL AND ?7 IS NULL AND ?8 IS NULL)
       OR EXISTS (SELECT 1 FROM research_links l
                  WHERE l.research_item_id = i.id
                    AND (?6 IS NULL OR l.target_type = ?6)
                    AND (?7 IS NULL OR l.target_id = ?7)
                    AND (?8 IS NULL OR l.target_path = ?8)))
ORDER BY i.updated_at DESC, i.title COLLATE NOCASE ASC
LIMIT ?9
)sql";

// read_summary picks the columns by position, 0 to 16, so the two must change together. The counts
// are subqueries because joining both tables would multiply rows: 2 links and 3 attachments would
// make 6. The LEFT JOIN keeps items that have no source record; their citation key is NULL.
constexpr const char* kSummaryQuery = R"sql(
SELECT i.id, i.project_id, i.scope_type, i.scope_id, i.title, i.kind, i.collection_id, i.source_type,
       i.summary, i.body, i.tags_json, i.status, i.created_at, i.updated_at, sm.citation_key,
       (SELECT COUNT(*) FROM research_links l WHERE l.research_item_id = i.id),
       (SELECT COUNT(*) FROM research_attachments a WHERE a.research_item_id = i.id)
FROM research_items i
LEFT JOIN research_source_metadata sm ON sm.research_item_id = i.id
WHERE i.id = ?1
)sql";

// Holds one read transaction over several statements (when none is open yet), so the listing
// and its summaries see one state of the file and take the file lock once, not per statement.
class ReadTransaction {
 public:
  explicit ReadTransaction(SQLite::Database& db) : db_(db) {
    // Autocommit is on exactly when no transaction is open. Inside one, a second BEGIN would be an
    // error, and the outer transaction already gives the single view.
    if (sqlite3_get_autocommit(db_.getHandle())) {
      db_.exec("BEGIN");
      open_ = true;
    }
  }
  ~ReadTransaction() {
    // A transaction that was open before belongs to the caller and must not be ended here.
    if (!open_) return;
    try {
      db_.exec("COMMIT");
    } catch (const std::exception&) {
      // nothing was written; the connection is closed by the caller anyway
    }
  }
  // A copy would commit the same transaction a second time.
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  SQLite::Database& db_;
  bool open_ = false;
};

// Runs the prepared summary query for one id; the statement is reset for the next one.
Result<ResearchItemSummary> read_summary(SQLite::Statement& q, std::string_view id) {
  // The reset has to come before the binding, as SQLite refuses new values on a statement that is
  // still on a row. On return the statement stands on its row again, so a caller that keeps it
  // must reset it.
  q.reset();
  q.clearBindings();
  q.bind(1, std::string(id));
  // An unknown id is an ordinary error result, not an exception and not an empty summary.
  if (!q.executeStep()) return err(std::string(kNoRowsText));
  ResearchItemSummary s;
  s.id = q.getColumn(0).getString();
  s.projectId = q.getColumn(1).getString();
  s.scopeType = q.getColumn(2).getString();
  s.scopeId = text_or_null(q.getColumn(3));
  s.title = q.getColumn(4).getString();
  s.kind = q.getColumn(5).getString();
  s.collectionId = text_or_null(q.getColumn(6));
  s.sourceType = text_or_null(q.getColumn(7));
  s.summary = text_or_null(q.getColumn(8));
  s.body = text_or_null(q.getColumn(9));
  // An item without a body has no excerpt either, rather than an empty one.
  if (s.body) s.bodyExcerpt = compact_excerpt(*s.body);
  s.tags = parse_text_list(text_or_null(q.getColumn(10)));
  s.status = q.getColumn(11).getString();
  s.createdAt = q.getColumn(12).getString();
  s.updatedAt = q.getColumn(13).getString();
  s.citationKey = text_or_null(q.getColumn(14));
  s.linkCount = q.getColumn(15).getInt64();
  s.attachmentCount = q.getColumn(16).getInt64();
  return s;
}

}  // namespace

Result<std::vector<ResearchItemSummary>> list_research_items(const records::ListResearchItemsRequest& request) {
  VOZ_TRY(root, normalize_project_path(request.projectPath));
  VOZ_TRY(db, open_research_connection(root));
  return list_research_items_for_request(db, request);
}

// The id is used exactly as sent, without trimming, and an unknown one gives the "no rows" error.
Result<records::ResearchItemDetail> get_research_item(const records::GetResearchItemRequest& request) {
  VOZ_TRY(root, normalize_project_path(request.projectPath));
  VOZ_TRY(db, open_research_connection(root));
  return research_item_detail(db, request.id);
}

Result<std::vector<ResearchItemSummary>> list_research_items_for_request(
    SQLite::Database& db, const records::ListResearchItemsRequest& request) {
  auto same = [](std::string_view t) { return std::string(t); };
  auto kind = [](std::string_view t) { return normalize_kind(t); };
  // No limit means 200; 0 or -5 becomes 1, and 5000 becomes 500. The lower bound matters because
  // SQLite reads a negative LIMIT as no limit at all.
  const std::int64_t limit = std::clamp<std::int64_t>(request.limit.value_or(200), 1, 500);
  return core::sqlite_try([&]() -> Result<std::vector<ResearchItemSummary>> {
    // Declared before the statements so that it is destroyed after them: COMMIT then runs when
    // both queries are finished.
    ReadTransaction snapshot(db);
    SQLite::Statement q(db, kListQuery);
    // The numbers here are the query's ?1 to ?9. Words from a fixed vocabulary are normalised
    // before they are compared, while tag, search text, target id and path are only trimmed.
    bind_optional(q, 1, filter(request.scopeType, [](std::string_view t) { return normalize_scope_type(t); }));
    bind_optional(q, 2, filter(request.kind, kind));
    bind_optional(q, 3, filter(request.status, kind));
    bind_optional(q, 4, filter(request.tag, same));
    bind_optional(q, 5, filter(request.query, same));
    // The three link filters must be met by one and the same link. An item linked to type A with
    // id 1 and to type B with id 2 is not found by type A with id 2.
    bind_optional(q, 6, filter(request.linkedTargetType, kind));
    bind_optional(q, 7, filter(request.linkedTargetId, same));
    bind_optional(q, 8, filter(request.linkedTargetPath, same));
    q.bind(9, static_cast<int64_t>(limit));
    // The ids are gathered in the query's order and the summaries follow it, so no sorting is
    // needed later.
    std::vector<std::string> ids;
    while (q.executeStep()) ids.push_back(q.getColumn(0).getString());
    // Prepared once and run again for each id, at most 500 times.
    SQLite::Statement summary(db, kSummaryQuery);
    std::vector<ResearchItemSummary> items;
    items.reserve(ids.size());
    for (const auto& id : ids) {
      // The ids come from the same snapshot, so their rows are still there; if one read fails all
      // the same, the whole listing fails instead of returning a shorter list.
      VOZ_TRY(item, read_summary(summary, id));
      items.push_back(std::move(item));
    }
    return items;
  });
}

// For a single lookup; the cache lives only for this call.
Result<ResearchItemSummary> research_item_summary(SQLite::Database& db, std::string_view id) {
  StatementCache statements(db);
  return research_item_summary(statements, id);
}

// For callers that read many summaries: the import passes its own cache, so the query is prepared
// once for the whole file.
Result<ResearchItemSummary> research_item_summary(StatementCache& statements, std::string_view id) {
  return core::sqlite_try([&]() -> Result<ResearchItemSummary> {
    SQLite::Statement& q = statements(kSummaryQuery);
    auto summary = read_summary(q, id);
    // A cached statement outlives this call, and left on its row it would remain an unfinished
    // read on the connection.
    q.reset();
    return summary;
  });
}

// The key is compared as given, so the caller has to trim it and strip a leading "@" first, as
// resolve_research_citation does. No match is a successful, empty answer; only a database failure
// is an error.
Result<std::optional<std::string>> item_id_for_citation_key(SQLite::Database& db, const std::string& key) {
  return core::sqlite_try([&]() -> std::optional<std::string> {
    SQLite::Statement q(db, "SELECT research_item_id FROM research_source_metadata WHERE citation_key = ?1");
    q.bind(1, key);
    if (!q.executeStep()) return std::nullopt;
    return q.getColumn(0).getString();
  });
}

Result<records::ResearchItemDetail> research_item_detail(SQLite::Database& db, std::string_view id) {
  // Reading the summary first settles whether the item exists: an unknown id ends here, before the
  // other tables are asked.
  VOZ_TRY(item, research_item_summary(db, id));
  return core::sqlite_try([&]() -> Result<records::ResearchItemDetail> {
    records::ResearchItemDetail d;
    d.item = std::move(item);
    const std::string key(id);
    {
      // Each of the four queries sits in its own block, so its statement is finished before the
      // next one starts. The values are read by position and depend on the order of the SELECT
      // list.
      SQLite::Statement q(db,
                          "SELECT id, research_item_id, citation_key, authors_json, editors_json, title, "
                          "container_title, publisher, issued_date, accessed_date, url, doi, isbn, page_range, "
                          "volume, issue, source_format, raw_import_json FROM research_source_metadata WHERE "
                          "research_item_id = ?1");
      q.bind(1, key);
      // At most one source record is taken. An item without one, such as a plain note, leaves
      // sourceMetadata unset, which is no error.
      if (q.executeStep()) {
        records::ResearchSourceMetadata m;
        m.id = q.getColumn(0).getString();
        m.researchItemId = q.getColumn(1).getString();
        m.citationKey = text_or_null(q.getColumn(2));
        m.authors = parse_text_list(text_or_null(q.getColumn(3)));
        m.editors = parse_text_list(text_or_null(q.getColumn(4)));
        m.title = text_or_null(q.getColumn(5));
        m.containerTitle = text_or_null(q.getColumn(6));
        m.publisher = text_or_null(q.getColumn(7));
        m.issuedDate = text_or_null(q.getColumn(8));
        m.accessedDate = text_or_null(q.getColumn(9));
        m.url = text_or_null(q.getColumn(10));
        m.doi = text_or_null(q.getColumn(11));
        m.isbn = text_or_null(q.getColumn(12));
        m.pageRange = text_or_null(q.getColumn(13));
        m.volume = text_or_null(q.getColumn(14));
        m.issue = text_or_null(q.getColumn(15));
        m.sourceFormat = text_or_null(q.getColumn(16));
        m.rawImportJson = text_or_null(q.getColumn(17));
        d.sourceMetadata = std::move(m);
      }
    }
    {
      // Newest first. The stamps are milliseconds as decimal text, and comparing them as text
      // gives time order while they have equally many digits, which holds at 13 digits from 2001
      // until 2286.
      SQLite::Statement q(db,
                          "SELECT id, research_item_id, file_path, original_filename, mime_type, size_bytes, "
                          "created_at FROM research_attachments WHERE research_item_id = ?1 ORDER BY created_at DESC");
      q.bind(1, key);
      while (q.executeStep()) {
        records::ResearchAttachment a;
        a.id = q.getColumn(0).getString();
        a.researchItemId = q.getColumn(1).getString();
        a.filePath = q.getColumn(2).getString();
        a.originalFilename = text_or_null(q.getColumn(3));
        a.mimeType = text_or_null(q.getColumn(4));
        // getInt64 turns NULL into 0, so the test keeps an unknown size apart from an empty file.
        if (!q.getColumn(5).isNull()) a.sizeBytes = q.getColumn(5).getInt64();
        a.createdAt = q.getColumn(6).getString();
        d.attachments.push_back(std::move(a));
      }
    }
    {
      SQLite::Statement q(db,
                          "SELECT id, research_item_id, target_type, target_id, target_path, target_label, "
                          "relationship_type, created_at FROM research_links WHERE research_item_id = ?1 ORDER BY "
                          "created_at DESC");
      q.bind(1, key);
      while (q.executeStep()) {
        records::ResearchLink l;
        l.id = q.getColumn(0).getString();
        l.researchItemId = q.getColumn(1).getString();
        l.targetType = q.getColumn(2).getString();
        l.targetId = q.getColumn(3).getString();
        l.targetPath = text_or_null(q.getColumn(4));
        l.targetLabel = text_or_null(q.getColumn(5));
        l.relationshipType = q.getColumn(6).getString();
        l.createdAt = q.getColumn(7).getString();
        d.links.push_back(std::move(l));
      }
    }
    {
      // Notes are ordered by creation, so a later change of updated_at does not move a note in the
      // list.
      SQLite::Statement q(db,
                          "SELECT id, research_item_id, note_type, body, created_at, updated_at FROM research_notes "
                          "WHERE research_item_id = ?1 ORDER BY created_at DESC");
      q.bind(1, key);
      while (q.executeStep()) {
        records::ResearchNote n;
        n.id = q.getColumn(0).getString();
        n.researchItemId = q.getColumn(1).getString();
        n.noteType = q.getColumn(2).getString();
        n.body = q.getColumn(3).getString();
        n.createdAt = q.getColumn(4).getString();
        n.updatedAt = q.getColumn(5).getString();
        d.notes.push_back(std::move(n));
      }
    }
    return d;
  });
}

}  // namespace voz::research
