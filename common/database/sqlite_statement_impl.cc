#include "common/database/sqlite_statement_impl.h"

#include <climits>

#include "common/log/logging.h"

namespace base::database {
namespace {

// True for SQLITE_OK; otherwise logs `prefix` with the engine's text.
bool Checked(int result, const char* prefix) {
  if (result == SQLITE_OK) return true;
  HB_LOG_ERROR << prefix << sqlite3_errstr(result);
  return false;
}

// Binds bytes with their length through `bind`. The engine takes lengths as
// int; a longer value is refused, not truncated. data() is never null, so an
// empty string binds an empty value, not NULL.
template <typename Binder>
bool BindBytes(const std::string& bytes, const char* prefix, Binder bind) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return Checked(SQLITE_TOOBIG, prefix);
  return Checked(bind(bytes.data(), static_cast<int>(bytes.size())), prefix);
}

}  // namespace

SQLiteStatement::SQLiteStatement() = default;
SQLiteStatement::SQLiteStatement(const SQLiteStatement&) = default;
SQLiteStatement::~SQLiteStatement() = default;

std::unique_ptr<SQLiteStatement> CreateSQLiteStatement(void* connection, const std::string& sql) {
  if (sql.size() > static_cast<size_t>(INT_MAX)) {
    HB_LOG_ERROR << "create statement err[ text too long].";
    return nullptr;
  }
  sqlite3* db = static_cast<sqlite3*>(connection);
  sqlite3_stmt* statement = nullptr;
  int result =
      sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  std::string message = sqlite3_errmsg(db);
  if (result != SQLITE_OK) {
    HB_LOG_ERROR << "create statement err[ " << message << "].";
    return nullptr;
  }
  return std::make_unique<SQLiteStatementImpl>(statement);
}

SQLiteStatementImpl::SQLiteStatementImpl(sqlite3_stmt* statement) : statement_(statement) {}

SQLiteStatementImpl::~SQLiteStatementImpl() {
  if (statement_ != nullptr) sqlite3_finalize(statement_);
}

bool SQLiteStatementImpl::BindInt(int position, int64_t value) {
  return Checked(sqlite3_bind_int64(statement_, position, value), "BindInt error:");
}

bool SQLiteStatementImpl::BindDouble(int position, double value) {
  return Checked(sqlite3_bind_double(statement_, position, value), "BindDouble error:");
}

bool SQLiteStatementImpl::BindText(int position, const std::string& text) {
  return BindBytes(text, "BindText error:", [&](const char* data, int length) {
    return sqlite3_bind_text(statement_, position, data, length, SQLITE_TRANSIENT);
  });
}

bool SQLiteStatementImpl::BindBlob(int position, const std::string& bytes) {
  return BindBytes(bytes, "BindBlob error:", [&](const char* data, int length) {
    return sqlite3_bind_blob(statement_, position, data, length, SQLITE_TRANSIENT);
  });
}

bool SQLiteStatementImpl::BindBool(int position, bool value) {
  return Checked(sqlite3_bind_int(statement_, position, value ? 1 : 0), "BindBool error:");
}

bool SQLiteStatementImpl::BindNull(int position) {
  return Checked(sqlite3_bind_null(statement_, position), "BindNull error:");
}

bool SQLiteStatementImpl::Execute() {
  int result = sqlite3_step(statement_);
  if (result == SQLITE_DONE) return true;
  HB_LOG_ERROR << "Execute error:" << sqlite3_errstr(result);
  return false;
}

bool SQLiteStatementImpl::Reset() { return Checked(sqlite3_reset(statement_), "Reset error:"); }

std::unique_ptr<SQLiteCursor> SQLiteStatementImpl::Query() {
  sqlite3_stmt* statement = statement_;
  statement_ = nullptr;
  return CreateSQLiteCursor(statement);
}

}  // namespace base::database
