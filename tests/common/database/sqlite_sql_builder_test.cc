#include "common/database/sqlite_sql_builder.h"

#include <gtest/gtest.h>

#include <string>

#include "common/database/sqlite_database.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace base::database {
namespace {

using B = SQLiteSqlBuilder;

struct Case {
  const char* name;
  std::string built;
  const char* expected;
};

TEST(SQLiteSqlBuilderTest, ExactTexts) {
  const Case cases[] = {
      {"alter", B::BuildAlterTableSql("t", "ADD", "c", "INTEGER"), "ALTER TABLE t ADD c INTEGER"},
      {"alter default", B::BuildAlterTableSqlWithDefault("t", "ADD", "c", "TEXT", "'x'"),
       "ALTER TABLE t ADD c TEXT DEFAULT ('x')"},
      {"clear", B::BuildClearTableSql("t"), "DELETE FROM t;"},
      {"count", B::BuildCountSql("t", "*"), "SELECT COUNT(*) FROM t;"},
      {"count where", B::BuildCountSql("t", "a = ?", "id"), "SELECT COUNT(id) FROM t WHERE a = ?;"},
      {"count null cond", B::BuildCountSql("t", nullptr, "*"), "SELECT COUNT(*) FROM t;"},
      {"count empty cond", B::BuildCountSql("t", "", "*"), "SELECT COUNT(*) FROM t;"},
      {"count blank cond", B::BuildCountSql("t", " ", "*"), "SELECT COUNT(*) FROM t WHERE  ;"},
      {"count cond with ;", B::BuildCountSql("t", "a = ?;", "*"),
       "SELECT COUNT(*) FROM t WHERE a = ?;;"},
      {"create", B::BuildCreateTableSql("t", "a INTEGER, b TEXT"),
       "CREATE TABLE t(a INTEGER, b TEXT);"},
      {"create key", B::BuildCreateTableSql("t", "a INTEGER, b TEXT", "a, b"),
       "CREATE TABLE t(a INTEGER, b TEXT, PRIMARY KEY(a, b));"},
      {"create ine", B::BuildCreateTableSqlIfNotExists("t", "a INTEGER"),
       "CREATE TABLE IF NOT EXISTS t(a INTEGER);"},
      {"create ine key", B::BuildCreateTableSqlIfNotExists("t", "a INTEGER", "a"),
       "CREATE TABLE IF NOT EXISTS t(a INTEGER, PRIMARY KEY(a));"},
      {"delete", B::BuildDeleteSql("t"), "DELETE FROM t;"},
      {"delete where", B::BuildDeleteSql("t", "a = ?"), "DELETE FROM t WHERE a = ?;"},
      {"delete null cond", B::BuildDeleteSql("t", nullptr), "DELETE FROM t;"},
      {"drop", B::BuildDropTableSql("t"), "DROP TABLE IF EXISTS t;"},
      {"insert", B::BuildInsertSql("t", "a, b", "?,?"), "INSERT INTO t (a, b) VALUES (?,?);"},
      {"insert or replace", B::BuildInsertOrReplaceSql("t", "a", "?"),
       "INSERT OR REPLACE INTO t (a) VALUES (?);"},
      {"replace", B::BuildReplaceSql("t", "a, b", "?,?"), "REPLACE INTO t (a, b) VALUES (?,?);"},
      {"replace where", B::BuildReplaceSql("t", "a", "b = 1", "?"),
       "REPLACE INTO t (a) VALUES (?) WHERE b = 1;"},
      {"replace null cond", B::BuildReplaceSql("t", "a", nullptr, "?"),
       "REPLACE INTO t (a) VALUES (?);"},
      {"update", B::BuildUpdateSql("t", "a = ?", "b = ?"), "UPDATE t SET a = ? WHERE b = ?;"},
      {"update all", B::BuildUpdateSql("t", "a = ?", ""), "UPDATE t SET a = ?;"},
      {"query", B::BuildQuerySql("t", "a, b"), "SELECT a, b FROM t;"},
      {"query where", B::BuildQuerySql("t", "a = ?", "b"), "SELECT b FROM t WHERE a = ?;"},
      {"query null cond", B::BuildQuerySql("t", nullptr, "b"), "SELECT b FROM t;"},
      {"query order", B::BuildQuerySql("t", "a = ?", "b", "c"),
       "SELECT b FROM t WHERE a = ? ORDER BY c;"},
      {"query asc", B::BuildQuerySql("t", nullptr, "b", "c", false), "SELECT b FROM t ORDER BY c;"},
      {"query desc", B::BuildQuerySql("t", "a = ?", "b", "c", true),
       "SELECT b FROM t WHERE a = ? ORDER BY c DESC;"},
      {"query limit", B::BuildQuerySql("t", nullptr, "b", "c", false, 10),
       "SELECT b FROM t ORDER BY c  LIMIT 10;"},
      {"query desc limit", B::BuildQuerySql("t", "a = ?", "b", "c", true, 10),
       "SELECT b FROM t WHERE a = ? ORDER BY c DESC  LIMIT 10;"},
      {"query offset", B::BuildQuerySql("t", "", "b", "c", false, 10, 20),
       "SELECT b FROM t ORDER BY c  LIMIT 10 OFFSET 20;"},
      {"query desc offset max",
       B::BuildQuerySql("t", "a = ?", "b", "c", true, UINT64_MAX, UINT64_MAX),
       "SELECT b FROM t WHERE a = ? ORDER BY c DESC  LIMIT 18446744073709551615 OFFSET "
       "18446744073709551615;"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.built, c.expected) << c.name;
}

TEST(SQLiteSqlBuilderTest, OnlyAlterAndInsertOrReplaceLogTheirText) {
  hbtest::LogCapture capture;
  B::BuildAlterTableSql("t", "ADD", "c", "INTEGER");
  B::BuildAlterTableSqlWithDefault("t", "ADD", "d", "TEXT", "''");
  B::BuildInsertOrReplaceSql("t", "a", "?");
  B::BuildInsertSql("t", "a", "?");
  B::BuildQuerySql("t", "a");
  auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].message, "ALTER TABLE t ADD c INTEGER");
  EXPECT_EQ(entries[1].message, "ALTER TABLE t ADD d TEXT DEFAULT ('')");
  EXPECT_EQ(entries[2].message, "INSERT OR REPLACE INTO t (a) VALUES (?);");
  for (const auto& entry : entries) EXPECT_EQ(entry.level, 6);
}

// The engine compiles the first statement of a text ending in ";;", and
// rejects a WHERE after the value list.
TEST(SQLiteSqlBuilderTest, EngineAcceptsDoubleSemicolonRejectsReplaceWhere) {
  hbtest::TempDir dir;
  auto db = OpenOrCreateDatabase(dir.File("b.db"));
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->CreateStatement(B::BuildCreateTableSql("t", "a INTEGER"))->Execute());
  EXPECT_TRUE(db->CreateStatement(B::BuildCountSql("t", "a = ?;", "*")));
  hbtest::LogCapture capture;
  EXPECT_FALSE(db->CreateStatement(B::BuildReplaceSql("t", "a", "a = 1", "?")));
  EXPECT_TRUE(capture.Contains(3, "create statement err[ near \"WHERE\": syntax error]."));
}

}  // namespace
}  // namespace base::database
