// A small book (with its book.md) for the notes tests, command calls with real JSON, and a
// direct look into the book's annotation database.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "records/json.hpp"
#include "tests/project/manuscript/fixture.hpp"
#include "tests/support/call.hpp"

namespace voz::ntest {

namespace fs = std::filesystem;
using mtest::manifest_json;

struct Book : mtest::Book {
  explicit Book(bool with_book_file = true)
      : mtest::Book(with_book_file ? testing::BookOptions{.title = "Book"} : testing::BookOptions{}) {}

  // Calls a command whose argument is {"request": {...}}, projectPath filled in unless given.
  testing::CallResult call(const std::string& command, json::Value req) const {
    if (req.contains("projectPath")) {
      json::Value args = json::Value::object();
      args["request"] = std::move(req);
      return testing::call(command, args.dump());
    }
    return request(command, std::move(req));
  }

  // The answer of a command that must succeed.
  json::Value ok(const std::string& command, json::Value req) const {
    auto r = call(command, std::move(req));
    EXPECT_TRUE(r.ok) << command << ": " << r.payload;
    return r.ok ? r.value() : json::Value();
  }

  // The error text of a command that must fail.
  std::string error(const std::string& command, json::Value req) const {
    auto r = call(command, std::move(req));
    EXPECT_FALSE(r.ok) << command << " answered " << r.payload;
    return r.ok ? std::string() : r.payload;
  }

  fs::path db_path() const { return root / ".vozododer" / "affordances.sqlite"; }
  SQLite::Database db() const { return SQLite::Database(db_path().string(), SQLite::OPEN_READWRITE); }
  // A count query; no database yet counts as no rows.
  long long count(const std::string& sql) const {
    if (!fs::exists(db_path())) return 0;
    return db().execAndGet(sql).getInt64();
  }
};

}  // namespace voz::ntest
