/*
 * Checks the versioned opener: which hooks run for which version change, what is stored in
 * db_config, and what remains in the file when a step fails. A recording subclass notes each hook
 * and whether it ran inside a transaction, and tests hang extra work on it through two callbacks.
 * File contents are read back through a separate raw connection, so only committed data counts;
 * locks held by such connections provoke the failures.
 */
#include "common/database/sqlite_open_helper.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/common/database/raw_connection.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace base::database {
namespace {

// False when the text does not compile or the statement does not run to its end.
bool RunSql(SQLiteDatabase& db, const std::string& sql) {
  auto statement = db.CreateStatement(sql);
  return statement && statement->Execute();
}

// Records every hook as text; `on_create` and `on_migrate` add work inside
// the opener's transaction.
class RecordingHelper : public SQLiteOpenHelper {
 public:
  using SQLiteOpenHelper::IsColumnExists;
  using SQLiteOpenHelper::UpgradeColumn;
  using Hook = std::function<void(SQLiteDatabase&)>;

  // The hook is recorded before the extra work, which may itself end the transaction and would
  // change the "+" mark.
  void OnCreate(std::shared_ptr<SQLiteDatabase> db) override {
    Record("create", db);
    if (on_create) on_create(*db);
  }
  void OnOpen(std::shared_ptr<SQLiteDatabase> db) override { Record("open", db); }
  void OnClose(std::shared_ptr<SQLiteDatabase> db) override {
    // The database may be empty here, so this hook does not go through Record, which uses the
    // pointer.
    calls.push_back(db ? "close" : "close(empty)");
  }
  void OnDowngrade(std::shared_ptr<SQLiteDatabase> db, int old_version, int new_version) override {
    Record("downgrade " + std::to_string(old_version) + "->" + std::to_string(new_version), db);
    if (on_migrate) on_migrate(*db);
  }
  void OnUpgrade(std::shared_ptr<SQLiteDatabase> db, int old_version, int new_version) override {
    Record("upgrade " + std::to_string(old_version) + "->" + std::to_string(new_version), db);
    if (on_migrate) on_migrate(*db);
  }

  std::vector<std::string> calls;
  Hook on_create;
  Hook on_migrate;

 private:
  // A hook inside the opener's transaction is marked with "+".
  void Record(const std::string& name, const std::shared_ptr<SQLiteDatabase>& db) {
    // An upgrade from 2 to 5 inside the transaction is recorded as "upgrade 2->5+"; the same hook
    // outside it would lack the plus.
    calls.push_back(db->IsInTransaction() ? name + "+" : name);
  }
};

using Calls = std::vector<std::string>;

class SQLiteOpenHelperTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = dir_.File("app.db"); }

  // Makes a versioned file holding one row of data in "items".
  void MakeVersionedFile(int version) {
    // The helper lives only in this function, so its connection is released before the test opens
    // the file itself.
    RecordingHelper helper;
    helper.on_create = [](SQLiteDatabase& db) {
      RunSql(db, "CREATE TABLE items(v TEXT);");
      RunSql(db, "INSERT INTO items VALUES ('kept');");
    };
    ASSERT_TRUE(helper.OpenOrCreate(path_, version));
  }

  std::string Raw(const std::string& sql) {
    hbtest::RawConnection raw(path_);
    return raw.Scalar(sql);
  }
  std::string VersionRows() {
    // All version rows are joined, so a duplicate shows up as "1,2" instead of hiding behind the
    // first row.
    return Raw("SELECT group_concat(f1_int) FROM db_config WHERE name = 'db_version';");
  }

  hbtest::TempDir dir_;
  std::string path_;
};

