/*
 * Steps a prepared SQLite statement forward and copies values out of its current row. The column
 * getters read whatever row MoveToNext last reached, so they need a call that returned true first.
 * The cursor finalizes the statement when it is destroyed.
 */
#include "common/database/sqlite_cursor_impl.h"

#include "common/log/logging.h"

namespace base::database {
namespace {

std::string CopyBytes(const void* bytes, int size) {
  // SQLite gives a null pointer for a NULL column and for an empty blob; both become an empty
  // string.
  if (bytes == nullptr || size <= 0) return std::string();
  return std::string(static_cast<const char*>(bytes), static_cast<size_t>(size));
}

}  // namespace

SQLiteCursor::SQLiteCursor() = default;
SQLiteCursor::SQLiteCursor(const SQLiteCursor&) = default;
SQLiteCursor::~SQLiteCursor() = default;

std::unique_ptr<SQLiteCursor> CreateSQLiteCursor(void* statement_handle) {
  return std::make_unique<SQLiteCursorImpl>(static_cast<sqlite3_stmt*>(statement_handle));
}

SQLiteCursorImpl::SQLiteCursorImpl(sqlite3_stmt* statement) : statement_(statement) {}

SQLiteCursorImpl::~SQLiteCursorImpl() {
  if (statement_ != nullptr) sqlite3_finalize(statement_);
}

bool SQLiteCursorImpl::MoveToNext() {
  if (exhausted_ || statement_ == nullptr) return false;
  int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  // Set on errors as well as at the end, so neither is stepped again.
  exhausted_ = true;
  if (result != SQLITE_DONE) {
    failed_ = true;
    HB_LOG_ERROR << "MoveToNext error:" << sqlite3_errstr(result);
  }
  return false;
}

int64_t SQLiteCursorImpl::GetInt64(int column) { return sqlite3_column_int64(statement_, column); }

double SQLiteCursorImpl::GetDouble(int column) { return sqlite3_column_double(statement_, column); }

std::string SQLiteCursorImpl::GetString(int column) {
  const unsigned char* text = sqlite3_column_text(statement_, column);
  // The size is asked for after the text, since that call may convert the value: an integer 42
  // becomes "42", 2 bytes.
  return CopyBytes(text, sqlite3_column_bytes(statement_, column));
}

std::string SQLiteCursorImpl::GetBlob(int column) {
  const void* blob = sqlite3_column_blob(statement_, column);
  return CopyBytes(blob, sqlite3_column_bytes(statement_, column));
}

bool SQLiteCursorImpl::GetBool(int column) { return sqlite3_column_int(statement_, column) != 0; }

}  // namespace base::database
