// The per-book annotation database (.vozododer/affordances.sqlite): opening it with its
// schema, the stored form of the paths its rows are keyed by, and where a Markdown body begins.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "records/result.hpp"

namespace voz::notes {

inline constexpr std::string_view kAnnotationDatabasePath = ".vozododer/affordances.sqlite";

// Opens (creating when missing) the database of the canonical book folder, runs the schema
// script and adds the columns later versions brought. One connection per operation.
Result<SQLite::Database> open_affordance_database(const std::filesystem::path& book_root);

// The byte at which the body of a Markdown text begins: just past a closing line of three
// hyphens (and its line end) when the text starts with three hyphens; 0 otherwise.
std::size_t markdown_body_start_byte(std::string_view text);

// The text form rows are keyed by: backslashes turned into "/", invalid UTF-8 replaced, and
// held inside the project by the lexical guard ("<label> must stay inside the project.").
Result<std::string> stored_relative_path(std::string_view path, std::string_view label);

}  // namespace voz::notes