TEST_F(SQLiteOpenHelperTest, NewFileCreatesConfigThenOpens) {
  RecordingHelper helper;
  std::string version_seen_by_create;
  helper.on_create = [&](SQLiteDatabase& db) {
    // GetVersion wants a shared pointer, but the hook has only a reference. The deleter that does
    // nothing wraps it without taking ownership, so the database is not destroyed here.
    version_seen_by_create = std::to_string(
        SQLiteOpenHelper::GetVersion(std::shared_ptr<SQLiteDatabase>(&db, [](auto*) {})));
  };
  hbtest::LogCapture capture;
  ASSERT_TRUE(helper.OpenOrCreate(path_, 3));
  EXPECT_EQ(helper.calls, (Calls{"create+", "open"}));
  // On creation the version row is written before OnCreate runs, so the hook can already read it.
  EXPECT_EQ(version_seen_by_create, "3");
  EXPECT_TRUE(capture.Contains(6, "insert version 3"));
  EXPECT_EQ(Raw("SELECT sql FROM sqlite_master WHERE name = 'db_config';"),
            "CREATE TABLE db_config(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, f1_int "
            "INTEGER, c2_int INTEGER, c3_text TEXT, c4_blob BLOB)");
  EXPECT_EQ(VersionRows(), "3");
  EXPECT_EQ(Raw("SELECT COUNT(*) FROM db_config;"), "1");
}

TEST_F(SQLiteOpenHelperTest, ReopenRunsTheHooksOfTheVersionChange) {
  MakeVersionedFile(2);
  // The cases run in order on one file, each starting from the version the case before it stored:
  // 2, 2, 5, 3, -4. Negative versions are compared like any other number, so -4 to 1 is an
  // upgrade.
  struct Case {
    int asked;
    Calls calls;
    const char* stored;
  } cases[] = {
      {2, {"open"}, "2"},
      {5, {"upgrade 2->5+", "open"}, "5"},
      {3, {"downgrade 5->3+", "open"}, "3"},
      {-4, {"downgrade 3->-4+", "open"}, "-4"},
      {1, {"upgrade -4->1+", "open"}, "1"},
  };
  for (const Case& c : cases) {
    RecordingHelper helper;
    hbtest::LogCapture capture;
    ASSERT_TRUE(helper.OpenOrCreate(path_, c.asked)) << c.asked;
    EXPECT_EQ(helper.calls, c.calls) << c.asked;
    // More than one call means that a migration hook ran besides "open"; exactly then the version
    // is updated. The row exists already, so it is never inserted.
    EXPECT_EQ(capture.Contains(6, "update version"), c.calls.size() > 1) << c.asked;
    EXPECT_FALSE(capture.Contains("insert version")) << c.asked;
    helper.Close();
    EXPECT_EQ(VersionRows(), c.stored) << c.asked;
  }
  EXPECT_EQ(Raw("SELECT v FROM items;"), "kept");
}

TEST_F(SQLiteOpenHelperTest, ConfigTableWithoutVersionRow) {
  ASSERT_EQ(hbtest::RawConnection(path_).Exec(
                "CREATE TABLE db_config(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, f1_int "
                "INTEGER, c2_int INTEGER, c3_text TEXT, c4_blob BLOB);"),
            SQLITE_OK);
  {
    RecordingHelper helper;
    // A missing version row reads as -1. Asking for -1 is therefore no change: no migration hook
    // runs and no row is written, as the count of 0 below confirms.
    ASSERT_TRUE(helper.OpenOrCreate(path_, -1));
    EXPECT_EQ(helper.calls, (Calls{"open"}));
    EXPECT_EQ(SQLiteOpenHelper::GetVersion(helper.GetDatabase()), -1);
  }
  EXPECT_EQ(Raw("SELECT COUNT(*) FROM db_config;"), "0");
  RecordingHelper helper;
  hbtest::LogCapture capture;
  ASSERT_TRUE(helper.OpenOrCreate(path_, 0));
  EXPECT_EQ(helper.calls, (Calls{"upgrade -1->0+", "open"}));
  // With no row to update, the version has to be inserted, though the hook that ran was an
  // upgrade.
  EXPECT_TRUE(capture.Contains(6, "insert version 0"));
  EXPECT_EQ(VersionRows(), "0");
}

// A stored version of -1 is a row: moving on from it updates that row
// instead of adding a second one that would never be read.
TEST_F(SQLiteOpenHelperTest, StoredMinusOneIsUpdatedNotDuplicated) {
  MakeVersionedFile(-1);
  for (int round = 0; round < 2; ++round) {
    RecordingHelper helper;
    ASSERT_TRUE(helper.OpenOrCreate(path_, 2));
    // Round 0 moves the version from -1 to 2. Round 1 must read 2 back and only open; a leftover
    // -1 would show as a second upgrade.
    EXPECT_EQ(helper.calls, round == 0 ? (Calls{"upgrade -1->2+", "open"}) : (Calls{"open"}));
    helper.Close();
  }
  EXPECT_EQ(VersionRows(), "2");
}

