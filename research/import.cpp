#include "research/import.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/sqlite.hpp"
#include "project/book_files.hpp"
#include "project/paths.hpp"
#include "project/lock.hpp"
#include "core/text_util.hpp"
#include "research/citation_parsers.hpp"
#include "research/database.hpp"
#include "research/reading.hpp"
#include "research/saving.hpp"
#include "research/statements.hpp"
#include "research/vocabulary.hpp"

namespace voz::research {

namespace fs = std::filesystem;
namespace txt = core::txt;

namespace {

bool row_exists(StatementCache& statements, const char* sql, const std::string& value) {
  SQLite::Statement& q = statements(sql);
  q.bind(1, value);
  const bool found = q.executeStep();
  q.reset();
  return found;
}

constexpr const char* kKeyExists =
    "SELECT 1 FROM research_source_metadata WHERE citation_key = ?1 AND citation_key <> '' LIMIT 1";
constexpr const char* kDoiExists = "SELECT 1 FROM research_source_metadata WHERE doi = ?1 LIMIT 1";
constexpr const char* kIsbnExists = "SELECT 1 FROM research_source_metadata WHERE isbn = ?1 LIMIT 1";
constexpr const char* kInsertItem =
    "INSERT INTO research_items (id, project_id, scope_type, scope_id, title, kind, source_type, summary, body, "
    "tags_json, status, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 'source', ?6, ?7, ?8, ?9, 'active', ?10, "
    "?11)";

// The stored side of the title/year test: each record's title with spaces and colons removed,
// in SQLite's lower case, with its issued date ('' for none). SQLite computes the keys itself,
// so a lookup here answers what "SELECT 1 ... WHERE lower(replace(replace(COALESCE(title, ''),
// ' ', ''), ':', '')) = ?1 AND (?2 IS NULL OR COALESCE(issued_date, '') = ?2)" would, without
// scanning the table once per imported record. The import holds the write lock throughout, so
// no other writer can change the table meanwhile.
class StoredTitles {
 public:
  static constexpr const char* kSelect =
      "SELECT lower(replace(replace(COALESCE(title, ''), ' ', ''), ':', '')), COALESCE(issued_date, '') FROM "
      "research_source_metadata";
  static constexpr const char* kSelectItem =
      "SELECT lower(replace(replace(COALESCE(title, ''), ' ', ''), ':', '')), COALESCE(issued_date, '') FROM "
      "research_source_metadata WHERE research_item_id = ?1";

  explicit StoredTitles(SQLite::Database& db) {
    SQLite::Statement q(db, kSelect);
    while (q.executeStep()) add(q);
  }
  // Adds the bibliographic record of one item just written.
  void add_item(StatementCache& statements, const std::string& item_id) {
    SQLite::Statement& q = statements(kSelectItem);
    q.bind(1, item_id);
    while (q.executeStep()) add(q);
  }
  bool matches(const std::string& key, const std::optional<std::string>& issued_date) const {
    auto it = dates_.find(key);
    if (it == dates_.end()) return false;
    return !issued_date || it->second.count(*issued_date) > 0;
  }

