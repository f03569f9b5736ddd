#include "core/sqlite.hpp"

namespace voz::core {

std::string sqlite_error_text(const std::exception& e) { return e.what(); }

Result<SQLite::Database> open_sqlite(const std::filesystem::path& path, const SqliteOptions& options) {
  int flags = options.read_only ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE;
  if (options.create && !options.read_only) flags |= SQLite::OPEN_CREATE;
  flags |= SQLite::OPEN_FULLMUTEX;
  try {
    SQLite::Database db(path.string(), flags, options.busy_timeout_ms);
    // SQLite reads nothing until the first statement: the file's header is read here, so a
    // file that is not a database is reported with its path, whichever database it is.
    try {
      db.exec("PRAGMA schema_version");
    } catch (const std::exception& e) {
      return err(sqlite_error_text(e) + ": " + path.string());
    }
    if (options.foreign_keys) db.exec("PRAGMA foreign_keys = ON");
    return db;
  } catch (const std::exception& e) {
    return err(sqlite_error_text(e));
  }
}

}  // namespace voz::core
