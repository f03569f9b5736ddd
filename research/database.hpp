// The research database of a project: where it lives, opening (creating, upgrading and
// re-homing it), the project id, scope ids and time stamps shared by every research command.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/result.hpp"

namespace voz::research {

namespace fs = std::filesystem;

inline constexpr std::string_view kResearchDatabasePath = ".vozododer/research.sqlite";
inline constexpr std::int64_t kResearchSchemaVersion = 2;
inline constexpr std::string_view kNewerDatabaseText =
    "This Research Desk database was created by a newer Vozododer version.";
inline constexpr std::string_view kNoRowsText = "Query returned no rows";

// The project folder of a research command: trimmed ("Project path is required."), "~"
// expanded and made absolute, an existing folder ("Project folder does not exist: " plus the
// trimmed text), canonical, and a book or series project (it holds book.md, series.md or
// vozododer.project.json; else "Not a book project: " plus the trimmed text), so no research
// database is ever made in some other folder.
Result<fs::path> normalize_project_path(std::string_view project_path);

// Opens the project's research database, creating the metadata and attachment folders, the
// file and the schema, upgrading an older schema and re-homing scope ids of items whose
// project moved. Every path it touches must resolve inside the project.
Result<SQLite::Database> open_research_connection(const fs::path& project_root);

// Points book and series items whose scope id is missing or a folder path at this project.
Status migrate_research_scope_ids(SQLite::Database& db, const fs::path& project_root);

// The manifest's projectId (else project_id), trimmed; else the folder's name; else "book".
std::string project_id_for(const fs::path& project_root);

// The scope id stored with an item of the (normalised) scope type.
std::optional<std::string> normalized_scope_id_for_project(const fs::path& project_root, std::string_view project_id,
                                                           std::string_view scope_type,
                                                           const std::optional<std::string>& scope_id);

// Unix milliseconds as decimal text ("0" before 1970): the time stamp of every research row.
std::string now_iso();

// A new row id: a bare random version-4 UUID.
std::string new_row_id();

// The project path as the scope ids hold it: invalid UTF-8 replaced, backslashes turned into "/".
std::string project_path_text(const fs::path& project_root);

}  // namespace voz::research
