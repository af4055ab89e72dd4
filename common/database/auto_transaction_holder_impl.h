#ifndef COMMON_DATABASE_AUTO_TRANSACTION_HOLDER_IMPL_H_
#define COMMON_DATABASE_AUTO_TRANSACTION_HOLDER_IMPL_H_

#include <memory>

#include "common/database/sqlite_database.h"

namespace base::database {

// Begins on construction, ends (commits) on destruction. Holds a reference
// to its database, so the connection cannot go away under an open guard.
class AutoTranscationHolderImpl final : public SQLiteDatabase::AutoTransactionHolder {
 public:
  explicit AutoTranscationHolderImpl(std::shared_ptr<SQLiteDatabase> database);
  ~AutoTranscationHolderImpl() override;
  AutoTranscationHolderImpl(const AutoTranscationHolderImpl&) = delete;
  AutoTranscationHolderImpl& operator=(const AutoTranscationHolderImpl&) = delete;

 private:
  std::shared_ptr<SQLiteDatabase> database_;
};

}  // namespace base::database

#endif  // COMMON_DATABASE_AUTO_TRANSACTION_HOLDER_IMPL_H_
