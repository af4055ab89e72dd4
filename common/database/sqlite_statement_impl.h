#ifndef COMMON_DATABASE_SQLITE_STATEMENT_IMPL_H_
#define COMMON_DATABASE_SQLITE_STATEMENT_IMPL_H_

#include <sqlite3.h>

#include "common/database/sqlite_statement.h"

namespace base::database {

// Owns one engine statement handle until Query hands it to a cursor; null
// afterwards, or when the compiled text held no statement.
class SQLiteStatementImpl final : public SQLiteStatement {
 public:
  explicit SQLiteStatementImpl(sqlite3_stmt* statement);
  ~SQLiteStatementImpl() override;
  SQLiteStatementImpl(const SQLiteStatementImpl&) = delete;
  SQLiteStatementImpl& operator=(const SQLiteStatementImpl&) = delete;

  bool BindInt(int position, int64_t value) override;
  bool BindDouble(int position, double value) override;
  bool BindText(int position, const std::string& text) override;
  bool BindBlob(int position, const std::string& bytes) override;
  bool BindBool(int position, bool value) override;
  bool BindNull(int position) override;
  bool Execute() override;
  bool Reset() override;
  std::unique_ptr<SQLiteCursor> Query() override;

 private:
  sqlite3_stmt* statement_;
};

}  // namespace base::database

#endif  // COMMON_DATABASE_SQLITE_STATEMENT_IMPL_H_
