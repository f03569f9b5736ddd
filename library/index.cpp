#include "library/index.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "codex/mentions.hpp"
#include "core/files.hpp"
#include "core/sqlite.hpp"
#include "library/project_files.hpp"
#include "project/codex_types.hpp"
#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/manuscript/planning.hpp"
#include "project/manuscript/units.hpp"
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
)sql";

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

// The eleven insert statements, prepared once per rebuild.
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
                 "VALUES (?, ?, ?, ?, ?)") {}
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
std::int64_t index_file(SQLite::Database& db, Inserts& ins, const project::MarkdownFile& f,
                        std::vector<codex::MentionEntry>& codex_entries, Counts& counts) {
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
  ++counts.indexed;
  if (!entries.empty()) ++counts.frontmatter_blocks;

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
    codex_entries.push_back(codex::MentionEntry{path, std::move(name), std::move(aliases)});
  }

  counts.samples.push_back(records::IndexedFile{path, kind, title, f.size, f.modified_ms});
  return file_id;
}

// One full rebuild on an open connection (any tables of an earlier index dropped first), in a
// single transaction; throws the SQLite failure.
Counts rebuild(SQLite::Database& db, const std::vector<project::MarkdownFile>& files) {
  SQLite::Transaction tx(db);
  for (const char* batch : kDropBatches) db.exec(batch);
  db.exec(kSchema);
  Counts counts;
  Inserts ins(db);
  std::vector<codex::MentionEntry> codex_entries;
  std::vector<std::int64_t> ids(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) ids[i] = index_file(db, ins, files[i], codex_entries, counts);
  if (!codex_entries.empty()) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!project::is_manuscript_path(files[i].relative_path)) continue;
      for (const auto& m : codex::detect_codex_mentions(files[i].content, codex_entries)) {
        ins.mentions.bind(1, ids[i]);
        ins.mentions.bindNoCopy(2, m.alias);
        ins.mentions.bind(3, json_list(m.entry_paths));
        ins.mentions.bind(4, static_cast<std::int64_t>(m.mention_count));
        ins.mentions.bind(5, m.ambiguous ? 1 : 0);
        run(ins.mentions);
      }
    }
  }
  tx.commit();
  return counts;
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

// Builds the whole index into a new file and, once it is complete and on disk, renames it over
// the old one: a reader sees the old index or the new one, a failure leaves the old one as it
// was, and whatever stood at the index's place (a damaged database, a stray file, a link)
// is replaced rather than opened.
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

Result<Counts> build_index_file(const fs::path& index, const std::vector<project::MarkdownFile>& files) {
  remove_abandoned_builds_beside(index);
  const fs::path tmp = temporary_index_path(index);
  auto built = core::sqlite_try([&]() -> Result<Counts> {
    VOZ_TRY(db, core::open_sqlite(tmp));
    db.exec("PRAGMA foreign_keys = ON;");
    db.exec("PRAGMA busy_timeout = 5000;");
    // Nobody else sees this file until it is complete, so it needs no journal of its own.
    db.exec("PRAGMA journal_mode = OFF;");
    db.exec("PRAGMA synchronous = OFF;");
    return rebuild(db, files);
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

Result<records::ProjectInspection> inspect_project(std::string_view project_path) {
  VOZ_TRY(root, project::normalize_project_path(project_path));
  VOZ_TRY(lock, project::lock_project(root));
  VOZ_CHECK(project::ensure_project_metadata_folders(root));
  VOZ_CHECK(cleanup_generated_story_state_artifacts(root));
  VOZ_TRY(scan, project::scan_markdown_files(root));
  const std::vector<project::MarkdownFile>& files = scan.files;
  VOZ_TRY(index, project::project_file_path(root, kIndexFile, "Index path"));
  VOZ_CHECK(project::create_dir_all(index.parent_path()));
  VOZ_TRY(counts, build_index_file(index, files));

  records::ProjectInspection result;
  result.projectPath = project::path_text(root);
  result.databasePath = project::path_text(root / std::string(kIndexFile));
  result.projectKind = project::detect_project_kind(files);
  result.markdownFiles = files.size();
  result.indexedFiles = counts.indexed;
  result.frontmatterBlocks = counts.frontmatter_blocks;
  if (counts.samples.size() > 8) counts.samples.resize(8);
  result.sampleFiles = std::move(counts.samples);
  for (auto& u : scan.unreadable) result.unreadableFiles.push_back({std::move(u.relative_path), std::move(u.reason)});
  return result;
}

}  // namespace voz::library
