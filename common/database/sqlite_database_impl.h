#ifndef COMMON_DATABASE_SQLITE_DATABASE_IMPL_H_
#define COMMON_DATABASE_SQLITE_DATABASE_IMPL_H_

#include <sqlite3.h>

#include <memory>

#include "common/database/sqlite_database.h"

namespace base::database {

// Owns one engine connection. It is closed with sqlite3_close_v2, so a
// statement or cursor that outlives this object keeps the connection only
// until it is finalized, instead of leaking it with its locks.
class SQLiteDatabaseImpl final : public SQLiteDatabase,
                                 public std::enable_shared_from_this<SQLiteDatabaseImpl> {
 public:
  explicit SQLiteDatabaseImpl(sqlite3* connection);
  ~SQLiteDatabaseImpl() override;
  SQLiteDatabaseImpl(const SQLiteDatabaseImpl&) = delete;
  SQLiteDatabaseImpl& operator=(const SQLiteDatabaseImpl&) = delete;

  std::unique_ptr<SQLiteStatement> CreateStatement(const std::string& sql) override;
  // Requires this object to be owned by a std::shared_ptr.
  std::unique_ptr<AutoTransactionHolder> CreateAutoTransactionHolder() override;
  bool BeginTransaction() override;
  bool CommitTransaction() override;
  bool RollbackTransaction() override;
  bool EndTransaction() override;
  bool IsInTransaction() const override;

 private:
  bool Run(const char* sql);

  sqlite3* connection_;
};

}  // namespace base::database

#endif  // COMMON_DATABASE_SQLITE_DATABASE_IMPL_H_
