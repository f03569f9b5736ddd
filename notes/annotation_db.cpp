/*
 * Prepares a book's SQLite annotation file and supplies two text helpers used beside it. Opening
 * resolves the path inside the book, makes the folders, checks what kind of file is there,
 * connects, and brings the tables up to date in one transaction, so the caller receives a
 * connection whose schema is complete. No connection is kept here; it passes to the caller. The
 * helpers touch no database: one finds where a note's body starts, the other gives paths the form
 * used in rows.
 */
#include "notes/annotation_db.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "core/files.hpp"
#include "core/sqlite.hpp"
#include "project/paths.hpp"

namespace voz::notes {

namespace fs = std::filesystem;

namespace {

// Every statement is a no-op on a database that has it all; a new database gets the whole
// schema in one transaction.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS note_source_links (
  id TEXT PRIMARY KEY,
  note_path TEXT NOT NULL,
  note_anchor_offset INTEGER NOT NULL,
  target_path TEXT NOT NULL,
  target_start_offset INTEGER NOT NULL DEFAULT 0,
  target_end_offset INTEGER NOT NULL DEFAULT 0,
  target_selected_text TEXT NOT NULL,
  target_prefix_text TEXT NOT NULL DEFAULT '',
  target_suffix_text TEXT NOT NULL DEFAULT '',
  label TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'active',
  source TEXT NOT NULL DEFAULT 'explicit',
  migration_key TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS note_source_links_note_idx ON note_source_links(note_path, note_anchor_offset);
CREATE INDEX IF NOT EXISTS note_source_links_target_idx ON note_source_links(target_path);

CREATE TABLE IF NOT EXISTS prose_annotations (
  id TEXT PRIMARY KEY,
  document_path TEXT NOT NULL,
  mark TEXT NOT NULL,
  label TEXT NOT NULL,
  comment TEXT NOT NULL DEFAULT '',
  selected_text_snapshot TEXT NOT NULL,
  anchor_start INTEGER NOT NULL DEFAULT 0,
  anchor_end INTEGER NOT NULL DEFAULT 0,
  prefix_text TEXT NOT NULL DEFAULT '',
  suffix_text TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'active',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS prose_annotations_document_idx ON prose_annotations(document_path, anchor_start);
CREATE INDEX IF NOT EXISTS prose_annotations_status_idx ON prose_annotations(status);

CREATE TABLE IF NOT EXISTS document_positions (
  document_path TEXT PRIMARY KEY,
  mode TEXT NOT NULL DEFAULT 'preview',
  cursor_offset INTEGER NOT NULL DEFAULT 0,
  selection_anchor_offset INTEGER NOT NULL DEFAULT 0,
  selection_head_offset INTEGER NOT NULL DEFAULT 0,
  viewport_anchor_offset INTEGER NOT NULL DEFAULT 0,
  scroll_top REAL NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS image_layouts (
  id TEXT PRIMARY KEY,
  document_path TEXT NOT NULL,
  image_src TEXT NOT NULL,
  image_alt TEXT NOT NULL DEFAULT '',
  size_preset TEXT NOT NULL DEFAULT 'full',
  width_percent INTEGER NOT NULL DEFAULT 100,
  alignment TEXT NOT NULL DEFAULT 'center',
  caption TEXT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE(document_path, image_src)
);
CREATE INDEX IF NOT EXISTS image_layouts_document_idx ON image_layouts(document_path);
)sql";

// Adds a column that older databases lack. Table, column and definition are fixed names of
// this file, never outside text.
void ensure_column(SQLite::Database& db, std::string_view table, std::string_view column, std::string_view definition) {
  // SQLite's table_info yields one row per column, with the name at index 1. ALTER TABLE has no
  // "if not exists" form for a column, so adding one that is present would fail.
  SQLite::Statement info(db, "PRAGMA table_info(" + std::string(table) + ")");
  while (info.executeStep())
    if (info.getColumn(1).getString() == column) return;
  db.exec("ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column) + " " + std::string(definition));
}

}  // namespace

Result<SQLite::Database> open_affordance_database(const fs::path& book_root) {
  VOZ_TRY(path, project::project_file_path(book_root, kAnnotationDatabasePath, "Annotation database path"));
  // The folders must exist before the open call: SQLite can create a database file but not its
  // parent directories.
  VOZ_CHECK(project::ensure_vozododer_metadata_dir(book_root));
  VOZ_CHECK(project::create_dir_all(path.parent_path()));
  // Only a regular file (or nothing yet) is opened: a FIFO or device would hang or mislead.
  struct stat st {};
  // stat follows links, so a link to a regular file passes. When stat fails, as on a first
  // opening, the open call below decides.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return err("Annotation database is not a regular file: " + project::path_text(path));
  VOZ_TRY(db,
          core::open_sqlite(path, core::SqliteOptions{.create = true, .busy_timeout_ms = 5000, .foreign_keys = true}));
  // The tables must exist before ensure_column alters one. SQLite rolls schema changes back as
  // well, so a failure leaves no half-upgraded database. The NOT NULL column can be added to an
  // existing table only because its default is not null.
  VOZ_CHECK(core::in_transaction(db, [&] {
    db.exec(kSchema);
    ensure_column(db, "document_positions", "viewport_anchor_offset", "INTEGER NOT NULL DEFAULT 0");
    return ok_status();
  }));
  return db;
}

std::size_t markdown_body_start_byte(std::string_view text) {
  if (text.size() < 3 || text.substr(0, 3) != "---") return 0;
  // The search starts at byte 3, so the newline that ends the opening line may also begin the
  // closing one. For "---\ntype: note\n---\nBody" close is 14, end is 18 and 19 is returned. An
  // unclosed block counts as body from byte 0.
  const std::size_t close = text.find("\n---", 3);
  if (close == std::string_view::npos) return 0;
  const std::size_t end = close + 4;
  if (text.substr(end, 2) == "\r\n") return end + 2;
  if (end < text.size() && text[end] == '\n') return end + 1;
  return end;
}

Result<std::string> stored_relative_path(std::string_view path, std::string_view label) {
  std::string text = project::relative_path_text(path);
  // The guard judges the converted text, so "..\x" is checked as "../x".
  VOZ_CHECK(project::safe_relative_path(text, label));
  return text;
}

}  // namespace voz::notes
