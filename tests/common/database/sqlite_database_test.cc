/*
 * Exercises the SQLite wrapper against real files: values bound and read back, statement and
 * cursor states, transactions, object lifetimes and the way a database file is opened. Most tests
 * share a fixture that opens a new database with one table. Where the wrapper's own view is not
 * enough, a test checks from outside, through a second raw connection, the log, file modes or the
 * process's open descriptors.
 */
#include "common/database/sqlite_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

#include "tests/common/database/raw_connection.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace base::database {
namespace {

using namespace std::string_literals;

// How many descriptors of this process are open on `path`.
int OpenDescriptorsOn(const std::string& path) {
  // The links in /proc/self/fd name resolved paths, so the path must be resolved too before
  // comparing. The file has to exist, or canonical throws.
  std::string target = std::filesystem::canonical(path).string();
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // A descriptor may be gone by the time its link is read; the error form then gives an empty
    // path, which matches nothing.
    if (std::filesystem::read_symlink(entry.path(), error).string() == target) ++count;
  }
  return count;
}

class SQLiteDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("test.db");
    db_ = OpenOrCreateDatabase(path_);
    ASSERT_TRUE(db_);
    ASSERT_TRUE(Run("CREATE TABLE t(id INTEGER PRIMARY KEY, i INTEGER, d REAL, s TEXT, b BLOB);"));
  }

  // False both when the text does not compile (no statement) and when running it fails.
  bool Run(const std::string& sql) {
    auto statement = db_->CreateStatement(sql);
    return statement && statement->Execute();
  }

  // Answers -1 when no row could be read, which no real count equals.
  int64_t Count(const std::string& table = "t") {
    auto cursor = db_->CreateStatement("SELECT COUNT(*) FROM " + table + ";")->Query();
    return cursor->MoveToNext() ? cursor->GetInt64(0) : -1;
  }

  // Members are destroyed in reverse order, so the database handle goes before the directory that
  // holds its file.
  hbtest::TempDir dir_;
  std::string path_;
  std::shared_ptr<SQLiteDatabase> db_;
};

TEST_F(SQLiteDatabaseTest, ValuesRoundTripWithZeroBytes) {
  // The s suffix keeps the zero bytes: this text has 4 bytes, while a plain C string would end
  // after "a".
  const std::string text_with_nul = "a\0b\0"s;
  const std::string blob = "\x00\xff\x01\x00"s;
  auto insert = db_->CreateStatement("INSERT INTO t (i, d, s, b) VALUES (?, ?, ?, ?);");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(insert->BindInt(1, INT64_MIN));
  ASSERT_TRUE(insert->BindDouble(2, -1.5));
  ASSERT_TRUE(insert->BindText(3, text_with_nul));
  ASSERT_TRUE(insert->BindBlob(4, blob));
  ASSERT_TRUE(insert->Execute());
  // Bindings survive Reset; only the changed one is bound again.
  ASSERT_TRUE(insert->Reset());
  // The second row therefore differs from the first only in column i, which becomes 1.
  ASSERT_TRUE(insert->BindBool(1, true));
  ASSERT_TRUE(insert->Execute());

  auto cursor =
      db_->CreateStatement("SELECT i, d, s, b, length(s), typeof(s) FROM t ORDER BY id;")->Query();
  ASSERT_TRUE(cursor->MoveToNext());
  EXPECT_EQ(cursor->GetInt64(0), INT64_MIN);
  EXPECT_EQ(cursor->GetDouble(1), -1.5);
  EXPECT_EQ(cursor->GetString(2), text_with_nul);
  EXPECT_EQ(cursor->GetBlob(3), blob);
  // The text stayed text in spite of its zero bytes; it was not stored as a blob.
  EXPECT_EQ(cursor->GetString(5), "text");
  ASSERT_TRUE(cursor->MoveToNext());
  EXPECT_TRUE(cursor->GetBool(0));
  EXPECT_EQ(cursor->GetInt64(0), 1);
  EXPECT_EQ(cursor->GetString(2), text_with_nul);
  EXPECT_FALSE(cursor->MoveToNext());
  EXPECT_FALSE(cursor->Failed());
}

