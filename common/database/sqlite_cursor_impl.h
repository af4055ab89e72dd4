#ifndef COMMON_DATABASE_SQLITE_CURSOR_IMPL_H_
#define COMMON_DATABASE_SQLITE_CURSOR_IMPL_H_

#include <sqlite3.h>

#include "common/database/sqlite_cursor.h"

namespace base::database {

// Owns one engine statement handle (may be null) and finalizes it.
class SQLiteCursorImpl final : public SQLiteCursor {
 public:
  explicit SQLiteCursorImpl(sqlite3_stmt* statement);
  ~SQLiteCursorImpl() override;
  SQLiteCursorImpl(const SQLiteCursorImpl&) = delete;
  SQLiteCursorImpl& operator=(const SQLiteCursorImpl&) = delete;

  bool MoveToNext() override;
  int64_t GetInt64(int column) override;
  double GetDouble(int column) override;
  std::string GetString(int column) override;
  std::string GetBlob(int column) override;
  bool GetBool(int column) override;
  bool Failed() const override { return failed_; }

 private:
  sqlite3_stmt* statement_;
  // Set once the rows have ended; the engine would restart the statement on
  // a further step and hand out the first rows again.
  bool exhausted_ = false;
  bool failed_ = false;
};

}  // namespace base::database

#endif  // COMMON_DATABASE_SQLITE_CURSOR_IMPL_H_
