/*
 * Runs a database transaction for the lifetime of an object. The destructor body ends it before
 * database_ is released, so the connection is still open even if this was the last reference.
 */
#include "common/database/auto_transaction_holder_impl.h"

namespace base::database {

SQLiteDatabase::AutoTransactionHolder::AutoTransactionHolder() = default;
SQLiteDatabase::AutoTransactionHolder::AutoTransactionHolder(const AutoTransactionHolder&) =
    default;
SQLiteDatabase::AutoTransactionHolder::~AutoTransactionHolder() = default;

AutoTranscationHolderImpl::AutoTranscationHolderImpl(std::shared_ptr<SQLiteDatabase> database)
    : database_(std::move(database)) {
  database_->BeginTransaction();
}

AutoTranscationHolderImpl::~AutoTranscationHolderImpl() { database_->EndTransaction(); }

}  // namespace base::database
