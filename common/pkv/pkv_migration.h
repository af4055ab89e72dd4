#ifndef COMMON_PKV_PKV_MIGRATION_H_
#define COMMON_PKV_PKV_MIGRATION_H_

#include <cstddef>
#include <functional>
#include <string>

#include "common/pkv/pkv.h"

// Moving a store into another format through a temporary pair at the path
// followed by ".tmp". The originals are replaced only once the temporary
// pair is complete and on disk: the value file is renamed first, the key
// file last (the commit point), and an open that finds a temporary key file
// finishes or discards what a killed migration left. Called by the store
// wrapper on the thread that opens the store.
namespace base::pkv {

// Copies the keys of `from` into `to`; the number of keys it had to skip
// (an unreadable type, or a set that `to` did not keep).
size_t CopyKeys(PKV& from, PKV& to, bool overwrite);

// Copies the store at `path` into format `target`; true when the new pair
// has replaced the originals. On false the originals are kept, except when
// only the key file's rename failed: then the temporary key file stays for
// FinishPendingMigration to complete.
bool MigrateToVersion(const std::string& path, int target);

// Run before a store's files are opened. True when the files at `path` are
// consistent and may be opened.
bool FinishPendingMigration(const std::string& path);

// The version in a store file's metadata block, read without mapping it;
// -1 when the file is missing or its block is not sound.
int ReadStoredVersion(const std::string& file_path);

// Steps of MigrateToVersion, for tests that cut a migration short.
enum class MigrationStep {
  kTemporaryKeyFileCreated,
  kTemporaryPairCreated,
  kDataCopied,
  kTemporaryPairFlushed,
  kValueFileRenamed,
  kKeyFileRenamed,
};

// Called at each step; null removes it. Tests only.
void SetMigrationStepHookForTesting(std::function<void(MigrationStep)> hook);

}  // namespace base::pkv

#endif  // COMMON_PKV_PKV_MIGRATION_H_
