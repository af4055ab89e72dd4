#include "common/database/sqlite_database_impl.h"

#include <uv.h>

#include "common/database/auto_transaction_holder_impl.h"
#include "common/log/logging.h"
#include "common/utils/file_util.h"

namespace base::database {
namespace {

constexpr int kOwnerReadWrite = 0600;
constexpr int kReadAndWrite = 6;  // R_OK | W_OK

// Names the engine does not take as a file of the file system.
bool IsSpecialName(const std::string& path) {
  return path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0;
}

// The engine creates files with 0644; databases the library owns are 0600.
// Its journals copy the mode of the database file.
void CreateOwnerOnlyFile(const std::string& path) {
  util::file::CloseFile(
      util::file::OpenFile(path, UV_FS_O_WRONLY | UV_FS_O_CREAT | UV_FS_O_EXCL, kOwnerReadWrite));
}

// An existing file this user cannot read and write is made 0600 first.
void EnsureReadWritable(const std::string& path) {
  if (!util::file::IsFileExist(path) || util::file::AccessFile(path, kReadAndWrite)) return;
  HB_LOG_ERROR << "access db failed";
  bool changed = util::file::ChmodFile(path, kOwnerReadWrite);
  HB_LOG_INFO << "chmod file = " << (changed ? 1 : 0);
}

}  // namespace

SQLiteDatabase::SQLiteDatabase() = default;
SQLiteDatabase::SQLiteDatabase(const SQLiteDatabase&) = default;
SQLiteDatabase::~SQLiteDatabase() = default;

std::shared_ptr<SQLiteDatabase> OpenOrCreateDatabase(const std::string& path) {
  HB_LOG_INFO << path;
  if (!IsSpecialName(path)) {
    EnsureReadWritable(path);
    CreateOwnerOnlyFile(path);
  }
  sqlite3* connection = nullptr;
  int result = sqlite3_open(path.c_str(), &connection);
  if (result != SQLITE_OK) {
    HB_LOG_FAULT << "code = " << result;
    sqlite3_close_v2(connection);  // the engine hands out a handle even on failure
    return nullptr;
  }
  return std::make_shared<SQLiteDatabaseImpl>(connection);
}

SQLiteDatabaseImpl::SQLiteDatabaseImpl(sqlite3* connection) : connection_(connection) {}

SQLiteDatabaseImpl::~SQLiteDatabaseImpl() {
  if (connection_ != nullptr) sqlite3_close_v2(connection_);
}

std::unique_ptr<SQLiteStatement> SQLiteDatabaseImpl::CreateStatement(const std::string& sql) {
  return CreateSQLiteStatement(connection_, sql);
}

std::unique_ptr<SQLiteDatabase::AutoTransactionHolder>
SQLiteDatabaseImpl::CreateAutoTransactionHolder() {
  return std::make_unique<AutoTranscationHolderImpl>(shared_from_this());
}

bool SQLiteDatabaseImpl::BeginTransaction() { return Run("begin transaction;"); }
bool SQLiteDatabaseImpl::CommitTransaction() { return Run("commit transaction;"); }
bool SQLiteDatabaseImpl::RollbackTransaction() { return Run("rollback transaction;"); }
bool SQLiteDatabaseImpl::EndTransaction() { return Run("end transaction;"); }

bool SQLiteDatabaseImpl::IsInTransaction() const {
  return sqlite3_get_autocommit(connection_) == 0;
}

bool SQLiteDatabaseImpl::Run(const char* sql) {
  return sqlite3_exec(connection_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace base::database
