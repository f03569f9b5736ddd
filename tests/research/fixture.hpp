// A small book folder with helpers to call the research commands and look into the database.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <string>

#include "records/json.hpp"
#include "tests/support/book.hpp"
#include "tests/support/call.hpp"

namespace voz::research::test {

namespace fs = std::filesystem;
using json::Value;

struct ResearchFixture : testing::BookFolder {
  ResearchFixture() : BookFolder({.title = "Book", .body = "# Book\n"}) {}

  fs::path write_outside(const std::string& name, const std::string& text) const {
    return write_at(home.root, name, text);
  }

  // Runs a command whose argument is {"request": {"projectPath": <root>, ...fields}}.
  testing::CallResult run(const std::string& command, Value fields) const {
    Value request = std::move(fields);
    if (request.is_object() && !request.contains("projectPath")) request["projectPath"] = root.string();
    Value args = Value::object();
    args["request"] = std::move(request);
    return testing::call(command, json::to_compact(args));
  }
  // The same, failing the test when the command fails; answers the parsed result.
  Value ok(const std::string& command, Value fields) const {
    auto r = run(command, std::move(fields));
    EXPECT_TRUE(r.ok) << command << ": " << r.payload;
    if (!r.ok) return Value();
    return r.value();
  }
  // The error text of a command that must fail.
  std::string error(const std::string& command, Value fields) const {
    auto r = run(command, std::move(fields));
    EXPECT_FALSE(r.ok) << command << " succeeded: " << r.payload;
    return r.ok ? std::string() : r.payload;
  }

  // Saves a book-scoped item of the given kind and title; answers its id.
  std::string save(const std::string& title, const std::string& kind = "idea", Value extra = Value::object()) const {
    Value f = {{"scopeType", "book"}, {"scopeId", "book"}, {"title", title}, {"kind", kind}};
    for (auto& [k, v] : extra.items()) f[k] = v;
    Value d = ok("save_research_item", f);
    return d.is_object() ? d["item"]["id"].get<std::string>() : std::string();
  }

  fs::path database_path() const { return root / ".vozododer" / "research.sqlite"; }
  SQLite::Database database() const { return SQLite::Database(database_path().string(), SQLite::OPEN_READWRITE); }
  std::int64_t scalar(const std::string& sql) const { return database().execAndGet(sql).getInt64(); }
};

}  // namespace voz::research::test
