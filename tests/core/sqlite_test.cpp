// Opening databases, transactions that land whole or not at all, and error texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/sqlite.hpp"
#include "tests/core/temp_dir.hpp"

namespace voz::core {
namespace {

using test::TempDir;

// Counts through the connection the test writes with, so it shows what in_transaction left behind
// once it has returned. The table must be named t.
int count(SQLite::Database& db) { return db.execAndGet("SELECT count(*) FROM t").getInt(); }

TEST(Sqlite, TransactionsCommitWholeOrRollBack) {
  TempDir dir;
  auto db = open_sqlite(dir.root / "a.sqlite");
  ASSERT_TRUE(db) << db.error();
  db->exec("CREATE TABLE t (v TEXT NOT NULL UNIQUE)");

  // The inserts go through db, the same connection in_transaction was given, so both belong to its
  // transaction. The ok status is what makes them land.
  auto good = in_transaction(*db, [&]() -> Status {
    db->exec("INSERT INTO t VALUES ('a')");
    db->exec("INSERT INTO t VALUES ('b')");
    return ok_status();
  });
  EXPECT_TRUE(good);
  EXPECT_EQ(count(*db), 2);

  // a throw in the second statement undoes the first
  auto thrown = in_transaction(*db, [&]() -> Status {
    db->exec("INSERT INTO t VALUES ('c')");
    // 'a' is already stored by the first transaction, so the UNIQUE column makes this exec throw
    // and the return below is not reached.
    db->exec("INSERT INTO t VALUES ('a')");
    return ok_status();
  });
  ASSERT_FALSE(thrown);
  // The exception does not leave in_transaction: it comes back as an error that carries SQLite's
  // message.
  EXPECT_EQ(thrown.error(), "UNIQUE constraint failed: t.v");
  EXPECT_EQ(count(*db), 2);

  // an error result undoes it too
  auto refused = in_transaction(*db, [&]() -> Status {
    db->exec("INSERT INTO t VALUES ('d')");
    // Nothing throws here, so the returned error alone has to undo the insert of 'd'.
    return err("stopped");
  });
  EXPECT_EQ(refused.error(), "stopped");
  EXPECT_EQ(count(*db), 2);
}

TEST(Sqlite, ForeignKeysAreEnforcedOnlyWhenAskedFor) {
  TempDir dir;
  for (const bool enforced : {false, true}) {
    SCOPED_TRACE(enforced);
    // Each pass opens its own file, so the second can create the same tables again.
    auto db = open_sqlite(dir.root / (enforced ? "on.sqlite" : "off.sqlite"), SqliteOptions{.foreign_keys = enforced});
    ASSERT_TRUE(db) << db.error();
    db->exec("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
    db->exec("CREATE TABLE child (parent_id INTEGER NOT NULL REFERENCES parent(id) ON DELETE CASCADE)");
    db->exec("INSERT INTO parent VALUES (1)");
    db->exec("INSERT INTO child VALUES (1)");
    db->exec("DELETE FROM parent");
    // With enforcement the cascade removes the child row along with its parent; without it the
    // orphan row stays and the count is 1.
    EXPECT_EQ(db->execAndGet("SELECT count(*) FROM child").getInt(), enforced ? 0 : 1);
    if (enforced) {
      EXPECT_THROW(db->exec("INSERT INTO child VALUES (2)"), SQLite::Exception);
    }
  }
}

TEST(Sqlite, OpeningFailuresAreTexts) {
  TempDir dir;
  // Without create, a missing file is an error instead of a new empty database.
  auto missing = open_sqlite(dir.root / "none.sqlite", SqliteOptions{.create = false});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "unable to open database file");

  std::filesystem::create_directories(dir.root / "folder.sqlite");
  EXPECT_FALSE(open_sqlite(dir.root / "folder.sqlite"));

  auto value = sqlite_try([] { return 7; });
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 7);
}

}  // namespace
}  // namespace voz::core
