// SQLite databases through SQLiteCpp: opening, one-transaction work and error texts.
//
// Every project database is opened per command and closed before the command answers.
// Statements bind their values; no text from outside is ever spliced into SQL.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <exception>
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>

#include "records/result.hpp"

namespace voz::core {

struct SqliteOptions {
  bool create = true;  // create the file when it is missing
  bool read_only = false;
  int busy_timeout_ms = 0;    // how long a statement waits on a busy database
  bool foreign_keys = false;  // enforce FOREIGN KEY constraints (and their ON DELETE actions)
};

// The description of a SQLite failure, as the interface shows it ("no such table: x").
std::string sqlite_error_text(const std::exception& e);

// Opens the database file. The caller has already checked that the path is where it belongs.
Result<SQLite::Database> open_sqlite(const std::filesystem::path& path, const SqliteOptions& options = {});

// Runs fn(), turning a SQLite (or other std::exception) throw into an error result.
// fn returns a Result<T> or a plain value.
template <class F>
auto sqlite_try(F&& fn) {
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    try {
      fn();
      return ok_status();
    } catch (const std::exception& e) {
      return Status(err(sqlite_error_text(e)));
    }
  } else if constexpr (requires(R r) {
                         r.ok();
                         r.error();
                       }) {
    try {
      return fn();
    } catch (const std::exception& e) {
      return R(err(sqlite_error_text(e)));
    }
  } else {
    try {
      return Result<R>(fn());
    } catch (const std::exception& e) {
      return Result<R>(err(sqlite_error_text(e)));
    }
  }
}

// Runs fn() inside one transaction: committed when fn succeeds, rolled back when it returns an
// error or throws, so statements that belong together land together or not at all. A
// transaction that reads before it writes begins IMMEDIATE, so it waits for other writers
// (busy timeout) instead of failing when it upgrades its lock.
template <class F>
auto in_transaction(SQLite::Database& db, F&& fn,
                    SQLite::TransactionBehavior behavior = SQLite::TransactionBehavior::DEFERRED) {
  return sqlite_try([&]() {
    SQLite::Transaction tx(db, behavior);
    auto r = fn();
    if constexpr (requires { r.ok(); }) {
      if (r.ok()) tx.commit();
    } else {
      tx.commit();
    }
    return r;
  });
}

}  // namespace voz::core
