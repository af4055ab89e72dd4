#ifndef COMMON_DATABASE_SQLITE_STATEMENT_H_
#define COMMON_DATABASE_SQLITE_STATEMENT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "common/database/sqlite_cursor.h"
#include "common/include/base_export.h"

// One compiled SQL statement. Parameter positions start at 1. Bindings stay
// in place across Reset, so a statement is reused by Reset, binding again
// where values change, and Execute. Each failed engine call logs one line at
// level 3 and answers false.
//
// Thread-compatible: one thread at a time, together with the database that
// compiled it. A statement may outlive its database object; the connection
// is then released when the last statement or cursor goes.
namespace base::database {

class HB_EXPORT SQLiteStatement {
 public:
  virtual ~SQLiteStatement();
  SQLiteStatement();
  SQLiteStatement(const SQLiteStatement&);

  virtual bool BindInt(int position, int64_t value) = 0;
  virtual bool BindDouble(int position, double value) = 0;
  // Text and blob bind their bytes with their length: embedded zero bytes
  // stay part of the value, and an empty string is an empty value, not NULL.
  virtual bool BindText(int position, const std::string& text) = 0;
  virtual bool BindBlob(int position, const std::string& bytes) = 0;
  virtual bool BindBool(int position, bool value) = 0;
  virtual bool BindNull(int position) = 0;
  // One step; true exactly when the statement ran to its end. A statement
  // that yields a row answers false. Not reset afterwards.
  virtual bool Execute() = 0;
  virtual bool Reset() = 0;
  // Hands the compiled statement to a cursor without stepping it; this
  // object holds nothing afterwards. Never empty.
  virtual std::unique_ptr<SQLiteCursor> Query() = 0;
};

// Compiles the first statement of `sql` on an engine connection (sqlite3*);
// the rest of the text is ignored. Empty on failure, which is logged with the
// engine's message. A text without any statement gives a statement holding
// nothing.
HB_EXPORT std::unique_ptr<SQLiteStatement> CreateSQLiteStatement(void* connection,
                                                                 const std::string& sql);

}  // namespace base::database

#endif  // COMMON_DATABASE_SQLITE_STATEMENT_H_
