#include "common/database/sqlite_open_helper.h"

#include <sqlite3.h>

#include <mutex>

#include "common/database/sqlite_sql_builder.h"
#include "common/log/logging.h"

namespace base::database {
namespace {

constexpr char kConfigTable[] = "db_config";
constexpr char kConfigColumns[] =
    "id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, f1_int INTEGER, c2_int INTEGER, "
    "c3_text TEXT, c4_blob BLOB";
constexpr char kVersionName[] = "db_version";

std::once_flag g_engine_initialised;

// What a single-value query found. kError means the engine could not answer
// (a failed compile or bind, a locked file, a damaged file): the answer is
// unknown, not "no row".
struct Lookup {
  enum State { kRow, kNoRow, kError } state = kError;
  int64_t value = 0;
};

// Column 0 of the first row of an already bound statement.
Lookup FirstValue(std::unique_ptr<SQLiteStatement> statement) {
  std::unique_ptr<SQLiteCursor> cursor = statement->Query();
  if (cursor->MoveToNext()) return {Lookup::kRow, cursor->GetInt64(0)};
  return {cursor->Failed() ? Lookup::kError : Lookup::kNoRow, 0};
}

Lookup LookupTable(SQLiteDatabase& database, const std::string& table_name) {
  auto statement = database.CreateStatement(
      SQLiteSqlBuilder::BuildCountSql("sqlite_master", "type = ? and name = ?;", "*"));
  if (!statement || !statement->BindText(1, "table") || !statement->BindText(2, table_name)) {
    return {};
  }
  return FirstValue(std::move(statement));
}

Lookup LookupVersion(SQLiteDatabase& database) {
  auto statement =
      database.CreateStatement(SQLiteSqlBuilder::BuildQuerySql(kConfigTable, "name = ?", "f1_int"));
  if (!statement || !statement->BindText(1, kVersionName)) return {};
  return FirstValue(std::move(statement));
}

bool Counted(const Lookup& lookup) { return lookup.state == Lookup::kRow && lookup.value > 0; }

}  // namespace

SQLiteOpenHelper::SQLiteOpenHelper() {
  std::call_once(g_engine_initialised, [] { sqlite3_initialize(); });
}

SQLiteOpenHelper::SQLiteOpenHelper(const SQLiteOpenHelper& other) = default;
SQLiteOpenHelper& SQLiteOpenHelper::operator=(const SQLiteOpenHelper& other) = default;
SQLiteOpenHelper::~SQLiteOpenHelper() = default;

bool SQLiteOpenHelper::OpenOrCreate(const std::string& path, int version) {
  database_ = OpenOrCreateDatabase(path);
  version_ = version;
  // A local owner: a hook that takes the database out of the opener cannot
  // pull it away from under the steps that follow.
  std::shared_ptr<SQLiteDatabase> database = database_;
  if (!database) return false;
  Lookup config = LookupTable(*database, kConfigTable);
  if (config.state == Lookup::kError) return AbortOpen(*database, "looking up db_config");
  bool ready = Counted(config) ? MigrateVersion(database) : CreateNewSchema(database);
  if (!ready) return false;
  OnOpen(database);
  return true;
}

std::shared_ptr<SQLiteDatabase> SQLiteOpenHelper::GetDatabase() { return std::move(database_); }

void SQLiteOpenHelper::Close() { OnClose(std::move(database_)); }

int SQLiteOpenHelper::GetVersion(std::shared_ptr<SQLiteDatabase> database) {
  Lookup version = LookupVersion(*database);
  return version.state == Lookup::kRow ? static_cast<int>(version.value) : -1;
}

bool SQLiteOpenHelper::HasTable(std::shared_ptr<SQLiteDatabase> database,
                                const std::string& table_name) {
  return Counted(LookupTable(*database, table_name));
}

bool SQLiteOpenHelper::IsColumnExists(std::shared_ptr<SQLiteDatabase> database,
                                      const std::string& table_name, std::string column_name) {
  auto statement = database->CreateStatement(
      SQLiteSqlBuilder::BuildCountSql("pragma_table_info(?)", "name = ?", "*"));
  if (!statement || !statement->BindText(1, table_name) || !statement->BindText(2, column_name)) {
    return false;
  }
  return Counted(FirstValue(std::move(statement)));
}

bool SQLiteOpenHelper::UpgradeColumn(std::shared_ptr<SQLiteDatabase> database, int old_version,
                                     int new_version, const DatabaseUpgradeColumn* columns,
                                     size_t count) {
  if (old_version == new_version || columns == nullptr) return false;
  for (size_t i = 0; i < count; ++i) {
    const DatabaseUpgradeColumn& column = columns[i];
    if (IsColumnExists(database, column.table_name, column.column_name)) continue;
    std::string sql = column.default_value.empty()
                          ? SQLiteSqlBuilder::BuildAlterTableSql(column.table_name.c_str(), "ADD",
                                                                 column.column_name.c_str(),
                                                                 column.column_type.c_str())
                          : SQLiteSqlBuilder::BuildAlterTableSqlWithDefault(
                                column.table_name.c_str(), "ADD", column.column_name.c_str(),
                                column.column_type.c_str(), column.default_value.c_str());
    HB_LOG_INFO << sql;
    if (auto statement = database->CreateStatement(sql)) statement->Execute();
  }
  return true;
}

// A new file: db_config, its version row and the host's schema in one
// transaction.
bool SQLiteOpenHelper::CreateNewSchema(const std::shared_ptr<SQLiteDatabase>& database) {
  SQLiteDatabase& db = *database;
  if (!db.BeginTransaction()) return AbortOpen(db, "beginning the creation");
  if (!CreateConfigTable(db)) return AbortOpen(db, "creating db_config");
  if (!InsertVersion(db, version_)) return AbortOpen(db, "writing the version");
  OnCreate(database);
  if (!CommitOwnTransaction(db)) return AbortOpen(db, "committing the creation");
  return true;
}

bool SQLiteOpenHelper::MigrateVersion(const std::shared_ptr<SQLiteDatabase>& database) {
  SQLiteDatabase& db = *database;
  Lookup stored = LookupVersion(db);
  if (stored.state == Lookup::kError) return AbortOpen(db, "reading the version");
  int old_version = stored.state == Lookup::kRow ? static_cast<int>(stored.value) : -1;
  if (old_version == version_) return true;
  if (!db.BeginTransaction()) return AbortOpen(db, "beginning the migration");
  if (version_ > old_version) {
    OnUpgrade(database, old_version, version_);
  } else {
    OnDowngrade(database, old_version, version_);
  }
  // Whether a row exists decides, not its value: a stored -1 is a row too.
  bool written =
      stored.state == Lookup::kRow ? UpdateVersion(db, version_) : InsertVersion(db, version_);
  if (!written) return AbortOpen(db, "writing the version");
  if (!CommitOwnTransaction(db)) return AbortOpen(db, "committing the migration");
  return true;
}

bool SQLiteOpenHelper::CreateConfigTable(SQLiteDatabase& db) {
  auto statement =
      db.CreateStatement(SQLiteSqlBuilder::BuildCreateTableSql(kConfigTable, kConfigColumns));
  return statement && statement->Execute();
}

bool SQLiteOpenHelper::InsertVersion(SQLiteDatabase& db, int version) {
  HB_LOG_INFO << "insert version " << version;
  auto statement =
      db.CreateStatement(SQLiteSqlBuilder::BuildReplaceSql(kConfigTable, "name, f1_int", "?,?"));
  return statement && statement->BindText(1, kVersionName) && statement->BindInt(2, version) &&
         statement->Execute();
}

bool SQLiteOpenHelper::UpdateVersion(SQLiteDatabase& db, int version) {
  HB_LOG_INFO << "update version " << version;
  auto statement =
      db.CreateStatement(SQLiteSqlBuilder::BuildUpdateSql(kConfigTable, "f1_int = ?", "name = ?"));
  return statement && statement->BindInt(1, version) && statement->BindText(2, kVersionName) &&
         statement->Execute();
}

// A hook may have ended the transaction itself; then there is nothing left
// to commit. A commit the engine refuses leaves the transaction to roll back.
bool SQLiteOpenHelper::CommitOwnTransaction(SQLiteDatabase& db) {
  if (!db.IsInTransaction()) return true;
  return db.CommitTransaction();
}

bool SQLiteOpenHelper::AbortOpen(SQLiteDatabase& db, const char* step) {
  HB_LOG_ERROR << "open database failed while " << step;
  if (db.IsInTransaction()) db.RollbackTransaction();
  database_.reset();
  return false;
}

}  // namespace base::database
