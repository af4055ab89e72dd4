#ifndef COMMON_DATABASE_SQLITE_CURSOR_H_
#define COMMON_DATABASE_SQLITE_CURSOR_H_

#include <cstdint>
#include <memory>
#include <string>

#include "common/include/base_export.h"

// The rows of a compiled query, read forward once. Column numbers start at 0.
// A NULL column reads as 0, 0.0, an empty string and false; conversions
// between storage classes are the engine's.
//
// Thread-compatible: one thread at a time, together with the database that
// compiled it.
namespace base::database {

class HB_EXPORT SQLiteCursor {
 public:
  virtual ~SQLiteCursor();
  SQLiteCursor();
  SQLiteCursor(const SQLiteCursor&);

  // Steps to the next row; true while one is available. Once it has answered
  // false (end of the rows or an engine error, which is logged) it keeps
  // answering false without stepping again.
  virtual bool MoveToNext() = 0;
  virtual int64_t GetInt64(int column) = 0;
  virtual double GetDouble(int column) = 0;
  virtual std::string GetString(int column) = 0;
  // The raw bytes, embedded zero bytes included.
  virtual std::string GetBlob(int column) = 0;
  virtual bool GetBool(int column) = 0;
  // True when MoveToNext stopped on an engine error rather than at the end
  // of the rows.
  virtual bool Failed() const = 0;
};

// Takes ownership of an engine statement handle (sqlite3_stmt*), which may
// be null (a cursor without rows). The handle is not tested.
HB_EXPORT std::unique_ptr<SQLiteCursor> CreateSQLiteCursor(void* statement_handle);

}  // namespace base::database

#endif  // COMMON_DATABASE_SQLITE_CURSOR_H_
