#include "common/pkv/pkv_migration.h"

#include <memory>
#include <utility>
#include <vector>

#include "common/log/logging.h"
#include "common/pkv/abstract_pkv.h"
#include "common/pkv/kv_memory_mapping.h"
#include "common/pkv/pkv_impl_wrapper.h"
#include "common/pkv/pkv_metadata.h"
#include "common/pkv/pkv_utils.h"
#include "common/utils/file_util.h"

namespace base::pkv {

namespace {

std::function<void(MigrationStep)>& StepHook() {
  static std::function<void(MigrationStep)> hook;
  return hook;
}

void Step(MigrationStep step) {
  if (StepHook()) StepHook()(step);
}

std::string TemporaryPath(const std::string& path) { return path + ".tmp"; }

void RemoveTemporaryPair(const std::string& tmp) {
  RemoveFile(PKV::GetKeyFilePath(tmp));
  RemoveFile(PKV::GetValueFilePath(tmp));
}

// Copies the new pair's pages to disk; false when the store had no files.
bool FlushStore(PKV& store) {
  auto* wrapper = dynamic_cast<PKVImplWrapper*>(&store);
  return wrapper != nullptr && wrapper->Flush();
}

// Builds the temporary pair and fills it; false when it is not a complete
// copy. Both stores are closed on return.
bool BuildTemporaryPair(const std::string& path, const std::string& tmp, int target) {
  std::unique_ptr<PKV> old_store =
      PKV::Create(path, PKVVersionConfig::KeepOldVersionAndUseNewVersionForNewFile(target));
  if (old_store->GetFormatVersion() == 0) return false;  // nothing readable to move
  {
    KVMemoryMapping key_file(PKV::GetKeyFilePath(tmp), target, nullptr);
    if (key_file.GetVersion() != target) return false;
  }
  Step(MigrationStep::kTemporaryKeyFileCreated);
  std::unique_ptr<PKV> new_store =
      PKV::Create(tmp, PKVVersionConfig::ClearIncompatibleVersionData(target));
  Step(MigrationStep::kTemporaryPairCreated);
  if (new_store->GetFormatVersion() != target) return false;
  size_t skipped = CopyKeys(*old_store, *new_store, true);
  Step(MigrationStep::kDataCopied);
  if (skipped != 0 || new_store->GetKeyCount() != old_store->GetKeyCount()) {
    HB_LOG_ERROR << "migration of " << path << " incomplete: skipped " << skipped << " of "
                 << old_store->GetKeyCount() << " keys";
    return false;
  }
  if (!FlushStore(*new_store)) return false;
  Step(MigrationStep::kTemporaryPairFlushed);
  new_store.reset();
  old_store.reset();
  return true;
}

}  // namespace

void SetMigrationStepHookForTesting(std::function<void(MigrationStep)> hook) {
  StepHook() = std::move(hook);
}

size_t CopyKeys(PKV& from, PKV& to, bool overwrite) {
  FatalErrorReporter* reporter = dynamic_cast<FatalErrorReporter*>(&from);
  size_t skipped = 0;
  for (const std::string& key : from.GetAllKeys()) {
    if (!overwrite && to.Contains(key)) continue;
    int32_t type = from.GetType(key);
    switch (type) {
      case kPKVValueTypeBool:
        to.SetBool(key, from.GetBool(key, false));
        break;
      case kPKVValueTypeInt32:
        to.SetInt32(key, from.GetInt32(key, 0));
        break;
      case kPKVValueTypeInt64:
        to.SetInt64(key, from.GetInt64(key, 0));
        break;
      case kPKVValueTypeFloat:
        to.SetFloat(key, from.GetFloat(key, 0.0f));
        break;
      case kPKVValueTypeDouble:
        to.SetDouble(key, from.GetDouble(key, 0.0));
        break;
      case kPKVValueTypeUInt32:
        to.SetUInt32(key, from.GetUInt32(key, 0));
        break;
      case kPKVValueTypeUInt64:
        to.SetUInt64(key, from.GetUInt64(key, 0));
        break;
      case kPKVValueTypeString:
        to.SetString(key, from.GetString(key, std::string()), kStringAuto);
        break;
      case kPKVValueTypeNone:
        if (reporter != nullptr) {
          HB_PKV_FATAL(reporter) << "unexpected type kPKVValueTypeNone: " << key;
        } else {
          HB_LOG_FAULT << "!!No fatal error reporter!! unexpected type kPKVValueTypeNone: " << key;
        }
        ++skipped;
        continue;
      default:
        if (reporter != nullptr) {
          HB_PKV_FATAL(reporter) << "unexpected type: key = " << key << ", type = " << type;
        } else {
          HB_LOG_FAULT << "!!No fatal error reporter!! unexpected type: key = " << key
                       << ", type = " << type;
        }
        ++skipped;
        continue;
    }
    if (!to.Contains(key)) ++skipped;  // the target reported why
  }
  return skipped;
}

void PKV::CopyData(PKV& from, PKV& to, bool overwrite) { CopyKeys(from, to, overwrite); }

bool MigrateToVersion(const std::string& path, int target) {
  std::string tmp = TemporaryPath(path);
  RemoveTemporaryPair(tmp);  // leftovers of an earlier attempt
  if (!BuildTemporaryPair(path, tmp, target)) {
    RemoveTemporaryPair(tmp);
    return false;
  }
  if (!RenameFile(PKV::GetValueFilePath(tmp), PKV::GetValueFilePath(path))) {
    RemoveTemporaryPair(tmp);
    return false;
  }
  Step(MigrationStep::kValueFileRenamed);
  // The commit point. Until it succeeds the temporary key file stays, so
  // that the next open completes the pair whose value file already moved.
  if (!RenameFile(PKV::GetKeyFilePath(tmp), PKV::GetKeyFilePath(path))) return false;
  Step(MigrationStep::kKeyFileRenamed);
  return true;
}

int ReadStoredVersion(const std::string& file_path) {
  std::vector<uint8_t> block(metadata::kBlockSize);
  if (util::file::ReadFileContent(file_path, 0, block) != static_cast<int>(block.size())) return -1;
  if (!metadata::Verify(block.data() + sizeof(uint32_t), metadata::kTableBytes)) return -1;
  const flatbuffers::Table* table = metadata::Table(block.data());
  if (!table->CheckField(metadata::kVersionField) ||
      table->GetField<uint32_t>(metadata::kDataOffsetField, 0) != metadata::kDataOffset) {
    return -1;
  }
  auto version = static_cast<int32_t>(table->GetField<uint32_t>(metadata::kVersionField, 0));
  return version > 0 ? version : -1;
}

bool FinishPendingMigration(const std::string& path) {
  std::string tmp = TemporaryPath(path);
  std::string tmp_key = PKV::GetKeyFilePath(tmp);
  if (!util::file::IsFileExist(tmp_key)) return true;
  int pending = ReadStoredVersion(tmp_key);
  int values = ReadStoredVersion(PKV::GetValueFilePath(path));
  int keys = ReadStoredVersion(PKV::GetKeyFilePath(path));
  HB_LOG_WARNING << "temporary key file of " << path << ": version " << pending
                 << ", value file version " << values << ", key file version " << keys;
  if (pending > 0 && values == pending && keys != pending) {
    // Killed between the two renames: the value file already moved.
    return RenameFile(tmp_key, PKV::GetKeyFilePath(path));
  }
  RemoveTemporaryPair(tmp);
  return true;
}

}  // namespace base::pkv