TEST_F(SQLiteOpenHelperTest, GetDatabaseAndCloseMoveTheDatabaseOut) {
  RecordingHelper helper;
  ASSERT_TRUE(helper.OpenOrCreate(path_, 1));
  // Copied while the helper still holds the database, so both objects point to the same one.
  RecordingHelper copy(helper);
  auto first = helper.GetDatabase();
  EXPECT_TRUE(first);
  // The first call moved the database out, so the helper has none left, yet Close still runs its
  // hook, with an empty pointer.
  EXPECT_FALSE(helper.GetDatabase());
  helper.Close();
  EXPECT_EQ(helper.calls.back(), "close(empty)");
  EXPECT_EQ(copy.GetDatabase(), first);  // the copy shares the database

  // A helper that was emptied or closed can be opened again.
  ASSERT_TRUE(helper.OpenOrCreate(path_, 1));
  helper.Close();
  EXPECT_EQ(helper.calls.back(), "close");
  EXPECT_FALSE(helper.GetDatabase());
}

TEST_F(SQLiteOpenHelperTest, UnopenableFileRunsNoHook) {
  RecordingHelper helper;
  EXPECT_FALSE(helper.OpenOrCreate(dir_.File("missing/app.db"), 1));
  EXPECT_TRUE(helper.calls.empty());
  EXPECT_FALSE(helper.GetDatabase());
}

// Another connection holds the file exclusively: the opener cannot tell
// whether it is versioned, so it must not create a schema over it.
TEST_F(SQLiteOpenHelperTest, ExclusivelyLockedFileFailsCleanly) {
  MakeVersionedFile(1);
  hbtest::RawConnection holder(path_);
  // In rollback-journal mode an exclusive lock keeps other connections even from reading, so the
  // opener's look for its config table fails.
  ASSERT_EQ(holder.Exec("BEGIN EXCLUSIVE;"), SQLITE_OK);
  {
    RecordingHelper helper;
    hbtest::LogCapture capture;
    // Version 2 differs from the stored 1, so an opener that got past the lock would have recorded
    // an upgrade.
    EXPECT_FALSE(helper.OpenOrCreate(path_, 2));
    EXPECT_TRUE(helper.calls.empty());
    EXPECT_FALSE(helper.GetDatabase());
    EXPECT_TRUE(capture.Contains(3, "database is locked"));
  }
  ASSERT_EQ(holder.Exec("COMMIT;"), SQLITE_OK);
  RecordingHelper helper;
  // Opening at the old version with just "open" shows that the failed attempt changed nothing.
  ASSERT_TRUE(helper.OpenOrCreate(path_, 1));
  EXPECT_EQ(helper.calls, (Calls{"open"}));
  helper.Close();
  EXPECT_EQ(VersionRows(), "1");
  EXPECT_EQ(Raw("SELECT v FROM items;"), "kept");
}

// Another writer holds the reserved lock: reads pass, the version write
// fails, and the migration is rolled back.
TEST_F(SQLiteOpenHelperTest, VersionWriteFailureRollsBack) {
  MakeVersionedFile(1);
  hbtest::RawConnection writer(path_);
  ASSERT_EQ(writer.Exec("BEGIN IMMEDIATE;"), SQLITE_OK);
  {
    RecordingHelper helper;
    EXPECT_FALSE(helper.OpenOrCreate(path_, 2));
    // The version could be read, so the upgrade hook ran before the write failed; "open" is
    // missing because the opener gave up.
    EXPECT_EQ(helper.calls, (Calls{"upgrade 1->2+"}));
    EXPECT_FALSE(helper.GetDatabase());
  }
  ASSERT_EQ(writer.Exec("COMMIT;"), SQLITE_OK);
  EXPECT_EQ(VersionRows(), "1");
}

TEST_F(SQLiteOpenHelperTest, FailedCreationLeavesTheFileEmpty) {
  // A view named db_config is no table, and the table cannot be created.
  ASSERT_EQ(hbtest::RawConnection(path_).Exec("CREATE VIEW db_config AS SELECT 1 AS x;"),
            SQLITE_OK);
  RecordingHelper helper;
  // The opener finds no table of that name and treats the file as new, but the view already holds
  // the name, so creation fails before the create hook is reached.
  EXPECT_FALSE(helper.OpenOrCreate(path_, 1));
  EXPECT_TRUE(helper.calls.empty());
  EXPECT_FALSE(helper.GetDatabase());
  EXPECT_EQ(Raw("SELECT group_concat(type || ':' || name) FROM sqlite_master;"), "view:db_config");
}