TEST_F(SQLiteDatabaseTest, NullAndEmptyValues) {
  auto insert = db_->CreateStatement("INSERT INTO t (i, d, s, b) VALUES (?, ?, ?, ?);");
  ASSERT_TRUE(insert->BindNull(1));
  ASSERT_TRUE(insert->BindNull(2));
  // An empty string must be stored as a value of length zero, not as NULL. SQLite binds NULL when
  // it is given a null data pointer, so the typeof checks below tell the two apart.
  ASSERT_TRUE(insert->BindText(3, ""));
  ASSERT_TRUE(insert->BindBlob(4, ""));
  ASSERT_TRUE(insert->Execute());

  auto cursor =
      db_->CreateStatement("SELECT i, d, s, b, typeof(s), typeof(b), length(b), NULL FROM t;")
          ->Query();
  ASSERT_TRUE(cursor->MoveToNext());
  // Columns 0 and 1 are NULL here, and each getter answers the zero or empty value of its type.
  EXPECT_EQ(cursor->GetInt64(0), 0);
  EXPECT_EQ(cursor->GetDouble(1), 0.0);
  EXPECT_EQ(cursor->GetString(0), "");
  EXPECT_EQ(cursor->GetBlob(0), "");
  EXPECT_FALSE(cursor->GetBool(0));
  EXPECT_EQ(cursor->GetString(4), "text");
  EXPECT_EQ(cursor->GetString(5), "blob");
  EXPECT_EQ(cursor->GetInt64(6), 0);
  EXPECT_EQ(cursor->GetString(7), "");
  EXPECT_EQ(cursor->GetBlob(7), "");
}

TEST_F(SQLiteDatabaseTest, ExecuteOnRowYieldingStatementFails) {
  Run("INSERT INTO t (i) VALUES (1);");
  hbtest::LogCapture capture;
  // Execute succeeds only for a statement that finishes without giving a row; the logged text is
  // SQLite's message for SQLITE_ROW.
  EXPECT_FALSE(db_->CreateStatement("SELECT i FROM t;")->Execute());
  EXPECT_TRUE(capture.Contains(3, "Execute error:another row available"));
}

TEST_F(SQLiteDatabaseTest, StatementAfterQueryHoldsNothing) {
  auto statement = db_->CreateStatement("SELECT i FROM t WHERE i = ?;");
  // Query moves the compiled statement into the cursor. The statement object stays usable but
  // empty: binds and Execute fail with the misuse message, while Reset has nothing to do and
  // succeeds.
  auto cursor = statement->Query();
  EXPECT_FALSE(cursor->MoveToNext());  // no row matches
  EXPECT_FALSE(cursor->Failed());

  hbtest::LogCapture capture;
  const std::string misuse = "bad parameter or other API misuse";
  EXPECT_FALSE(statement->BindInt(1, 1));
  EXPECT_FALSE(statement->BindDouble(1, 1));
  EXPECT_FALSE(statement->BindText(1, "x"));
  EXPECT_FALSE(statement->BindBlob(1, "x"));
  EXPECT_FALSE(statement->BindBool(1, true));
  EXPECT_FALSE(statement->BindNull(1));
  EXPECT_FALSE(statement->Execute());
  EXPECT_TRUE(statement->Reset());
  for (const char* prefix :
       {"BindInt error:", "BindDouble error:", "BindText error:", "BindBlob error:",
        "BindBool error:", "BindNull error:", "Execute error:"}) {
    EXPECT_TRUE(capture.Contains(3, prefix + misuse)) << prefix;
  }
  // A second Query still answers a cursor, one without rows, so the result can be used without a
  // null test.
  EXPECT_FALSE(statement->Query()->MoveToNext());
}

TEST_F(SQLiteDatabaseTest, BindOutOfRangeFails) {
  hbtest::LogCapture capture;
  auto statement = db_->CreateStatement("INSERT INTO t (i) VALUES (?);");
  // The statement has one parameter. Parameters count from 1, unlike the cursor's columns, which
  // count from 0.
  EXPECT_FALSE(statement->BindInt(2, 1));
  EXPECT_TRUE(capture.Contains(3, "BindInt error:column index out of range"));
}

TEST_F(SQLiteDatabaseTest, OnlyFirstStatementOfTextRuns) {
  // SQLite compiles up to the end of the first statement and leaves the rest, so the row with 2 is
  // never inserted.
  ASSERT_TRUE(Run("INSERT INTO t (i) VALUES (1); INSERT INTO t (i) VALUES (2);"));
  EXPECT_EQ(Count(), 1);
}

TEST_F(SQLiteDatabaseTest, TextWithoutStatementGivesEmptyStatement) {
  for (const char* sql : {"", "   ", "-- only a comment"}) {
    // For such text SQLite reports success but gives no compiled statement. The wrapper answers an
    // object all the same, unlike for text that fails to compile, where it answers null.
    auto statement = db_->CreateStatement(sql);
    ASSERT_TRUE(statement) << sql;
    EXPECT_FALSE(statement->Query()->MoveToNext()) << sql;
  }
}

TEST_F(SQLiteDatabaseTest, CompileFailureIsLoggedWithEngineMessage) {
  hbtest::LogCapture capture;
  EXPECT_FALSE(db_->CreateStatement("SELECT * FROM missing;"));
  EXPECT_TRUE(capture.Contains(3, "create statement err[ no such table: missing]."));
}

