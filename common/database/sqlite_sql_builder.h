#ifndef COMMON_DATABASE_SQLITE_SQL_BUILDER_H_
#define COMMON_DATABASE_SQLITE_SQL_BUILDER_H_

#include <cstdint>
#include <string>

#include "common/include/base_export.h"

// Assembles SQL statement texts from pieces by plain concatenation.
//
// Every argument is trusted SQL text written by the program itself: nothing
// is quoted, escaped or checked. Values that come from outside (users, files,
// the network) never go into these arguments; they go into "?" placeholders
// and are bound with SQLiteStatement's Bind operations:
//
//   std::string sql = SQLiteSqlBuilder::BuildQuerySql("contacts", "jid = ?", "name");
//   auto statement = database->CreateStatement(sql);
//   statement->BindText(1, jid);
//
// Only `condition` may be null; null or empty drops the WHERE part. Every
// other pointer must be a terminated text. Thread-safe: no state.
namespace base::database {

class HB_EXPORT SQLiteSqlBuilder {
 public:
  SQLiteSqlBuilder();
  SQLiteSqlBuilder(const SQLiteSqlBuilder&);
  virtual ~SQLiteSqlBuilder();

  // The two alter forms have no closing ';' and log their text at level 6.
  static std::string BuildAlterTableSql(const char* table, const char* operation,
                                        const char* column, const char* type);
  static std::string BuildAlterTableSqlWithDefault(const char* table, const char* operation,
                                                   const char* column, const char* type,
                                                   const char* default_value);
  static std::string BuildClearTableSql(const char* table);
  static std::string BuildCountSql(const char* table, const char* columns);
  static std::string BuildCountSql(const char* table, const char* condition, const char* columns);
  static std::string BuildCreateTableSql(const char* table, const char* definitions);
  static std::string BuildCreateTableSql(const char* table, const char* definitions,
                                         const char* primary_key);
  static std::string BuildCreateTableSqlIfNotExists(const char* table, const char* definitions);
  static std::string BuildCreateTableSqlIfNotExists(const char* table, const char* definitions,
                                                    const char* primary_key);
  static std::string BuildDeleteSql(const char* table);
  static std::string BuildDeleteSql(const char* table, const char* condition);
  static std::string BuildDropTableSql(const char* table);
  static std::string BuildInsertSql(const char* table, const char* columns, const char* values);
  // Logs its text at level 6.
  static std::string BuildInsertOrReplaceSql(const char* table, const char* columns,
                                             const char* values);
  static std::string BuildReplaceSql(const char* table, const char* columns, const char* values);
  // With a condition the WHERE part follows the value list, which the engine
  // rejects; kept for callers that build the text themselves.
  static std::string BuildReplaceSql(const char* table, const char* columns, const char* condition,
                                     const char* values);
  static std::string BuildUpdateSql(const char* table, const char* assignments,
                                    const char* condition);
  static std::string BuildQuerySql(const char* table, const char* columns);
  static std::string BuildQuerySql(const char* table, const char* condition, const char* columns);
  static std::string BuildQuerySql(const char* table, const char* condition, const char* columns,
                                   const char* order);
  static std::string BuildQuerySql(const char* table, const char* condition, const char* columns,
                                   const char* order, bool descending);
  // The paging forms put two blanks before LIMIT: " DESC " or " ", then " LIMIT ".
  static std::string BuildQuerySql(const char* table, const char* condition, const char* columns,
                                   const char* order, bool descending, uint64_t limit);
  static std::string BuildQuerySql(const char* table, const char* condition, const char* columns,
                                   const char* order, bool descending, uint64_t limit,
                                   uint64_t offset);
};

}  // namespace base::database

#endif  // COMMON_DATABASE_SQLITE_SQL_BUILDER_H_
