#ifndef COMMON_DATABASE_SQLITE_OPEN_HELPER_H_
#define COMMON_DATABASE_SQLITE_OPEN_HELPER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/database/sqlite_database.h"
#include "common/include/base_export.h"

// Opens a database file and keeps its schema version in the table
// "db_config" (one row, name "db_version", version in f1_int). The host
// derives one class per schema and implements the hooks:
//
//   new file            OnCreate (inside the creating transaction), OnOpen
//   same version        OnOpen
//   higher / lower      OnUpgrade / OnDowngrade (inside the transaction,
//                       before the version is written), OnOpen
//
// OpenOrCreate answers false, with no hook called after the failure and no
// database held, when the file cannot be opened, when the engine cannot
// answer whether "db_config" or its version exist (a file locked by another
// connection, for instance), or when its own transaction, table or version
// write fails; its transaction is then rolled back.
//
// Thread-compatible: an opener and its database are used by one thread at a
// time. Constructing an opener initialises the engine once per process.
namespace base::database {

class HB_EXPORT SQLiteOpenHelper {
 public:
  // One column that an upgrade adds when it is missing. Every text is the
  // program's own SQL text, spliced unquoted into "ALTER TABLE".
  struct DatabaseUpgradeColumn {
    int64_t tag = 0;  // the caller's own (e.g. the version that added it); never read
    std::string table_name;
    std::string column_type;  // e.g. "INTEGER NOT NULL"
    std::string column_name;
    std::string default_value;  // expression; empty for no DEFAULT clause
  };

  SQLiteOpenHelper();
  SQLiteOpenHelper(const SQLiteOpenHelper& other);
  SQLiteOpenHelper& operator=(const SQLiteOpenHelper& other);
  // Releases the database without calling any hook.
  virtual ~SQLiteOpenHelper();

  // Opens `path` (UTF-8) at schema `version`, replacing any database held.
  virtual bool OpenOrCreate(const std::string& path, int version);
  // Moves the database out; the opener is left empty.
  virtual std::shared_ptr<SQLiteDatabase> GetDatabase();
  // Moves the database out and hands it to OnClose.
  virtual void Close();

  virtual void OnCreate(std::shared_ptr<SQLiteDatabase> database) = 0;
  virtual void OnOpen(std::shared_ptr<SQLiteDatabase> database) = 0;
  virtual void OnClose(std::shared_ptr<SQLiteDatabase> database) = 0;
  virtual void OnDowngrade(std::shared_ptr<SQLiteDatabase> database, int old_version,
                           int new_version) = 0;
  virtual void OnUpgrade(std::shared_ptr<SQLiteDatabase> database, int old_version,
                         int new_version) = 0;

  // The stored version; -1 without a version row or when it cannot be read.
  static int GetVersion(std::shared_ptr<SQLiteDatabase> database);
  // True when a table (not a view or index) of that name exists.
  static bool HasTable(std::shared_ptr<SQLiteDatabase> database, const std::string& table_name);

 protected:
  // Both names are bound as parameters, never spliced into the text.
  static bool IsColumnExists(std::shared_ptr<SQLiteDatabase> database,
                             const std::string& table_name, std::string column_name);
  // Adds every column of the array that is missing. False at once when the
  // versions are equal or `columns` is null; true otherwise, even where an
  // ALTER fails (that is logged).
  static bool UpgradeColumn(std::shared_ptr<SQLiteDatabase> database, int old_version,
                            int new_version, const DatabaseUpgradeColumn* columns, size_t count);

 private:
  bool CreateNewSchema(const std::shared_ptr<SQLiteDatabase>& database);
  bool MigrateVersion(const std::shared_ptr<SQLiteDatabase>& database);
  static bool CreateConfigTable(SQLiteDatabase& db);
  static bool InsertVersion(SQLiteDatabase& db, int version);
  static bool UpdateVersion(SQLiteDatabase& db, int version);
  static bool CommitOwnTransaction(SQLiteDatabase& db);
  bool AbortOpen(SQLiteDatabase& db, const char* step);

  int version_ = -1;
  std::shared_ptr<SQLiteDatabase> database_;
};

}  // namespace base::database

#endif  // COMMON_DATABASE_SQLITE_OPEN_HELPER_H_