TEST_F(SQLiteDatabaseTest, CursorLogsStepErrorAndStaysEnded) {
  hbtest::LogCapture capture;
  // abs() of the smallest integer overflows while stepping, not compiling.
  auto cursor = db_->CreateStatement("SELECT abs(-9223372036854775807 - 1);")->Query();
  EXPECT_FALSE(cursor->MoveToNext());
  // MoveToNext answers false both at the end of the rows and on an error; Failed tells which it
  // was.
  EXPECT_TRUE(cursor->Failed());
  EXPECT_TRUE(capture.Contains(3, "MoveToNext error:SQL logic error"));
  EXPECT_FALSE(cursor->MoveToNext());
}

TEST_F(SQLiteDatabaseTest, ExhaustedCursorDoesNotRestart) {
  Run("INSERT INTO t (i) VALUES (7);");
  auto cursor = db_->CreateStatement("SELECT i FROM t;")->Query();
  ASSERT_TRUE(cursor->MoveToNext());
  EXPECT_FALSE(cursor->MoveToNext());
  // Stepping a finished SQLite statement again restarts it, so a cursor that did not remember its
  // end would return the row with 7 once more here.
  EXPECT_FALSE(cursor->MoveToNext());
  EXPECT_FALSE(cursor->Failed());
}

TEST_F(SQLiteDatabaseTest, TransactionOperationsAnswerTheEngine) {
  // Without an open transaction the engine refuses each of the three, and the wrapper passes that
  // on.
  EXPECT_FALSE(db_->CommitTransaction());
  EXPECT_FALSE(db_->RollbackTransaction());
  EXPECT_FALSE(db_->EndTransaction());
  EXPECT_FALSE(db_->IsInTransaction());
  ASSERT_TRUE(db_->BeginTransaction());
  EXPECT_TRUE(db_->IsInTransaction());
  // SQLite does not nest transactions: the second begin fails and leaves the first one open, as
  // the rollback below shows.
  EXPECT_FALSE(db_->BeginTransaction());
  Run("INSERT INTO t (i) VALUES (1);");
  EXPECT_TRUE(db_->RollbackTransaction());
  EXPECT_EQ(Count(), 0);
  ASSERT_TRUE(db_->BeginTransaction());
  Run("INSERT INTO t (i) VALUES (1);");
  // EndTransaction commits, so this time the row stays.
  EXPECT_TRUE(db_->EndTransaction());
  EXPECT_EQ(Count(), 1);
}

TEST_F(SQLiteDatabaseTest, NestedGuardCommitsTheOuterTransactionEarly) {
  ASSERT_TRUE(db_->BeginTransaction());
  Run("INSERT INTO t (i) VALUES (1);");
  {
    auto inner = db_->CreateAutoTransactionHolder();  // its begin fails
    Run("INSERT INTO t (i) VALUES (2);");
  }
  // When the inner guard goes, it ends whatever transaction is open, although its own begin
  // failed. That commits rows 1 and 2 together and leaves the outer code nothing to roll back or
  // commit.
  EXPECT_FALSE(db_->IsInTransaction());
  EXPECT_FALSE(db_->RollbackTransaction());
  EXPECT_FALSE(db_->CommitTransaction());
  EXPECT_EQ(Count(), 2);
}

TEST_F(SQLiteDatabaseTest, GuardRollbackBeforeEnd) {
  {
    auto guard = db_->CreateAutoTransactionHolder();
    Run("INSERT INTO t (i) VALUES (1);");
    // The guard then finds no transaction to end, and its attempt must not bring the row back.
    EXPECT_TRUE(db_->RollbackTransaction());
  }
  EXPECT_EQ(Count(), 0);
}

TEST_F(SQLiteDatabaseTest, GuardKeepsItsDatabaseAlive) {
  auto guard = db_->CreateAutoTransactionHolder();
  Run("INSERT INTO t (i) VALUES (1);");
  // The guard shares ownership of the database, so dropping this reference does not close the
  // connection.
  db_.reset();
  guard.reset();  // commits on the still open connection
  hbtest::RawConnection raw(path_);
  EXPECT_EQ(raw.Scalar("SELECT COUNT(*) FROM t;"), "1");
}

// A statement that outlives its database keeps the connection only until it
// is finalized; then the file is closed and the open transaction's lock goes.
TEST_F(SQLiteDatabaseTest, StatementOutlivingDatabaseReleasesConnection) {
  ASSERT_TRUE(db_->BeginTransaction());
  ASSERT_TRUE(Run("INSERT INTO t (i) VALUES (1);"));
  // A plain statement and a cursor are both kept, since either one alone must hold the connection
  // open.
  auto statement = db_->CreateStatement("SELECT i FROM t;");
  auto cursor = db_->CreateStatement("SELECT i FROM t;")->Query();
  db_.reset();
  EXPECT_GT(OpenDescriptorsOn(path_), 0);
  statement.reset();
  cursor.reset();
  EXPECT_EQ(OpenDescriptorsOn(path_), 0);
  hbtest::RawConnection raw(path_);
  // An exclusive transaction starts only when no other connection holds a lock on the file.
  EXPECT_EQ(raw.Exec("BEGIN EXCLUSIVE;"), SQLITE_OK);
  // The insert was never committed, so closing the connection undid it.
  EXPECT_EQ(raw.Scalar("SELECT COUNT(*) FROM t;"), "0");
}

