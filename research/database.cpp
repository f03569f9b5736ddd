/*
 * Opens a project's research database and settles the ids that tie its rows to the project. A
 * project path typed by the user is first turned into a canonical root, and the other functions
 * build on that root. Opening creates the folders, checks where the file lies, applies the schema,
 * adds a column that older tables lack and rewrites outdated scope ids. The project id comes from
 * the manifest or else the folder name, and both the rewriting of stored rows and the normalizing
 * of incoming scope ids derive from it, so the two must keep the same "id" and "id:series" forms.
 */
#include "research/database.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "core/sqlite.hpp"
#include "project/book_files.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"
#include "records/json.hpp"

namespace voz::research {

namespace {

// The tables and indexes, all "IF NOT EXISTS", run on every open. research_items_recent_idx holds
// the items in listing order (newest first, then by title). research_source_metadata_search_idx
// covers what a listing reads of a source's record (its key and title), so a text search over
// many sources reads the small index instead of every wide record.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS research_items (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL,
  scope_type TEXT NOT NULL,
  scope_id TEXT NULL,
  title TEXT NOT NULL,
  kind TEXT NOT NULL,
  collection_id TEXT NULL,
  source_type TEXT NULL,
  summary TEXT NULL,
  body TEXT NULL,
  tags_json TEXT NOT NULL DEFAULT '[]',
  status TEXT NOT NULL DEFAULT 'active',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS research_items_scope_idx ON research_items(scope_type, scope_id);
CREATE INDEX IF NOT EXISTS research_items_kind_idx ON research_items(kind);
CREATE INDEX IF NOT EXISTS research_items_status_idx ON research_items(status);
CREATE INDEX IF NOT EXISTS research_items_title_idx ON research_items(title);
CREATE INDEX IF NOT EXISTS research_items_recent_idx ON research_items(updated_at DESC, title COLLATE NOCASE);

CREATE TABLE IF NOT EXISTS research_source_metadata (
  id TEXT PRIMARY KEY,
  research_item_id TEXT NOT NULL,
  citation_key TEXT NULL,
  authors_json TEXT NULL,
  editors_json TEXT NULL,
  title TEXT NULL,
  container_title TEXT NULL,
  publisher TEXT NULL,
  issued_date TEXT NULL,
  accessed_date TEXT NULL,
  url TEXT NULL,
  doi TEXT NULL,
  isbn TEXT NULL,
  page_range TEXT NULL,
  volume TEXT NULL,
  issue TEXT NULL,
  source_format TEXT NULL,
  raw_import_json TEXT NULL,
  FOREIGN KEY (research_item_id) REFERENCES research_items(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS research_source_metadata_item_idx ON research_source_metadata(research_item_id);
CREATE UNIQUE INDEX IF NOT EXISTS research_source_metadata_citation_key_idx
  ON research_source_metadata(citation_key) WHERE citation_key IS NOT NULL AND citation_key <> '';
CREATE INDEX IF NOT EXISTS research_source_metadata_doi_idx ON research_source_metadata(doi);
CREATE INDEX IF NOT EXISTS research_source_metadata_isbn_idx ON research_source_metadata(isbn);
CREATE INDEX IF NOT EXISTS research_source_metadata_search_idx
  ON research_source_metadata(research_item_id, citation_key, title);

CREATE TABLE IF NOT EXISTS research_attachments (
  id TEXT PRIMARY KEY,
  research_item_id TEXT NOT NULL,
  file_path TEXT NOT NULL,
  original_filename TEXT NULL,
  mime_type TEXT NULL,
  size_bytes INTEGER NULL,
  created_at TEXT NOT NULL,
  FOREIGN KEY (research_item_id) REFERENCES research_items(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS research_attachments_item_idx ON research_attachments(research_item_id);

CREATE TABLE IF NOT EXISTS research_links (
  id TEXT PRIMARY KEY,
  research_item_id TEXT NOT NULL,
  target_type TEXT NOT NULL,
  target_id TEXT NOT NULL,
  target_path TEXT NULL,
  target_label TEXT NULL,
  relationship_type TEXT NOT NULL DEFAULT 'related',
  created_at TEXT NOT NULL,
  FOREIGN KEY (research_item_id) REFERENCES research_items(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS research_links_item_idx ON research_links(research_item_id);
CREATE INDEX IF NOT EXISTS research_links_target_idx ON research_links(target_type, target_id);
CREATE INDEX IF NOT EXISTS research_links_path_idx ON research_links(target_path);

CREATE TABLE IF NOT EXISTS research_notes (
  id TEXT PRIMARY KEY,
  research_item_id TEXT NOT NULL,
  note_type TEXT NOT NULL DEFAULT 'general',
  body TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  FOREIGN KEY (research_item_id) REFERENCES research_items(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS research_notes_item_idx ON research_notes(research_item_id);
)sql";

// Creates `rel` below the project with its missing parents, refusing a place that a symbolic
// link would put outside the project.
Status ensure_inside_dir(const fs::path& root, std::string_view rel, std::string_view label) {
  // The check comes before the creation because making directories follows symbolic links: with
  // the order reversed, folders could already exist outside the project when the error is
  // returned. The label only opens the error text.
  const fs::path dir = root / rel;
  if (!project::resolves_inside(root, dir)) return err(std::string(label) + " must stay inside the project.");
  return project::create_dir_all(dir);
}

// One marker file is enough, whichever of the three it is. A marker that is a directory does not
// count, and a failed lookup goes into the error code instead of throwing, so it reads as "not
// there".
bool is_project_folder(const fs::path& dir) {
  std::error_code ec;
  for (std::string_view marker : {project::kBookFileName, project::kSeriesFileName, project::kManifestFileName})
    if (fs::is_regular_file(dir / marker, ec)) return true;
  return false;
}

}  // namespace

// Gives the root that the other functions expect: absolute, free of symbolic links and holding a
// project marker. Blank input, a missing folder and a folder without a marker each get their own
// error, quoting the trimmed input where there is one.
Result<fs::path> normalize_project_path(std::string_view project_path) {
  const std::string trimmed(txt::trim(project_path));
  if (trimmed.empty()) return err("Project path is required.");
  const std::string missing = "Project folder does not exist: " + trimmed;
  // A C string ends at its first NUL, so such a path would reach the system calls shortened and
  // could name a different folder. It is reported as a missing one.
  if (trimmed.find('\0') != std::string::npos) return err(missing);
  auto resolved = project::resolve_project_path(trimmed);
  if (!resolved) return err(resolved.error());
  std::error_code ec;
  if (!fs::is_directory(*resolved, ec)) return err(missing);
  fs::path canonical = fs::canonical(*resolved, ec);
  if (ec) return err(core::os_error_text(ec));
  if (!is_project_folder(canonical)) return err("Not a book project: " + trimmed);
  return canonical;
}

// Returns a ready connection that the caller owns, or the first error met. The folders come first,
// since SQLite creates a missing file but not its parent directories.
Result<SQLite::Database> open_research_connection(const fs::path& project_root) {
  VOZ_CHECK(ensure_inside_dir(project_root, project::kMetadataDirName, "Research database"));
  VOZ_CHECK(ensure_inside_dir(project_root, project::kResearchAttachmentsDir, "Research attachments folder"));

  const fs::path file = project_root / kResearchDatabasePath;
  if (!project::resolves_inside(project_root, file)) return err("Research database must stay inside the project.");
  // A failing stat, as for a file that does not exist yet, passes on to the open below, which may
  // create it. What exists must be a regular file, so a directory or a pipe is refused before
  // SQLite touches it.
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return err("Research database is not a regular file: " + project::path_text(file));

  // SQLite enforces foreign keys per connection, so the schema's ON DELETE CASCADE clauses work
  // only with this option on. Another connection's lock is waited for up to five seconds.
  VOZ_TRY(db,
          core::open_sqlite(file, core::SqliteOptions{.create = true, .busy_timeout_ms = 5000, .foreign_keys = true}));
  auto prepared = core::sqlite_try([&]() -> Status {
    // room for a few thousand items' pages, so a listing reads each page once
    db.exec("PRAGMA cache_size = -32768");
    // A new file reports version 0. The comparison stands before the schema runs, so a database
    // written under a higher version is refused with its tables unchanged.
    const std::int64_t version = db.execAndGet("PRAGMA user_version").getInt64();
    if (version > kResearchSchemaVersion) return err(std::string(kNewerDatabaseText));
    // On an existing file this adds missing tables and indexes but never alters a table that is
    // already there, which is why the column is looked for separately below.
    db.exec(kSchema);
    bool has_collection = false;
    SQLite::Statement columns(db, "PRAGMA table_info(research_items)");
    // Column 1 of each table_info row is the column's name. A table just created by the schema
    // already has collection_id, so only an older one gets the ALTER.
    while (columns.executeStep())
      if (columns.getColumn(1).getString() == "collection_id") has_collection = true;
    if (!has_collection) db.exec("ALTER TABLE research_items ADD COLUMN collection_id TEXT NULL;");
    // Kept out of the schema text because it needs the column: on an older table it would fail if
    // it ran before the ALTER.
    db.exec("CREATE INDEX IF NOT EXISTS research_items_collection_idx ON research_items(collection_id);");
    VOZ_CHECK(migrate_research_scope_ids(db, project_root));
    // stamping an unchanged version would make every read a write transaction
    if (version != kResearchSchemaVersion) db.exec("PRAGMA user_version = " + std::to_string(kResearchSchemaVersion));
    return ok_status();
  });
  if (!prepared) return err(prepared.error());
  return db;
}

// Brings stored book and series rows to the ids used now. Rows with no id, an empty one, this
// project's path or any text starting with "/" are rewritten, the last covering paths from before
// a folder was moved. With project id "p1", a book row holding "/old/place" gets "p1" and a series
// row holding "/old/place:series" gets "p1:series". Global rows and other series ids stay as they
// are.
Status migrate_research_scope_ids(SQLite::Database& db, const fs::path& project_root) {
  const std::string project_id = project_id_for(project_root);
  const std::string path = project_path_text(project_root);
  return core::sqlite_try([&] {
    SQLite::Statement book(db,
                           "UPDATE research_items SET scope_id = ?1 WHERE scope_type = 'book' AND (scope_id IS NULL "
                           "OR scope_id = '' OR scope_id = ?2 OR scope_id LIKE '/%')");
    book.bind(1, project_id);
    book.bind(2, path);
    book.exec();
    SQLite::Statement series(db,
                             "UPDATE research_items SET scope_id = ?1 WHERE scope_type = 'series' AND (scope_id IS "
                             "NULL OR scope_id = '' OR scope_id = ?2 OR scope_id LIKE '/%:series')");
    series.bind(1, project_id + ":series");
    series.bind(2, path + ":series");
    series.exec();
  });
}

// Never fails: an unreadable manifest, invalid JSON or a missing or blank id leads to the folder
// name, and an unusable folder name to "book". With the folder name as id, renaming the folder
// changes the id.
std::string project_id_for(const fs::path& project_root) {
  // the manifest is read only when it is a regular file held inside the project
  if (auto text = project::read_project_text(project_root, project_root / project::kManifestFileName)) {
    if (auto doc = json::parse(*text); doc && doc->is_object()) {
      // "projectId" wins whenever it is present. If its value is blank or not a string,
      // "project_id" is not tried and the folder name is used.
      const json::Value* member = nullptr;
      if (auto it = doc->find("projectId"); it != doc->end())
        member = &*it;
      else if (auto it2 = doc->find("project_id"); it2 != doc->end())
        member = &*it2;
      if (member && member->is_string()) {
        std::string id(txt::trim(member->get_ref<const std::string&>()));
        if (!id.empty()) return id;
      }
    }
  }
  fs::path name = project_root.filename();
  // A path ending in a slash has an empty filename, so "/a/b/" takes "b" from its parent path. The
  // root directory has no name either way and ends as "book".
  if (name.empty()) name = project_root.parent_path().filename();
  const std::string& raw = name.native();
  if (raw.empty() || !txt::is_valid_utf8(raw)) return "book";
  return raw;
}

// Global items carry no scope id, and a type other than global and series gets the project id
// whatever was passed. For series, a blank id, a path or anything ending in ":series" becomes this
// project's own series id, while another text is kept trimmed: with project "p1", "x:series" gives
// "p1:series" and " saga " gives "saga".
std::optional<std::string> normalized_scope_id_for_project(const fs::path& project_root, std::string_view project_id,
                                                           std::string_view scope_type,
                                                           const std::optional<std::string>& scope_id) {
  if (scope_type == "global") return std::nullopt;
  if (scope_type == "series") {
    const std::string series_id = std::string(project_id) + ":series";
    if (!scope_id) return series_id;
    const std::string s(txt::trim(*scope_id));
    if (s.empty() || s == project_path_text(project_root) || s.front() == '/' || s.ends_with(":series"))
      return series_id;
    return s;
  }
  return std::string(project_id);
}

// The text is a decimal count of milliseconds since the Unix epoch, not a formatted date. Such
// texts sort in time order as long as they have the same number of digits.
std::string now_iso() { return std::to_string(core::unix_millis()); }

std::string new_row_id() { return project::new_uuid_v4(); }

// Comparisons of a scope id with the project's path, in the migration and in the normalizing, use
// this form with forward slashes, so changing it would stop stored paths from matching.
std::string project_path_text(const fs::path& project_root) {
  std::string text = project::path_text(project_root);
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

}  // namespace voz::research
