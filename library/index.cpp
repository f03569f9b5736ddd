#include "library/index.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "codex/mentions.hpp"
#include "core/change_watch.hpp"
#include "core/files.hpp"
#include "core/parallel.hpp"
#include "core/sqlite.hpp"
#include "library/project_files.hpp"
#include "project/codex_types.hpp"
#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/manuscript/index.hpp"
#include "project/manuscript/planning.hpp"
#include "project/unit_types.hpp"
#include "project/markdown.hpp"
#include "project/paths.hpp"
#include "project/starter.hpp"
#include "core/text_util.hpp"
#include "core/unique_fd.hpp"
#include "project/lock.hpp"
#include "records/json.hpp"

namespace voz::library {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDropBatches[] = {
    "DROP TABLE IF EXISTS codex_entries_fts;\n"
    "DROP TABLE IF EXISTS codex_mentions;\n"
    "DROP TABLE IF EXISTS notes_fts;\n"
    "DROP TABLE IF EXISTS notes;\n"
    "DROP TABLE IF EXISTS codex_entries;\n",
    "DROP TABLE IF EXISTS files_fts;\n",
    "DROP TABLE IF EXISTS report_references;\n"
    "DROP TABLE IF EXISTS mentions;\n"
    "DROP TABLE IF EXISTS links;\n"
    "DROP TABLE IF EXISTS planning_documents;\n"
    "DROP TABLE IF EXISTS story_timeline_events;\n"
    "DROP TABLE IF EXISTS story_state_artifacts;\n"
    "DROP TABLE IF EXISTS manuscript_units;\n"
    "DROP TABLE IF EXISTS objects;\n"
    "DROP TABLE IF EXISTS frontmatter;\n"
    "DROP TABLE IF EXISTS file_stamps;\n"
    "DROP TABLE IF EXISTS files;\n",
};

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS files (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  path TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL,
  title TEXT,
  content_hash TEXT NOT NULL,
  bytes INTEGER NOT NULL,
  modified_ms INTEGER NOT NULL,
  indexed_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS frontmatter (
  file_id INTEGER NOT NULL,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (file_id, key),
  FOREIGN KEY (file_id) REFERENCES files(id) ON DELETE CASCADE
);
CREATE VIRTUAL TABLE IF NOT EXISTS files_fts USING fts5(path, title, body);
CREATE TABLE IF NOT EXISTS objects (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_id INTEGER NOT NULL,
  type TEXT NOT NULL,
  name TEXT NOT NULL,
  source_path TEXT NOT NULL,
  FOREIGN KEY (file_id) REFERENCES files(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS objects_type_name_idx ON objects(type, name);
CREATE TABLE IF NOT EXISTS codex_entries (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_id INTEGER NOT NULL,
  path TEXT NOT NULL UNIQUE,
  scope_path TEXT NOT NULL DEFAULT '',
  type TEXT NOT NULL,
  name TEXT NOT NULL,
  aliases TEXT NOT NULL DEFAULT '[]',
  short_description TEXT NOT NULL DEFAULT '',
  categories TEXT NOT NULL DEFAULT '[]',
  tags TEXT NOT NULL DEFAULT '[]',
  global INTEGER NOT NULL DEFAULT 0,
  ai_context TEXT NOT NULL DEFAULT '',
  do_not_contradict TEXT NOT NULL DEFAULT '[]',
  modified_ms INTEGER NOT NULL,
  indexed_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (file_id) REFERENCES files(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS codex_entries_type_name_idx ON codex_entries(type, name);
CREATE INDEX IF NOT EXISTS codex_entries_scope_idx ON codex_entries(scope_path);
CREATE INDEX IF NOT EXISTS codex_entries_global_idx ON codex_entries(global);
CREATE VIRTUAL TABLE IF NOT EXISTS codex_entries_fts USING fts5(type, name, aliases, short_description, categories, tags, ai_context, do_not_contradict, body, path);
CREATE TABLE IF NOT EXISTS notes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_id INTEGER NOT NULL,
  path TEXT NOT NULL UNIQUE,
  note_id TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL,
  aliases TEXT NOT NULL DEFAULT '[]',
  short_description TEXT NOT NULL DEFAULT '',
  categories TEXT NOT NULL DEFAULT '[]',
  tags TEXT NOT NULL DEFAULT '[]',
  status TEXT NOT NULL DEFAULT 'draft',
  note_type TEXT NOT NULL DEFAULT 'scratch',
  source TEXT NOT NULL DEFAULT '',
  linked_scene TEXT NOT NULL DEFAULT '',
  linked_chapter TEXT NOT NULL DEFAULT '',
  linked_codex_entries TEXT NOT NULL DEFAULT '[]',
  pinned INTEGER NOT NULL DEFAULT 0,
  favorite INTEGER NOT NULL DEFAULT 0,
  include_in_ai_context INTEGER NOT NULL DEFAULT 0,
  ai_context TEXT NOT NULL DEFAULT '',
  modified_ms INTEGER NOT NULL,
  indexed_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (file_id) REFERENCES files(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS notes_type_title_idx ON notes(note_type, title);
CREATE INDEX IF NOT EXISTS notes_pinned_idx ON notes(pinned);
CREATE INDEX IF NOT EXISTS notes_favorite_idx ON notes(favorite);
CREATE INDEX IF NOT EXISTS notes_ai_context_idx ON notes(include_in_ai_context);
CREATE VIRTUAL TABLE IF NOT EXISTS notes_fts USING fts5(note_type, title, aliases, short_description, categories, tags, status, source, linked_scene, linked_chapter, linked_codex_entries, ai_context, body, path);
CREATE TABLE IF NOT EXISTS codex_mentions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_id INTEGER NOT NULL,
  alias TEXT NOT NULL,
  entry_paths TEXT NOT NULL,
  mention_count INTEGER NOT NULL DEFAULT 1,
  ambiguous INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY (file_id) REFERENCES files(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS codex_mentions_file_idx ON codex_mentions(file_id);
CREATE INDEX IF NOT EXISTS codex_mentions_alias_idx ON codex_mentions(alias);
CREATE TABLE IF NOT EXISTS manuscript_units (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_id INTEGER NOT NULL,
  path TEXT NOT NULL UNIQUE,
  title TEXT,
  unit_type TEXT NOT NULL,
  parent_path TEXT,
  order_index INTEGER,
  include_in_manuscript INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY (file_id) REFERENCES files(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS manuscript_units_parent_idx ON manuscript_units(parent_path);
CREATE INDEX IF NOT EXISTS manuscript_units_type_idx ON manuscript_units(unit_type);
CREATE TABLE IF NOT EXISTS story_state_artifacts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  path TEXT NOT NULL UNIQUE,
  artifact_type TEXT NOT NULL,
  source_of_truth INTEGER NOT NULL DEFAULT 0,
  refresh_scope TEXT,
  source_hash TEXT NOT NULL DEFAULT '',
  generated_from TEXT NOT NULL DEFAULT '[]',
  modified_ms INTEGER NOT NULL,
  indexed_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS story_state_artifacts_type_idx ON story_state_artifacts(artifact_type);
CREATE INDEX IF NOT EXISTS story_state_artifacts_refresh_idx ON story_state_artifacts(refresh_scope);
CREATE TABLE IF NOT EXISTS story_timeline_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  event_id TEXT NOT NULL,
  sequence TEXT NOT NULL DEFAULT '',
  source_path TEXT NOT NULL DEFAULT '',
  summary TEXT NOT NULL DEFAULT '',
  participants TEXT NOT NULL DEFAULT '[]',
  known_by_characters TEXT NOT NULL DEFAULT '[]',
  character_state_changes TEXT NOT NULL DEFAULT '[]',
  modified_ms INTEGER NOT NULL,
  indexed_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS story_timeline_events_event_idx ON story_timeline_events(event_id);
CREATE INDEX IF NOT EXISTS story_timeline_events_source_idx ON story_timeline_events(source_path);
CREATE TABLE IF NOT EXISTS planning_documents (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_id INTEGER NOT NULL,
  path TEXT NOT NULL UNIQUE,
  title TEXT,
  planning_type TEXT NOT NULL,
  target_path TEXT,
  include_in_manuscript INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY (file_id) REFERENCES files(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS planning_documents_target_idx ON planning_documents(target_path);
CREATE TABLE IF NOT EXISTS links (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  from_file_id INTEGER NOT NULL,
  to_path TEXT NOT NULL,
  relationship TEXT NOT NULL,
  FOREIGN KEY (from_file_id) REFERENCES files(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS links_from_file_idx ON links(from_file_id);
CREATE TABLE IF NOT EXISTS mentions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_id INTEGER NOT NULL,
  object_type TEXT NOT NULL,
  object_name TEXT NOT NULL,
  mention_count INTEGER NOT NULL DEFAULT 1,
  FOREIGN KEY (file_id) REFERENCES files(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS mentions_file_idx ON mentions(file_id);
CREATE TABLE IF NOT EXISTS report_references (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  report_file_id INTEGER NOT NULL,
  target_path TEXT NOT NULL,
  report_type TEXT NOT NULL,
  FOREIGN KEY (report_file_id) REFERENCES files(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS report_references_target_idx ON report_references(target_path);
CREATE TABLE IF NOT EXISTS file_stamps (
  file_id INTEGER PRIMARY KEY,
  size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL,
  ctime_ns INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  FOREIGN KEY (file_id) REFERENCES files(id) ON DELETE CASCADE
);
)sql";

// The version of what the index writes for a file (its tables, and the rules that fill them),
// kept as the database's user_version. An index of another version is built again whole: bump
// it whenever a file's rows would come out differently.
constexpr int kIndexFormat = 1;

// Compact JSON array of the items ([] when empty).
std::string json_list(const std::vector<std::string>& items) { return json::to_compact(json::Value(items)); }

// The items joined with single spaces, as the full-text tables hold lists.
std::string spaced(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(' ');
    out += items[i];
  }
  return out;
}

std::string value_or(const project::FrontmatterEntries& fm, std::string_view key, std::string_view fallback_key = {},
                     std::string_view otherwise = "") {
  if (auto v = project::frontmatter_value(fm, key)) return *v;
  if (!fallback_key.empty())
    if (auto v = project::frontmatter_value(fm, fallback_key)) return *v;
  return std::string(otherwise);
}

void bind_text_or_null(SQLite::Statement& st, int index, const std::optional<std::string>& value) {
  if (value)
    st.bindNoCopy(index, *value);
  else
    st.bind(index);
}

// The eleven insert statements and the two of the files' stamps, prepared once per update.
struct Inserts {
  SQLite::Statement files, frontmatter, files_fts, objects, units, planning, codex, codex_fts, notes, notes_fts,
      mentions;
  explicit Inserts(SQLite::Database& db)
      : files(db, "INSERT INTO files (path, kind, title, content_hash, bytes, modified_ms) VALUES (?, ?, ?, ?, ?, ?)"),
        // A key written twice in one block keeps its last value.
        frontmatter(db,
                    "INSERT INTO frontmatter (file_id, key, value) VALUES (?, ?, ?) "
                    "ON CONFLICT (file_id, key) DO UPDATE SET value = excluded.value"),
        files_fts(db, "INSERT INTO files_fts (rowid, path, title, body) VALUES (?, ?, ?, ?)"),
        objects(db, "INSERT INTO objects (file_id, type, name, source_path) VALUES (?, ?, ?, ?)"),
        units(db,
              "INSERT INTO manuscript_units (file_id, path, title, unit_type, parent_path, order_index, "
              "include_in_manuscript) VALUES (?, ?, ?, ?, ?, ?, 1)"),
        planning(db,
                 "INSERT INTO planning_documents (file_id, path, title, planning_type, target_path, "
                 "include_in_manuscript) VALUES (?, ?, ?, ?, ?, 0)"),
        codex(db,
              "INSERT INTO codex_entries (file_id, path, scope_path, type, name, aliases, short_description, "
              "categories, tags, global, ai_context, do_not_contradict, modified_ms) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        codex_fts(db,
                  "INSERT INTO codex_entries_fts (rowid, type, name, aliases, short_description, categories, tags, "
                  "ai_context, do_not_contradict, body, path) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        notes(db,
              "INSERT INTO notes (file_id, path, note_id, title, aliases, short_description, categories, tags, "
              "status, note_type, source, linked_scene, linked_chapter, linked_codex_entries, pinned, favorite, "
              "include_in_ai_context, ai_context, modified_ms) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        notes_fts(db,
                  "INSERT INTO notes_fts (rowid, note_type, title, aliases, short_description, categories, tags, "
                  "status, source, linked_scene, linked_chapter, linked_codex_entries, ai_context, body, path) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        mentions(db,
                 "INSERT INTO codex_mentions (file_id, alias, entry_paths, mention_count, ambiguous) "
                 "VALUES (?, ?, ?, ?, ?)"),
        stamp(db, "INSERT OR REPLACE INTO file_stamps (file_id, size, mtime_ns, ctime_ns, inode) VALUES (?, ?, ?, ?, ?)"),
        unstamp(db, "DELETE FROM file_stamps WHERE file_id = ?") {}
  SQLite::Statement stamp, unstamp;
};

void run(SQLite::Statement& st) {
  st.exec();
  st.reset();
}

struct Counts {
  std::uint64_t indexed = 0;
  std::uint64_t frontmatter_blocks = 0;
  std::vector<records::IndexedFile> samples;
};

// A Markdown file of the project as this opening found it.
struct Found {
  project::MarkdownFile file;  // its text, size and time only once read
  project::FileStamp stamp;
  std::uint64_t device = 0;
  bool read = false;
};

// What the walk found: the Markdown files in walk order, and every folder it looked into.
struct Listing {
  std::vector<Found> files;
  std::vector<std::string> folders;
};

// A key written twice in one block keeps its last value everywhere in the index, the same value
// the frontmatter table holds; the file itself is left as it is.
project::FrontmatterEntries last_values(const project::FrontmatterEntries& in) {
  project::FrontmatterEntries out;
  out.reserve(in.size());
  std::unordered_map<std::string_view, std::size_t> at;
  for (const auto& e : in) {
    const auto [it, fresh] = at.try_emplace(e.key, out.size());
    if (fresh)
      out.push_back(e);
    else
      out[it->second].value = e.value;
  }
  return out;
}

// Writes every row of one file; answers its files row id.
std::int64_t index_file(SQLite::Database& db, Inserts& ins, const project::MarkdownFile& f) {
  const std::string& path = f.relative_path;
  const project::FrontmatterView fm = project::parse_frontmatter_view(f.content);
  const project::FrontmatterEntries entries = last_values(fm.entries);
  const std::optional<std::string> title = project::title_from_frontmatter(path, entries, fm.body);
  const std::string kind = project::infer_file_kind(path);
  const std::string hash = project::content_hash(f.content);
  const auto bytes = static_cast<std::int64_t>(f.size);
  const auto modified = static_cast<std::int64_t>(f.modified_ms);
  const std::string body(fm.body);  // bound as text (a bound view would go in as a blob)

  ins.files.bindNoCopy(1, path);
  ins.files.bindNoCopy(2, kind);
  bind_text_or_null(ins.files, 3, title);
  ins.files.bindNoCopy(4, hash);
  ins.files.bind(5, bytes);
  ins.files.bind(6, modified);
  run(ins.files);
  const std::int64_t file_id = db.getLastInsertRowid();

  for (const auto& e : entries) {
    ins.frontmatter.bind(1, file_id);
    ins.frontmatter.bindNoCopy(2, e.key);
    ins.frontmatter.bindNoCopy(3, e.value);
    run(ins.frontmatter);
  }

  const std::string title_text = title.value_or("");
  ins.files_fts.bind(1, file_id);
  ins.files_fts.bindNoCopy(2, path);
  ins.files_fts.bindNoCopy(3, title_text);
  ins.files_fts.bindNoCopy(4, body);
  run(ins.files_fts);

  if (title) {
    ins.objects.bind(1, file_id);
    ins.objects.bindNoCopy(2, kind);
    ins.objects.bindNoCopy(3, *title);
    ins.objects.bindNoCopy(4, path);
    run(ins.objects);
  }

  auto planning = [&](const char* type, const std::optional<std::string>& target) {
    ins.planning.bind(1, file_id);
    ins.planning.bindNoCopy(2, path);
    bind_text_or_null(ins.planning, 3, title);
    ins.planning.bind(4, type);
    bind_text_or_null(ins.planning, 5, target);
    run(ins.planning);
  };
  if (project::is_beat_sheet_path(path)) {
    planning("beat_sheet", project::linked_prose_path_for_beat_sheet(path, entries));
  } else if (project::is_chapter_notes_path(path)) {
    planning("chapter_notes", project::linked_prose_path_for_chapter_notes(path, entries));
  } else if (project::is_manuscript_path(path)) {
    const std::string unit_type = project::infer_manuscript_unit_type(path, entries);
    const std::optional<std::string> parent = project::parent_path(path);
    const std::optional<std::int64_t> order = project::manuscript_order_index(path, entries);
    ins.units.bind(1, file_id);
    ins.units.bindNoCopy(2, path);
    bind_text_or_null(ins.units, 3, title);
    ins.units.bindNoCopy(4, unit_type);
    bind_text_or_null(ins.units, 5, parent);
    if (order)
      ins.units.bind(6, *order);
    else
      ins.units.bind(6);
    run(ins.units);
  }

  if (project::is_note_tree_markdown(path, entries)) {
    const std::string note_title = value_or(entries, "title", {}, title.value_or("Untitled Note"));
    const std::string note_id = value_or(entries, "id");
    const auto aliases = project::frontmatter_array_value(entries, "aliases");
    const auto categories = project::frontmatter_array_value(entries, "categories");
    const auto tags = project::frontmatter_array_value(entries, "tags");
    const auto linked_codex = project::frontmatter_array_value(entries, "linked_codex_entries");
    const std::string short_description = value_or(entries, "short_description", "description");
    const std::string status = value_or(entries, "status", {}, "draft");
    std::string note_type = "scratch";
    if (auto t = project::frontmatter_value(entries, "note_type"))
      note_type = project::normalize_note_type(*t);
    else if (auto s = project::frontmatter_value(entries, "snippet_type"))
      note_type = project::normalize_note_type(*s);
    const std::string source = value_or(entries, "source");
    const std::string linked_scene = value_or(entries, "linked_scene");
    const std::string linked_chapter = value_or(entries, "linked_chapter");
    const std::string ai_context = value_or(entries, "ai_context");
    auto& st = ins.notes;
    st.bind(1, file_id);
    st.bindNoCopy(2, path);
    st.bindNoCopy(3, note_id);
    st.bindNoCopy(4, note_title);
    st.bind(5, json_list(aliases));
    st.bindNoCopy(6, short_description);
    st.bind(7, json_list(categories));
    st.bind(8, json_list(tags));
    st.bindNoCopy(9, status);
    st.bindNoCopy(10, note_type);
    st.bindNoCopy(11, source);
    st.bindNoCopy(12, linked_scene);
    st.bindNoCopy(13, linked_chapter);
    st.bind(14, json_list(linked_codex));
    st.bind(15, project::frontmatter_bool_value(entries, "pinned") ? 1 : 0);
    st.bind(16, project::frontmatter_bool_value(entries, "favorite") ? 1 : 0);
    st.bind(17, project::frontmatter_bool_value(entries, "include_in_ai_context") ? 1 : 0);
    st.bindNoCopy(18, ai_context);
    st.bind(19, modified);
    run(st);
    auto& fts = ins.notes_fts;
    fts.bind(1, db.getLastInsertRowid());
    fts.bindNoCopy(2, note_type);
    fts.bindNoCopy(3, note_title);
    fts.bind(4, spaced(aliases));
    fts.bindNoCopy(5, short_description);
    fts.bind(6, spaced(categories));
    fts.bind(7, spaced(tags));
    fts.bindNoCopy(8, status);
    fts.bindNoCopy(9, source);
    fts.bindNoCopy(10, linked_scene);
    fts.bindNoCopy(11, linked_chapter);
    fts.bind(12, spaced(linked_codex));
    fts.bindNoCopy(13, ai_context);
    fts.bindNoCopy(14, body);
    fts.bindNoCopy(15, path);
    run(fts);
  }

  if (auto codex_type = project::codex_type_from_path(path)) {
    std::string name = value_or(entries, "name");
    if (name.empty()) name = title ? *title : project::document_stem(path);
    auto aliases = project::frontmatter_array_value(entries, "aliases");
    const auto categories = project::frontmatter_array_value(entries, "categories");
    const auto tags = project::frontmatter_array_value(entries, "tags");
    const auto do_not_contradict = project::frontmatter_array_value(entries, "do_not_contradict");
    const std::string short_description = value_or(entries, "short_description", "description");
    const std::string ai_context = value_or(entries, "ai_context");
    const std::string type = project::codex_semantic_type(*codex_type);
    const std::string scope = codex::codex_scope_path(path);
    auto& st = ins.codex;
    st.bind(1, file_id);
    st.bindNoCopy(2, path);
    st.bindNoCopy(3, scope);
    st.bindNoCopy(4, type);
    st.bindNoCopy(5, name);
    st.bind(6, json_list(aliases));
    st.bindNoCopy(7, short_description);
    st.bind(8, json_list(categories));
    st.bind(9, json_list(tags));
    st.bind(10, project::frontmatter_bool_value(entries, "global") ? 1 : 0);
    st.bindNoCopy(11, ai_context);
    st.bind(12, json_list(do_not_contradict));
    st.bind(13, modified);
    run(st);
    auto& fts = ins.codex_fts;
    fts.bind(1, db.getLastInsertRowid());
    fts.bindNoCopy(2, type);
    fts.bindNoCopy(3, name);
    fts.bind(4, spaced(aliases));
    fts.bindNoCopy(5, short_description);
    fts.bind(6, spaced(categories));
    fts.bind(7, spaced(tags));
    fts.bindNoCopy(8, ai_context);
    fts.bind(9, spaced(do_not_contradict));
    fts.bindNoCopy(10, body);
    fts.bindNoCopy(11, path);
    run(fts);
  }
  return file_id;
}

// What the index holds of a file.
struct Stored {
  std::int64_t id = 0;
  std::string hash;
  std::int64_t bytes = 0;
  std::int64_t modified_ms = 0;
  std::optional<project::FileStamp> stamp;  // none: read it again
};
using StoredFiles = std::unordered_map<std::string, Stored>;

StoredFiles stored_files(SQLite::Database& db) {
  StoredFiles out;
  SQLite::Statement q(db,
                      "SELECT f.path, f.id, f.content_hash, f.bytes, f.modified_ms, s.size, s.mtime_ns, s.ctime_ns, "
                      "s.inode FROM files f LEFT JOIN file_stamps s ON s.file_id = f.id");
  while (q.executeStep()) {
    Stored st;
    st.id = q.getColumn(1).getInt64();
    st.hash = q.getColumn(2).getString();
    st.bytes = q.getColumn(3).getInt64();
    st.modified_ms = q.getColumn(4).getInt64();
    if (!q.getColumn(5).isNull())
      st.stamp = project::FileStamp{static_cast<std::uint64_t>(q.getColumn(5).getInt64()), q.getColumn(6).getInt64(),
                                    q.getColumn(7).getInt64(), static_cast<std::uint64_t>(q.getColumn(8).getInt64())};
    out.emplace(q.getColumn(0).getString(), std::move(st));
  }
  return out;
}

// Reads the file's text; false when it cannot be read or is not UTF-8 (the index then leaves it
// out, as the project walk does). Its stamp becomes that of the text read.
bool read_found(Found& f) {
  struct stat st {};
  if (!project::read_utf8_text_file_into(f.file.path, f.file.content, &st)) {
    std::string().swap(f.file.content);
    return false;
  }
  f.stamp = project::file_stamp(st);
  f.file.size = static_cast<std::uint64_t>(st.st_size);
  f.file.modified_ms = f.stamp.mtime_ns > 0 ? static_cast<std::uint64_t>(f.stamp.mtime_ns / 1'000'000) : 0;
  f.read = true;
  return true;
}

// Keeps the stamp of the text a file's rows were made from, while it may be trusted; otherwise
// none, so that the file is read again at the next opening.
void set_stamp(Inserts& ins, std::int64_t file_id, const project::FileStamp& s, bool had_stamp) {
  if (project::file_stamp_settled(s)) {
    ins.stamp.bind(1, file_id);
    ins.stamp.bind(2, static_cast<std::int64_t>(s.size));
    ins.stamp.bind(3, s.mtime_ns);
    ins.stamp.bind(4, s.ctime_ns);
    ins.stamp.bind(5, static_cast<std::int64_t>(s.ino));
    run(ins.stamp);
  } else if (had_stamp) {
    ins.unstamp.bind(1, file_id);
    run(ins.unstamp);
  }
}

// Takes every row of one file out of the index (the full-text rows by hand; the others follow
// its files row).
void delete_file_rows(SQLite::Database& db, std::int64_t file_id) {
  static constexpr const char* kDeletes[] = {
      "DELETE FROM files_fts WHERE rowid = ?",
      "DELETE FROM notes_fts WHERE rowid IN (SELECT id FROM notes WHERE file_id = ?)",
      "DELETE FROM codex_entries_fts WHERE rowid IN (SELECT id FROM codex_entries WHERE file_id = ?)",
      "DELETE FROM files WHERE id = ?",
  };
  for (const char* sql : kDeletes) {
    SQLite::Statement st(db, sql);
    st.bind(1, file_id);
    st.exec();
  }
}

// The codex entries as the mention search sees them, in walk order (byte order of their paths).
std::vector<codex::MentionEntry> codex_list(SQLite::Database& db) {
  std::vector<codex::MentionEntry> out;
  SQLite::Statement q(db, "SELECT path, name, aliases FROM codex_entries ORDER BY path");
  while (q.executeStep()) {
    codex::MentionEntry e{q.getColumn(0).getString(), q.getColumn(1).getString(), {}};
    const json::Value aliases = json::Value::parse(q.getColumn(2).getString());
    for (const auto& a : aliases) e.aliases.push_back(a.get<std::string>());
    out.push_back(std::move(e));
  }
  return out;
}

bool same_codex(const std::vector<codex::MentionEntry>& a, const std::vector<codex::MentionEntry>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.path == y.path && x.name == y.name && x.aliases == y.aliases;
  });
}

void write_mentions(Inserts& ins, std::int64_t file_id, std::string_view text,
                    const std::vector<codex::MentionEntry>& codex_entries) {
  for (const auto& m : codex::detect_codex_mentions(text, codex_entries)) {
    ins.mentions.bind(1, file_id);
    ins.mentions.bindNoCopy(2, m.alias);
    ins.mentions.bind(3, json_list(m.entry_paths));
    ins.mentions.bind(4, static_cast<std::int64_t>(m.mention_count));
    ins.mentions.bind(5, m.ambiguous ? 1 : 0);
    run(ins.mentions);
  }
}

// Brings the tables of an open index to what a rebuild from `files` (the walk's, in walk order,
// with their stamps) would write, changing only what differs: a file whose stamp is the one its
// rows were made from keeps them unread; a file read again whose text, size and time are
// unchanged keeps them too. Files that cannot be read are left out of `files` and the index.
// The codex mentions of a chapter are found again when its text changed, or for every chapter
// when the codex names and aliases changed. Throws the SQLite failure; `files` stays usable.
void update(SQLite::Database& db, std::vector<Found>& files, StoredFiles stored) {
  std::vector<std::size_t> unread;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto it = stored.find(files[i].file.relative_path);
    if (files[i].read || it == stored.end() || it->second.stamp != files[i].stamp) unread.push_back(i);
  }
  std::vector<char> readable(files.size(), 1);
  core::parallel_for(unread.size(), [&](std::size_t k) {
    Found& f = files[unread[k]];
    if (!f.read) readable[unread[k]] = read_found(f) ? 1 : 0;
  });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (readable[i] && kept++ != i) files[kept - 1] = std::move(files[i]);
  files.resize(kept);

  // what changes: rows to take out, files to write, stamps to set
  std::vector<std::int64_t> gone;
  std::vector<std::size_t> fresh;
  std::vector<std::pair<std::size_t, const Stored*>> restamped;
  std::vector<const Stored*> before(files.size(), nullptr);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto it = stored.find(files[i].file.relative_path);
    if (it != stored.end()) before[i] = &it->second;
  }
  std::unordered_map<std::string_view, char> present;
  for (const Found& f : files) present.emplace(f.file.relative_path, 1);
  for (const auto& [path, st] : stored)
    if (!present.count(path)) gone.push_back(st.id);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Found& f = files[i];
    const Stored* b = before[i];
    if (b && b->stamp == f.stamp) continue;  // kept unread
    if (b && b->hash == project::content_hash(f.file.content) && b->bytes == static_cast<std::int64_t>(f.file.size) &&
        b->modified_ms == static_cast<std::int64_t>(f.file.modified_ms)) {
      if (b->stamp || project::file_stamp_settled(f.stamp)) restamped.emplace_back(i, b);
      continue;
    }
    if (b) gone.push_back(b->id);
    fresh.push_back(i);
  }
  if (gone.empty() && fresh.empty() && restamped.empty()) return;

  SQLite::Transaction tx(db);
  const std::vector<codex::MentionEntry> codex_before = codex_list(db);
  for (std::int64_t id : gone) delete_file_rows(db, id);
  Inserts ins(db);
  std::vector<std::int64_t> ids(files.size(), 0);
  for (std::size_t i : fresh) {
    ids[i] = index_file(db, ins, files[i].file);
    set_stamp(ins, ids[i], files[i].stamp, false);
  }
  for (const auto& [i, b] : restamped) set_stamp(ins, b->id, files[i].stamp, b->stamp.has_value());

  const std::vector<codex::MentionEntry> codex_now = codex_list(db);
  if (!same_codex(codex_before, codex_now)) {
    // every chapter is searched again: the texts not read yet are read now
    db.exec("DELETE FROM codex_mentions");
    std::vector<std::size_t> chapters;
    for (std::size_t i = 0; i < files.size(); ++i)
      if (project::is_manuscript_path(files[i].file.relative_path)) chapters.push_back(i);
    if (!codex_now.empty()) {
      std::atomic<bool> lost{false};
      core::parallel_for(chapters.size(), [&](std::size_t k) {
        Found& f = files[chapters[k]];
        if (!f.read && !read_found(f)) lost = true;
      });
      // a file that could no longer be read since it was listed: the index is built again whole
      if (lost) throw std::runtime_error("a file of the project changed while it was indexed");
      for (std::size_t i : chapters)
        write_mentions(ins, ids[i] ? ids[i] : before[i]->id, files[i].file.content, codex_now);
    }
  } else if (!codex_now.empty()) {
    for (std::size_t i : fresh)
      if (project::is_manuscript_path(files[i].file.relative_path))
        write_mentions(ins, ids[i], files[i].file.content, codex_now);
  }
  tx.commit();
}

// The inspection's figures, as the index now holds them.
Counts counts_of(SQLite::Database& db) {
  Counts c;
  c.indexed = static_cast<std::uint64_t>(db.execAndGet("SELECT COUNT(*) FROM files").getInt64());
  c.frontmatter_blocks =
      static_cast<std::uint64_t>(db.execAndGet("SELECT COUNT(DISTINCT file_id) FROM frontmatter").getInt64());
  SQLite::Statement q(db, "SELECT path, kind, title, bytes, modified_ms FROM files ORDER BY path LIMIT 8");
  while (q.executeStep()) {
    records::IndexedFile f;
    f.path = q.getColumn(0).getString();
    f.kind = q.getColumn(1).getString();
    if (!q.getColumn(2).isNull()) f.title = q.getColumn(2).getString();
    f.bytes = static_cast<std::uint64_t>(q.getColumn(3).getInt64());
    f.modifiedMs = static_cast<std::uint64_t>(q.getColumn(4).getInt64());
    c.samples.push_back(std::move(f));
  }
  return c;
}

void set_pragmas(SQLite::Database& db) {
  db.exec("PRAGMA foreign_keys = ON;");
  db.exec("PRAGMA busy_timeout = 5000;");
}

// Updates the index where it stands, when it is a regular file (no link) holding an index of
// this version; none when it is not, or the update fails: the index is then built again whole.
std::optional<Counts> update_in_place(const fs::path& index, std::vector<Found>& files) {
  struct stat st {};
  if (::lstat(index.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  try {
    SQLite::Database db(index.string(), SQLite::OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
    set_pragmas(db);
    if (db.execAndGet("PRAGMA user_version").getInt() != kIndexFormat) return std::nullopt;
    update(db, files, stored_files(db));
    return counts_of(db);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The whole index on an open, empty database; throws the SQLite failure.
Counts build(SQLite::Database& db, std::vector<Found>& files) {
  {
    SQLite::Transaction tx(db);
    for (const char* batch : kDropBatches) db.exec(batch);
    db.exec(kSchema);
    db.exec("PRAGMA user_version = " + std::to_string(kIndexFormat));
    tx.commit();
  }
  update(db, files, {});
  return counts_of(db);
}

// A short temporary name beside the index for the new database (a leftover one is still a
// .sqlite file, which snapshots leave out).
fs::path temporary_index_path(const fs::path& index) {
  char name[40];
  std::snprintf(name, sizeof name, ".index-%012llx.sqlite", core::temporary_name_bits());
  return index.parent_path() / name;
}

// Flushes a file (or folder) to disk.
Status sync_path(const fs::path& p, bool folder) {
  const core::UniqueFd fd(::open(p.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC));
  if (!fd) return err(core::os_error_text(errno));
  if (::fsync(fd.get()) != 0) return err(core::os_error_text(errno));
  return ok_status();
}

// Removes the half-built indexes a killed rebuild left beside the index. Every rebuild holds the
// project's write lock, which the caller holds now, so none of them is being written.
void remove_abandoned_builds_beside(const fs::path& index) {
  std::error_code ec;
  for (fs::directory_iterator it(index.parent_path(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().native();
    const bool built_here = name.size() == 26 && name.rfind(".index-", 0) == 0 &&
                            name.find_first_not_of("0123456789abcdef", 7) == 19 && name.substr(19) == ".sqlite";
    const bool companion =
        name.rfind(".index-", 0) == 0 &&
        (name.ends_with(".sqlite-journal") || name.ends_with(".sqlite-wal") || name.ends_with(".sqlite-shm"));
    std::error_code rec;
    if ((built_here || companion) && it->is_regular_file(rec)) fs::remove(it->path(), rec);
  }
}

// Builds the whole index into a new file and, once it is complete and on disk, renames it over
// the old one: a reader sees the old index or the new one, a failure leaves the old one as it
// was, and whatever stood at the index's place (a damaged database, a stray file, a link)
// is replaced rather than opened.
Result<Counts> build_index_file(const fs::path& index, std::vector<Found>& files) {
  remove_abandoned_builds_beside(index);
  const fs::path tmp = temporary_index_path(index);
  auto built = core::sqlite_try([&]() -> Result<Counts> {
    VOZ_TRY(db, core::open_sqlite(tmp));
    set_pragmas(db);
    // Nobody else sees this file until it is complete, so it needs no journal of its own.
    db.exec("PRAGMA journal_mode = OFF;");
    db.exec("PRAGMA synchronous = OFF;");
    return build(db, files);
  });
  Status placed = built ? sync_path(tmp, false) : Status(err(built.error()));
  if (placed && ::rename(tmp.c_str(), index.c_str()) != 0) placed = err(core::os_error_text(errno));
  if (!placed) {
    ::unlink(tmp.c_str());
    return err(placed.error());
  }
  (void)sync_path(index.parent_path(), true);
  return built;
}

// Every Markdown file below the root with its stamp, links not followed, in walk order (byte
// order of the relative paths); a file gone since it was listed is left out.
Result<Listing> list_markdown_files(const fs::path& root) {
  Listing out;
  out.folders.push_back(root.native());
  std::vector<Found>& found = out.files;
  VOZ_CHECK(project::walk_files(
      root, -1, project::skip_walk_entry_name,
      [&](const project::WalkEntry& e) -> Status {
        if (e.kind == project::WalkEntryKind::Folder) out.folders.emplace_back(e.path);
        if (e.kind == project::WalkEntryKind::File && project::is_markdown(e.name)) {
          Found f;
          f.file.path = fs::path(std::string(e.path));
          f.file.relative_path = project::relative_path_text(e.relative);
          found.push_back(std::move(f));
        }
        return ok_status();
      },
      project::WalkFailures::PassOver));
  std::vector<char> present(found.size(), 0);
  core::parallel_for(
      found.size(),
      [&](std::size_t i) {
        struct stat st {};
        if (::lstat(found[i].file.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
          found[i].stamp = project::file_stamp(st);
          found[i].device = static_cast<std::uint64_t>(st.st_dev);
          present[i] = 1;
        }
      },
      16, 64);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < found.size(); ++i)
    if (present[i] && kept++ != i) found[kept - 1] = std::move(found[i]);
  found.resize(kept);
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.file.relative_path < b.file.relative_path; });
  return out;
}

// ---- what this process knows of a book's index between openings -----------------------------

// More folders and files than this and a book is looked at by stamps at every opening.
constexpr std::size_t kWatchLimit = 100'000;
// Books whose watches are kept at once; the one opened longest ago goes first.
constexpr std::size_t kKnownBooks = 8;

// A book whose index this process brought up to date: the watch of its folders and Markdown
// files, the index file as this process left it, and what its opening answered. While no change
// was noticed since, every watch was set before the last look at the book, and the index file is
// the one this process left, the book and its index are as they were, and an opening answers at
// once. Used only under the book's project lock.
struct KnownIndex {
  explicit KnownIndex(const std::string& root) : watch(root) {}
  core::ChangeWatch watch;
  bool verified = false;
  std::optional<project::FileStamp> index_stamp;
  records::ProjectInspection answer;
};

std::mutex g_known_lock;
std::list<std::pair<std::string, std::shared_ptr<KnownIndex>>> g_known;  // the latest opened first

// The book's entry (made when missing), in a process that watches its books.
std::shared_ptr<KnownIndex> known_index(const std::string& root) {
  std::lock_guard lock(g_known_lock);
  for (auto it = g_known.begin(); it != g_known.end(); ++it)
    if (it->first == root) {
      g_known.splice(g_known.begin(), g_known, it);
      return it->second;
    }
  g_known.emplace_front(root, std::make_shared<KnownIndex>(root));
  if (g_known.size() > kKnownBooks) g_known.pop_back();
  return g_known.front().second;
}

void forget_known_index(const std::string& root) {
  std::lock_guard lock(g_known_lock);
  g_known.remove_if([&](const auto& e) { return e.first == root; });
}

std::optional<project::FileStamp> index_file_stamp(const fs::path& index) {
  struct stat st {};
  if (::lstat(index.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return project::file_stamp(st);
}

// Watches every folder and Markdown file of the listing, before any of them is read; false when
// the book cannot be watched (too large, or a watch could not be set).
bool watch_listing(KnownIndex& known, const Listing& listing) {
  if (listing.folders.size() + listing.files.size() > kWatchLimit) return false;
  for (const std::string& folder : listing.folders)
    if (!known.watch.watch_folder(folder)) return false;
  for (const Found& f : listing.files)
    if (!known.watch.watch_file(f.file.path.native(), f.stamp.ino, f.device)) return false;
  return true;
}

// Removes one generated folder or file when it is there, inside the project.
Status remove_generated(const fs::path& root, std::string_view rel, bool folder) {
  const fs::path p = root / std::string(rel);
  std::error_code ec;
  const bool present = folder ? fs::is_directory(p, ec) : fs::is_regular_file(p, ec);
  if (!present || !project::resolves_inside(root, p)) return ok_status();
  if (folder)
    fs::remove_all(p, ec);
  else
    fs::remove(p, ec);
  if (ec) return err("Could not remove generated " + std::string(rel) + ": " + core::os_error_text(ec));
  return ok_status();
}

}  // namespace

void remove_abandoned_index_builds(const fs::path& root) {
  remove_abandoned_builds_beside(root / std::string(kIndexFile));
}

Status cleanup_generated_story_state_artifacts(const fs::path& root) {
  if (!holds_regular_file(root, project::kBookFileName)) return ok_status();
  VOZ_CHECK(remove_generated(root, "state/chapters", true));
  VOZ_CHECK(remove_generated(root, "state/characters", true));
  VOZ_CHECK(remove_generated(root, "state/README.md", false));
  VOZ_CHECK(remove_generated(root, "timeline/events.yml", false));
  for (std::string_view name : {"state", "timeline"}) {
    const fs::path dir = root / std::string(name);
    std::error_code ec;
    if (!fs::is_directory(dir, ec) || !project::resolves_inside(root, dir)) continue;
    fs::directory_iterator it(dir, ec);
    if (ec) return err(core::os_error_text(ec));
    if (it != fs::directory_iterator()) continue;
    fs::remove(dir, ec);
    if (ec) return err("Could not remove empty generated " + std::string(name) + " folder: " + core::os_error_text(ec));
  }
  return ok_status();
}

Result<records::ProjectInspection> inspect_project(std::string_view project_path, IndexUpdate how) {
  VOZ_TRY(root, project::normalize_project_path(project_path));
  VOZ_TRY(lock, project::lock_project(root));
  VOZ_CHECK(project::ensure_project_metadata_folders(root));
  VOZ_CHECK(cleanup_generated_story_state_artifacts(root));
  VOZ_TRY(index, project::project_file_path(root, kIndexFile, "Index path"));
  VOZ_CHECK(project::create_dir_all(index.parent_path()));

  // In a process that watches its books, an unchanged book is known to be unchanged.
  std::shared_ptr<KnownIndex> known =
      project::manuscript_books_watched() ? known_index(root.native()) : nullptr;
  if (known) {
    const bool noticed = known->watch.changed();
    if (how == IndexUpdate::Changes && !noticed && known->verified && known->index_stamp &&
        index_file_stamp(index) == known->index_stamp)
      return known->answer;
    known->verified = false;
  }

  VOZ_TRY(listing, list_markdown_files(root));
  const bool watched = known && watch_listing(*known, listing);
  // what changed before a watch was set is seen by the stamps of the next opening's look
  const bool verified = watched && known->watch.added() == 0;
  std::vector<Found>& found = listing.files;
  // what was listed, before the files that cannot be read are left out
  std::vector<std::pair<std::string, fs::path>> listed;
  listed.reserve(found.size());
  for (const Found& f : found) listed.emplace_back(f.file.relative_path, f.file.path);
  std::optional<Counts> updated;
  if (how == IndexUpdate::Changes) updated = update_in_place(index, found);
  if (!updated) {
    VOZ_TRY(built, build_index_file(index, found));
    updated = std::move(built);
  }
  Counts& counts = *updated;

  std::vector<project::MarkdownFile> files(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) files[i].relative_path = found[i].file.relative_path;
  records::ProjectInspection result;
  result.projectPath = project::path_text(root);
  result.databasePath = project::path_text(root / std::string(kIndexFile));
  result.projectKind = project::detect_project_kind(files);
  result.markdownFiles = files.size();
  result.indexedFiles = counts.indexed;
  result.frontmatterBlocks = counts.frontmatter_blocks;
  result.sampleFiles = std::move(counts.samples);
  // the files listed that could not be taken as text stay named, with the reason
  std::unordered_set<std::string_view> indexed;
  for (const Found& f : found) indexed.insert(f.file.relative_path);
  for (const auto& [relative_path, path] : listed)
    if (!indexed.count(relative_path))
      if (auto why = project::unreadable_markdown_reason(path)) result.unreadableFiles.push_back({relative_path, std::move(*why)});

  if (known && !watched) {
    forget_known_index(root.native());
  } else if (known) {
    known->verified = verified;
    known->index_stamp = index_file_stamp(index);
    known->answer = result;
  }
  return result;
}

}  // namespace voz::library
