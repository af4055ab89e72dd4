#ifndef COMMON_DATABASE_SQLITE_DATABASE_H_
#define COMMON_DATABASE_SQLITE_DATABASE_H_

#include <memory>
#include <string>

#include "common/database/sqlite_statement.h"
#include "common/include/base_export.h"

// An open SQLite database file. It adds ownership and typed operations to
// the engine, no schema, caching or locking: there is no busy handler, so a
// file locked by another connection makes the engine calls fail at once.
//
//   auto db = base::database::OpenOrCreateDatabase(path);
//   {
//     auto transaction = db->CreateAutoTransactionHolder();  // begins
//     auto insert = db->CreateStatement("INSERT INTO t (v) VALUES (?);");
//     for (const auto& v : values) {
//       insert->BindText(1, v);
//       insert->Execute();
//       insert->Reset();
//     }
//   }  // commits
//
// Thread-compatible: a database and the statements and cursors made from it
// are used by one thread at a time; callers serialise.
namespace base::database {

class HB_EXPORT SQLiteDatabase {
 public:
  // Begins a transaction when made and commits it ("end transaction") when
  // destroyed. Keeps its database alive. Transactions do not nest: a guard
  // made inside an open transaction fails to begin and commits the outer
  // one when it goes.
  class HB_EXPORT AutoTransactionHolder {
   public:
    virtual ~AutoTransactionHolder();
    AutoTransactionHolder();
    AutoTransactionHolder(const AutoTransactionHolder&);
  };

  virtual ~SQLiteDatabase();
  SQLiteDatabase();
  SQLiteDatabase(const SQLiteDatabase&);

  // Empty on failure (logged with the engine's message).
  virtual std::unique_ptr<SQLiteStatement> CreateStatement(const std::string& sql) = 0;
  virtual std::unique_ptr<AutoTransactionHolder> CreateAutoTransactionHolder() = 0;
  // Each answers whether the engine accepted the command; nothing is logged.
  virtual bool BeginTransaction() = 0;
  virtual bool CommitTransaction() = 0;
  virtual bool RollbackTransaction() = 0;
  virtual bool EndTransaction() = 0;
  // True while a transaction is open on the connection.
  virtual bool IsInTransaction() const = 0;
};

// Opens the file at `path` (UTF-8) read-write, creating it with mode 0600
// when missing. An existing file that this user cannot read and write is
// given mode 0600 first. Empty on failure, logged at level 1 with the
// engine's code.
HB_EXPORT std::shared_ptr<SQLiteDatabase> OpenOrCreateDatabase(const std::string& path);

}  // namespace base::database

#endif  // COMMON_DATABASE_SQLITE_DATABASE_H_
