#include "common/database/sqlite_sql_builder.h"

#include <initializer_list>
#include <string_view>

#include "common/log/logging.h"

namespace base::database {
namespace {

std::string Concat(std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (std::string_view piece : pieces) text.append(piece);
  return text;
}

bool HasCondition(const char* condition) { return condition != nullptr && *condition != '\0'; }

// " WHERE condition", or nothing without a condition.
std::string WherePart(const char* condition) {
  return HasCondition(condition) ? Concat({" WHERE ", condition}) : std::string();
}

std::string SelectPart(const char* table, const char* condition, const char* columns) {
  return Concat({"SELECT ", columns, " FROM ", table, WherePart(condition)});
}

std::string OrderedSelect(const char* table, const char* condition, const char* columns,
                          const char* order, bool descending) {
  return Concat(
      {SelectPart(table, condition, columns), " ORDER BY ", order, descending ? " DESC " : " "});
}

}  // namespace

SQLiteSqlBuilder::SQLiteSqlBuilder() = default;
SQLiteSqlBuilder::SQLiteSqlBuilder(const SQLiteSqlBuilder&) = default;
SQLiteSqlBuilder::~SQLiteSqlBuilder() = default;

std::string SQLiteSqlBuilder::BuildAlterTableSql(const char* table, const char* operation,
                                                 const char* column, const char* type) {
  std::string sql = Concat({"ALTER TABLE ", table, " ", operation, " ", column, " ", type});
  HB_LOG_INFO << sql;
  return sql;
}

std::string SQLiteSqlBuilder::BuildAlterTableSqlWithDefault(const char* table,
                                                            const char* operation,
                                                            const char* column, const char* type,
                                                            const char* default_value) {
  std::string sql = Concat({"ALTER TABLE ", table, " ", operation, " ", column, " ", type,
                            " DEFAULT (", default_value, ")"});
  HB_LOG_INFO << sql;
  return sql;
}

std::string SQLiteSqlBuilder::BuildClearTableSql(const char* table) {
  return Concat({"DELETE FROM ", table, ";"});
}

std::string SQLiteSqlBuilder::BuildCountSql(const char* table, const char* columns) {
  return Concat({"SELECT COUNT(", columns, ") FROM ", table, ";"});
}

std::string SQLiteSqlBuilder::BuildCountSql(const char* table, const char* condition,
                                            const char* columns) {
  return Concat({"SELECT COUNT(", columns, ") FROM ", table, WherePart(condition), ";"});
}

std::string SQLiteSqlBuilder::BuildCreateTableSql(const char* table, const char* definitions) {
  return Concat({"CREATE TABLE ", table, "(", definitions, ");"});
}

std::string SQLiteSqlBuilder::BuildCreateTableSql(const char* table, const char* definitions,
                                                  const char* primary_key) {
  return Concat({"CREATE TABLE ", table, "(", definitions, ", PRIMARY KEY(", primary_key, "));"});
}

std::string SQLiteSqlBuilder::BuildCreateTableSqlIfNotExists(const char* table,
                                                             const char* definitions) {
  return Concat({"CREATE TABLE IF NOT EXISTS ", table, "(", definitions, ");"});
}

std::string SQLiteSqlBuilder::BuildCreateTableSqlIfNotExists(const char* table,
                                                             const char* definitions,
                                                             const char* primary_key) {
  return Concat({"CREATE TABLE IF NOT EXISTS ", table, "(", definitions, ", PRIMARY KEY(",
                 primary_key, "));"});
}

std::string SQLiteSqlBuilder::BuildDeleteSql(const char* table) {
  return BuildClearTableSql(table);
}

std::string SQLiteSqlBuilder::BuildDeleteSql(const char* table, const char* condition) {
  return Concat({"DELETE FROM ", table, WherePart(condition), ";"});
}

std::string SQLiteSqlBuilder::BuildDropTableSql(const char* table) {
  return Concat({"DROP TABLE IF EXISTS ", table, ";"});
}

std::string SQLiteSqlBuilder::BuildInsertSql(const char* table, const char* columns,
                                             const char* values) {
  return Concat({"INSERT INTO ", table, " (", columns, ") VALUES (", values, ");"});
}

std::string SQLiteSqlBuilder::BuildInsertOrReplaceSql(const char* table, const char* columns,
                                                      const char* values) {
  std::string sql =
      Concat({"INSERT OR REPLACE INTO ", table, " (", columns, ") VALUES (", values, ");"});
  HB_LOG_INFO << sql;
  return sql;
}

std::string SQLiteSqlBuilder::BuildReplaceSql(const char* table, const char* columns,
                                              const char* values) {
  return Concat({"REPLACE INTO ", table, " (", columns, ") VALUES (", values, ");"});
}

std::string SQLiteSqlBuilder::BuildReplaceSql(const char* table, const char* columns,
                                              const char* condition, const char* values) {
  return Concat({"REPLACE INTO ", table, " (", columns, ") VALUES (", values, ")",
                 WherePart(condition), ";"});
}

std::string SQLiteSqlBuilder::BuildUpdateSql(const char* table, const char* assignments,
                                             const char* condition) {
  return Concat({"UPDATE ", table, " SET ", assignments, WherePart(condition), ";"});
}

std::string SQLiteSqlBuilder::BuildQuerySql(const char* table, const char* columns) {
  return Concat({"SELECT ", columns, " FROM ", table, ";"});
}

std::string SQLiteSqlBuilder::BuildQuerySql(const char* table, const char* condition,
                                            const char* columns) {
  return Concat({SelectPart(table, condition, columns), ";"});
}

std::string SQLiteSqlBuilder::BuildQuerySql(const char* table, const char* condition,
                                            const char* columns, const char* order) {
  return Concat({SelectPart(table, condition, columns), " ORDER BY ", order, ";"});
}

std::string SQLiteSqlBuilder::BuildQuerySql(const char* table, const char* condition,
                                            const char* columns, const char* order,
                                            bool descending) {
  return Concat(
      {SelectPart(table, condition, columns), " ORDER BY ", order, descending ? " DESC;" : ";"});
}

std::string SQLiteSqlBuilder::BuildQuerySql(const char* table, const char* condition,
                                            const char* columns, const char* order, bool descending,
                                            uint64_t limit) {
  return Concat({OrderedSelect(table, condition, columns, order, descending), " LIMIT ",
                 std::to_string(limit), ";"});
}

std::string SQLiteSqlBuilder::BuildQuerySql(const char* table, const char* condition,
                                            const char* columns, const char* order, bool descending,
                                            uint64_t limit, uint64_t offset) {
  return Concat({OrderedSelect(table, condition, columns, order, descending), " LIMIT ",
                 std::to_string(limit), " OFFSET ", std::to_string(offset), ";"});
}

}  // namespace base::database