TEST_F(SQLiteOpenHelperTest, RefusedCommitRollsTheCreationBack) {
  // This connection holds no lock yet. It takes one inside the hook, after the opener has begun
  // its transaction, so that only the final commit is refused.
  hbtest::RawConnection reader(path_);
  RecordingHelper helper;
  helper.on_create = [&](SQLiteDatabase& db) {
    RunSql(db, "CREATE TABLE items(v TEXT);");
    // A reader that holds its shared lock keeps the commit from writing.
    ASSERT_EQ(reader.Exec("BEGIN; SELECT COUNT(*) FROM sqlite_master;"), SQLITE_OK);
  };
  EXPECT_FALSE(helper.OpenOrCreate(path_, 1));
  EXPECT_EQ(helper.calls, (Calls{"create+"}));
  // The reader must let go of its lock first; then no trace of items or db_config may be found.
  ASSERT_EQ(reader.Exec("COMMIT;"), SQLITE_OK);
  EXPECT_EQ(Raw("SELECT COUNT(*) FROM sqlite_master;"), "0");

  helper.calls.clear();
  helper.on_create = nullptr;
  // The same helper can try again. The file is empty, so it runs the create hook a second time
  // rather than an upgrade.
  ASSERT_TRUE(helper.OpenOrCreate(path_, 1));
  EXPECT_EQ(helper.calls, (Calls{"create+", "open"}));
}

TEST_F(SQLiteOpenHelperTest, HookThatEndsTheTransactionIsNoFailure) {
  RecordingHelper helper;
  // The opener finds its transaction already ended by the hook and must not take that for a failed
  // commit.
  helper.on_create = [](SQLiteDatabase& db) { db.CommitTransaction(); };
  ASSERT_TRUE(helper.OpenOrCreate(path_, 1));
  EXPECT_EQ(helper.calls, (Calls{"create+", "open"}));
  helper.Close();
  helper.calls.clear();
  // On an upgrade the version is written after the hook. The rollback here therefore does not undo
  // it, and 2 is stored even though the opener's transaction is gone.
  helper.on_migrate = [](SQLiteDatabase& db) { db.RollbackTransaction(); };
  ASSERT_TRUE(helper.OpenOrCreate(path_, 2));
  EXPECT_EQ(helper.calls, (Calls{"upgrade 1->2+", "open"}));
  helper.Close();
  EXPECT_EQ(VersionRows(), "2");
}

TEST_F(SQLiteOpenHelperTest, HookThatTakesTheDatabaseOutIsNoFailure) {
  RecordingHelper helper;
  std::shared_ptr<SQLiteDatabase> taken;
  // The hook empties the helper while OpenOrCreate is still running, so the opener needs its own
  // reference to write, commit and call OnOpen.
  helper.on_create = [&](SQLiteDatabase&) { taken = helper.GetDatabase(); };
  ASSERT_TRUE(helper.OpenOrCreate(path_, 1));
  EXPECT_EQ(helper.calls, (Calls{"create+", "open"}));
  EXPECT_TRUE(taken);
  // The opener does not put the database back: whoever took it out keeps it.
  EXPECT_FALSE(helper.GetDatabase());
  taken.reset();
  EXPECT_EQ(VersionRows(), "1");
}

TEST_F(SQLiteOpenHelperTest, HasTableCountsOnlyTables) {
  RecordingHelper helper;
  helper.on_create = [](SQLiteDatabase& db) {
    RunSql(db, "CREATE TABLE items(v TEXT);");
    RunSql(db, "CREATE VIEW items_view AS SELECT v FROM items;");
    RunSql(db, "CREATE INDEX items_index ON items(v);");
  };
  ASSERT_TRUE(helper.OpenOrCreate(path_, 1));
  auto db = helper.GetDatabase();
  EXPECT_TRUE(SQLiteOpenHelper::HasTable(db, "items"));
  EXPECT_TRUE(SQLiteOpenHelper::HasTable(db, "db_config"));
  // The last name would make a condition match every row if it were pasted into the SQL text; it
  // has to count as one odd name that no table has.
  for (const char* name : {"items_view", "items_index", "missing", "items' OR '1'='1"}) {
    EXPECT_FALSE(SQLiteOpenHelper::HasTable(db, name)) << name;
  }
}

