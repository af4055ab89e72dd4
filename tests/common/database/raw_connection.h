#ifndef TESTS_COMMON_DATABASE_RAW_CONNECTION_H_
#define TESTS_COMMON_DATABASE_RAW_CONNECTION_H_

#include <sqlite3.h>

#include <string>

namespace hbtest {

// A second engine connection to a file, used beside the library's own to
// hold locks and look at the file directly.
class RawConnection {
 public:
  explicit RawConnection(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
    }
  }
  ~RawConnection() { sqlite3_close_v2(db_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool ok() const { return db_ != nullptr; }
  sqlite3* get() const { return db_; }

  int Exec(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }

  // Column 0 of the first row as text, "<none>" without a row, "<error>"
  // when the query fails.
  std::string Scalar(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      return "<error>";
    }
    std::string value = "<none>";
    int result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      value = text ? reinterpret_cast<const char*>(text) : "<null>";
    } else if (result != SQLITE_DONE) {
      value = "<error>";
    }
    sqlite3_finalize(statement);
    return value;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace hbtest

#endif  // TESTS_COMMON_DATABASE_RAW_CONNECTION_H_