TEST(OpenOrCreateDatabaseTest, MissingDirectoryFailsWithCannotOpen) {
  hbtest::TempDir dir;
  hbtest::LogCapture capture;
  // SQLite creates a missing file but not a missing directory; 14 is SQLITE_CANTOPEN.
  EXPECT_FALSE(OpenOrCreateDatabase(dir.File("missing/x.db")));
  EXPECT_TRUE(capture.Contains(1, "code = 14"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

TEST(OpenOrCreateDatabaseTest, NewFileIsOwnerOnly) {
  hbtest::TempDir dir;
  const std::string path = dir.File("new.db");
  auto db = OpenOrCreateDatabase(path);
  ASSERT_TRUE(db);
  // The rollback journal exists only while a writing transaction is open, so its mode is read
  // before the commit. It holds page contents and must be as private as the database.
  ASSERT_TRUE(db->BeginTransaction());
  ASSERT_TRUE(db->CreateStatement("CREATE TABLE t(a);")->Execute());
  struct stat journal;
  ASSERT_EQ(::stat((path + "-journal").c_str(), &journal), 0);
  EXPECT_EQ(journal.st_mode & 0777, 0600u);
  EXPECT_TRUE(db->CommitTransaction());
  struct stat status;
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(OpenOrCreateDatabaseTest, MemoryDatabaseCreatesNoFile) {
  hbtest::TempDir dir;
  std::filesystem::path previous = std::filesystem::current_path();
  // If the name were taken as a file, the file would appear in this empty directory. The old
  // working directory is restored before the assertion, which would leave the test early on
  // failure.
  std::filesystem::current_path(dir.path());
  auto db = OpenOrCreateDatabase(":memory:");
  std::filesystem::current_path(previous);
  ASSERT_TRUE(db);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Opens a read-only database as the current (non-root) user; answers what
// went wrong, or an empty text.
std::string OpenReadOnlyFileAsUser(const std::string& path) {
  {
    hbtest::RawConnection raw(path);
    if (raw.Exec("CREATE TABLE t(a); INSERT INTO t VALUES (1);") != SQLITE_OK) return "setup";
  }
  // The raw connection is closed by now. Mode 0400 lets the owner read only, so the write access
  // test fails on opening and the opener has to change the mode to 0600.
  if (::chmod(path.c_str(), 0400) != 0) return "chmod";
  hbtest::LogCapture capture;
  auto db = OpenOrCreateDatabase(path);
  if (!db) return "open failed";
  if (!capture.Contains(3, "access db failed")) return "no access line";
  if (!capture.Contains(6, "chmod file = 1")) return "no chmod line";
  struct stat status;
  if (::stat(path.c_str(), &status) != 0 || (status.st_mode & 0777) != 0600) return "mode";
  // The mode alone does not prove that the connection can write, so a row is inserted.
  auto insert = db->CreateStatement("INSERT INTO t VALUES (2);");
  if (!insert || !insert->Execute()) return "write";
  return "";
}

TEST(OpenOrCreateDatabaseTest, ReadOnlyFileIsMadeOwnerWritable) {
  if (::geteuid() != 0) {
    hbtest::TempDir dir;
    EXPECT_EQ(OpenReadOnlyFileAsUser(dir.File("ro.db")), "");
    return;
  }
  // The superuser passes every access test: drop to "nobody" in a child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs this block in a newly started process, so the dropped privileges do
  // not reach the other tests. The owner and group are changed while still root, and setgid comes
  // before setuid, which takes away the right to change groups. The inner scope removes the
  // directory first, because _Exit runs no destructors.
  EXPECT_EXIT(
      {
        std::string failure;
        {
          hbtest::TempDir dir("hb_ro");  // "nobody" owns it by the time it goes
          if (::chown(dir.path().c_str(), 65534, 65534) != 0 || ::setgid(65534) != 0 ||
              ::setuid(65534) != 0) {
            fprintf(stderr, "cannot drop privileges\n");
            std::_Exit(2);
          }
          failure = OpenReadOnlyFileAsUser(dir.File("ro.db"));
        }
        fprintf(stderr, "result:%s\n", failure.c_str());
        std::_Exit(failure.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "result:\n");
}

}  // namespace
}  // namespace base::database