class UpgradeColumnTest : public SQLiteOpenHelperTest {
 protected:
  void SetUp() override {
    // The base sets path_, which the open below needs.
    SQLiteOpenHelperTest::SetUp();
    helper_.on_create = [](SQLiteDatabase& db) {
      RunSql(db, "CREATE TABLE items(v TEXT);");
      RunSql(db, "INSERT INTO items VALUES ('a');");
      // A table name with a quote in it, to show that names reach the queries unbroken.
      RunSql(db, "CREATE TABLE \"it's\"(x);");
    };
    ASSERT_TRUE(helper_.OpenOrCreate(path_, 1));
    db_ = helper_.GetDatabase();
  }
  std::string Columns(const std::string& table) {
    auto cursor = db_->CreateStatement("SELECT group_concat(name) FROM pragma_table_info(?);");
    cursor->BindText(1, table);
    auto rows = cursor->Query();
    return rows->MoveToNext() ? rows->GetString(0) : "<none>";
  }

  RecordingHelper helper_;
  std::shared_ptr<SQLiteDatabase> db_;
};

TEST_F(UpgradeColumnTest, IsColumnExistsBindsBothNames) {
  EXPECT_TRUE(RecordingHelper::IsColumnExists(db_, "items", "v"));
  EXPECT_TRUE(RecordingHelper::IsColumnExists(db_, "it's", "x"));
  EXPECT_FALSE(RecordingHelper::IsColumnExists(db_, "items", "w"));
  EXPECT_FALSE(RecordingHelper::IsColumnExists(db_, "missing", "v"));
  // Pasted into the query, this name would add a row of its own and look like a hit.
  EXPECT_FALSE(RecordingHelper::IsColumnExists(db_, "items') UNION SELECT 1 --", "v"));
}

TEST_F(UpgradeColumnTest, AddsOnlyMissingColumns) {
  using Column = SQLiteOpenHelper::DatabaseUpgradeColumn;
  const Column columns[] = {
      {0, "items", "TEXT", "v", ""},               // exists: skipped
      {2, "items", "INTEGER", "n", "7"},           // with a default
      {2, "items", "NOT A TYPE (", "broken", ""},  // fails; the loop goes on
      {2, "items", "TEXT", "t", ""},
  };
  // Equal versions and a missing column array are refused, while a count of 0 succeeds with
  // nothing to do. None of the three calls touches the table.
  EXPECT_FALSE(RecordingHelper::UpgradeColumn(db_, 1, 1, columns, 4));
  EXPECT_FALSE(RecordingHelper::UpgradeColumn(db_, 1, 2, nullptr, 4));
  EXPECT_TRUE(RecordingHelper::UpgradeColumn(db_, 1, 2, columns, 0));
  EXPECT_EQ(Columns("items"), "v");

  hbtest::LogCapture capture;
  // The result is true although the third entry fails, so success does not mean that every column
  // was added. The log or the table itself tells.
  EXPECT_TRUE(RecordingHelper::UpgradeColumn(db_, 1, 2, columns, 4));
  EXPECT_EQ(Columns("items"), "v,n,t");
  EXPECT_TRUE(capture.Contains(6, "ALTER TABLE items ADD n INTEGER DEFAULT (7)"));
  EXPECT_FALSE(capture.Contains("ADD v"));
  auto cursor = db_->CreateStatement("SELECT n, t FROM items;")->Query();
  ASSERT_TRUE(cursor->MoveToNext());
  // The row 'a' was there before the column, and SQLite gives existing rows the default of an
  // added column.
  EXPECT_EQ(cursor->GetInt64(0), 7);
  // Running it again finds everything in place.
  capture.Clear();
  // Going from 2 to 1 is accepted as well; only equal versions are refused. Columns n and t exist
  // by now, so no statement is run for them.
  EXPECT_TRUE(RecordingHelper::UpgradeColumn(db_, 2, 1, columns, 4));
  EXPECT_FALSE(capture.Contains("ADD n"));
  EXPECT_FALSE(capture.Contains("ADD t"));
}

}  // namespace
}  // namespace base::database