 private:
  void add(SQLite::Statement& q) { dates_[q.getColumn(0).getString()].insert(q.getColumn(1).getString()); }
  std::unordered_map<std::string, std::unordered_set<std::string>> dates_;
};

// The message of the first duplicate test that finds a stored source, or none.
std::optional<std::string> duplicate_reason(StatementCache& statements, const StoredTitles& titles,
                                            const ImportRecord& record) {
  if (record.citation_key && !is_blank(*record.citation_key)) {
    // keys are stored without leading "@"; the key is never empty here, and saying so lets
    // SQLite use the unique index, which holds only non-empty keys
    const std::string key(strip_leading_at(txt::trim(*record.citation_key)));
    if (!key.empty() && row_exists(statements, kKeyExists, key))
      return "Skipped duplicate citation key " + *record.citation_key + ".";
  }
  if (record.doi) {
    const std::string doi = normalize_identifier_str(*record.doi);
    if (!doi.empty() && row_exists(statements, kDoiExists, doi)) return std::string("Skipped duplicate DOI.");
  }
  if (record.isbn) {
    const std::string isbn = normalize_identifier_str(*record.isbn);
    if (!isbn.empty() && row_exists(statements, kIsbnExists, isbn)) return std::string("Skipped duplicate ISBN.");
  }
  if (record.title) {
    const std::string key = title_key(*record.title);
    if (!key.empty() && titles.matches(key, record.issued_date))
      return std::string("Skipped likely duplicate title/year.");
  }
  return std::nullopt;
}

records::ResearchSourceMetadataInput metadata_input(const ImportRecord& r, const char* format) {
  records::ResearchSourceMetadataInput m;
  m.citationKey = r.citation_key;
  m.authors = r.authors;
  m.editors = r.editors;
  m.title = r.title;
  m.containerTitle = r.container_title;
  m.publisher = r.publisher;
  m.issuedDate = r.issued_date;
  m.accessedDate = r.accessed_date;
  m.url = r.url;
  m.doi = r.doi;
  m.isbn = r.isbn;
  m.pageRange = r.page_range;
  m.volume = r.volume;
  m.issue = r.issue;
  m.sourceFormat = format;
  m.rawImportJson = r.raw_json;
  return m;
}

struct ImportStep {
  std::optional<std::string> skipped;  // the warning's message
  std::optional<records::ResearchItemSummary> item;
};

// A savepoint that is rolled back and released unless it was released on success.
struct RecordSavepoint {
  SQLite::Database& db;
  bool done = false;
  explicit RecordSavepoint(SQLite::Database& d) : db(d) { db.exec("SAVEPOINT import_record"); }
  void release() {
    db.exec("RELEASE import_record");
    done = true;
  }
  ~RecordSavepoint() {
    if (done) return;
    try {
      db.exec("ROLLBACK TO import_record; RELEASE import_record");
    } catch (const std::exception&) {
      // the enclosing transaction still ends; nothing more to undo here
    }
  }
};

// Tests one record for duplicates and imports it when it has none, inside its own savepoint.
Result<ImportStep> import_one(StatementCache& statements, StoredTitles& titles, const ImportRecord& record,
                              const char* format, const std::string& project_id, const std::string& scope_type,
                              const std::optional<std::string>& scope_id) {
  return core::sqlite_try([&]() -> Result<ImportStep> {
    RecordSavepoint savepoint(statements.database());
    ImportStep step;
    step.skipped = duplicate_reason(statements, titles, record);
    if (step.skipped) {
      savepoint.release();
      return step;
    }
    const std::string now = now_iso();
    const std::string id = new_row_id();
    std::string title = "Untitled source";
    if (record.title && !is_blank(*record.title))
      title = *record.title;
    else if (record.citation_key)
      title = *record.citation_key;
    SQLite::Statement& w = statements(kInsertItem);
    w.bind(1, id);
    w.bind(2, project_id);
    w.bind(3, scope_type);
    bind_optional(w, 4, scope_id);
    w.bind(5, title);
    w.bind(6, record.source_type.value_or("other"));
    bind_optional(w, 7, record.abstract_text);
    w.bind(8);
    w.bind(9, "[]");
    w.bind(10, now);
    w.bind(11, now);
    w.exec();
    VOZ_CHECK(upsert_source_metadata(statements, id, metadata_input(record, format)));
    VOZ_TRY(summary, research_item_summary(statements, id));
    savepoint.release();
    titles.add_item(statements, id);
    step.item = std::move(summary);
    return step;
  });
}

}  // namespace

std::string title_key(std::string_view title) {
  std::string out;
  std::size_t i = 0;
  while (i < title.size()) {
    const char32_t cp = txt::next_code_point(title, i);
    if (txt::is_alphanumeric(cp)) out += txt::lower_full(cp);
  }
  return out;
}

Result<records::ImportResearchSourcesResult> import_research_sources(
    const records::ImportResearchSourcesRequest& request) {
  VOZ_TRY(root, normalize_project_path(request.projectPath));
  VOZ_CHECK(validate_scope(request.scopeType, request.scopeId));
  const std::string source_text(txt::trim(request.sourcePath));
  const fs::path source(source_text);
  struct stat st {};
  if (source_text.empty() || source_text.find('\0') != std::string::npos || ::stat(source.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return err("Import source file does not exist.");
  VOZ_TRY(text_read, project::read_utf8_text_file(source));
  // Files saved by many programs start with a byte-order mark; it is no part of the first record.
  std::string_view text = text_read;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  const std::string extension = txt::ascii_lower(source.extension().native());
  std::vector<ImportRecord> records;
  const char* format = nullptr;
  if (extension == ".json") {
    VOZ_TRY(parsed, parse_csl_json_records(text));
    records = std::move(parsed);
    format = "csl_json";
  } else if (extension == ".bib") {
    records = parse_bibtex_records(text);
    format = "bibtex";
  } else if (extension == ".ris") {
    records = parse_ris_records(text);
    format = "ris";
  } else {
    return err("Research imports support .bib, .json CSL, and .ris files.");
  }

  VOZ_TRY(lock, project::lock_project(root));
  VOZ_TRY(db, open_research_connection(root));
  const std::string project_id = project_id_for(root);
  const std::string scope_type = normalize_scope_type(request.scopeType);
  const auto scope_id = normalized_scope_id_for_project(root, project_id, scope_type, request.scopeId);

  // One transaction for the whole file, one savepoint per record: a record's item and its
  // bibliographic record land together or not at all, a failure keeps the records before it,
  // and the file costs one commit instead of one per record.
  // the per-record savepoints keep their undo pages in memory, not in a temporary file
  VOZ_CHECK(core::sqlite_try([&] { db.exec("PRAGMA temp_store = MEMORY"); }));
  records::ImportResearchSourcesResult result;
  std::optional<std::string> failure;
  auto committed = core::in_transaction(
      db,
      [&]() -> Status {
        auto loaded = core::sqlite_try([&] { return StoredTitles(db); });
        if (!loaded) {
          failure = loaded.error();
          return ok_status();
        }
        StoredTitles& titles = *loaded;
        StatementCache statements(db);
        for (const auto& record : records) {
          auto step = import_one(statements, titles, record, format, project_id, scope_type, scope_id);
          if (!step) {
            failure = step.error();
            break;
          }
          if (step->skipped) {
            ++result.skipped;
            result.warnings.push_back(
                records::ResearchImportWarning{record.citation_key, record.title, *step->skipped});
            if (record.citation_key && !record.citation_key->empty() &&
                std::find(result.duplicateCitationKeys.begin(), result.duplicateCitationKeys.end(),
                          *record.citation_key) == result.duplicateCitationKeys.end())
              result.duplicateCitationKeys.push_back(*record.citation_key);
          } else {
            ++result.imported;
            result.items.push_back(std::move(*step->item));
          }
        }
        return ok_status();
      },
      SQLite::TransactionBehavior::IMMEDIATE);
  if (!committed) return err(committed.error());
  if (failure) return err(*failure);
  return result;
}

Result<std::optional<records::ResearchItemDetail>> resolve_research_citation(
    const records::ResolveResearchCitationRequest& request) {
  VOZ_TRY(root, normalize_project_path(request.projectPath));
  VOZ_TRY(db, open_research_connection(root));
  const std::string key(strip_leading_at(txt::trim(request.citationKey)));
  VOZ_TRY(found, item_id_for_citation_key(db, key));
  if (!found) return std::optional<records::ResearchItemDetail>{};
  VOZ_TRY(detail, research_item_detail(db, *found));
  return std::optional<records::ResearchItemDetail>(std::move(detail));
}

Status normalize_research_metadata_for_project(const fs::path& project_root) {
  const fs::path file = project_root / kResearchDatabasePath;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ok_status();
  auto db = open_research_connection(project_root);
  if (!db) return err(db.error());
  return ok_status();
}

}  // namespace voz::research
