#include "common/pkv/pkv_impl_wrapper.h"

#include "common/log/logging.h"
#include "common/pkv/pkv1.h"
#include "common/pkv/pkv2.h"
#include "common/pkv/pkv_migration.h"
#include "common/pkv/pkv_utils.h"

namespace base::pkv {

PKVImplWrapper::PKVImplWrapper(const std::string& path, const PKVVersionConfig& config)
    : AbstractPKV(path) {
  int target = config.target_version();
  // A key file and a value file of different migrations are never opened
  // together.
  if (!FinishPendingMigration(path)) return;
  files_ = std::make_unique<KVMemoryMappingPair>(path, target, this);
  int found = files_->key_mapping.GetVersion();
  if (found == -1) return;  // the key file did not open: no format
  if (found != target && !ApplyVersionPolicy(config, found)) {
    if (!FinishPendingMigration(path)) return;
    files_ = std::make_unique<KVMemoryMappingPair>(path, target, this);
  }
  CreateFormat();
}

PKVImplWrapper::~PKVImplWrapper() {
  impl_.reset();
  files_.reset();
}

bool PKVImplWrapper::ApplyVersionPolicy(const PKVVersionConfig& config, int found) {
  int target = config.target_version();
  switch (config.compatibility_strategy()) {
    case kClearIncompatibleVersionData:
      HB_PKV_FATAL(this) << "incompatiable version: expected version " << target
                         << ", actual version " << found;
      files_.reset();
      // A value file without its key file would come back under a new key
      // file; one left behind with its key file keeps the old store whole.
      if (RemoveFile(GetKeyFilePath(GetPath()))) RemoveFile(GetValueFilePath(GetPath()));
      return false;
    case kAutoMigrateData: {
      if (found > target) {
        HB_PKV_FATAL(this) << "unsupported version downgrade: from version " << found << " to "
                           << target;
        return true;
      }
      files_.reset();
      bool ok = MigrateToVersion(GetPath(), target);
      HB_LOG_INFO << "upgrade " << GetPath() << " from version " << found << " to " << target
                  << ": " << (ok ? 1 : 0);
      return false;
    }
    case kKeepOldVersion:
    default:
      return true;
  }
}

void PKVImplWrapper::CreateFormat() {
  int version = files_->key_mapping.GetVersion();
  switch (version) {
    case 1:
      impl_ = std::make_unique<PKV1>(GetPath(), files_.get());
      break;
    case 2:
      impl_ = std::make_unique<PKV2>(GetPath(), files_.get());
      break;
    default:
      HB_PKV_FATAL(this) << "unexpected version " << version;
      break;
  }
}

bool PKVImplWrapper::Flush() { return files_ != nullptr && files_->Flush(); }

int32_t PKVImplWrapper::GetType(const std::string& key) {
  return impl_ ? impl_->GetType(key) : kPKVValueTypeNone;
}

std::string PKVImplWrapper::GetString(const std::string& key, const std::string& default_value) {
  return impl_ ? impl_->GetString(key, default_value) : default_value;
}

int64_t PKVImplWrapper::GetInt64(const std::string& key, int64_t default_value) {
  return impl_ ? impl_->GetInt64(key, default_value) : default_value;
}

uint64_t PKVImplWrapper::GetUInt64(const std::string& key, uint64_t default_value) {
  return impl_ ? impl_->GetUInt64(key, default_value) : default_value;
}

int32_t PKVImplWrapper::GetInt32(const std::string& key, int32_t default_value) {
  return impl_ ? impl_->GetInt32(key, default_value) : default_value;
}

uint32_t PKVImplWrapper::GetUInt32(const std::string& key, uint32_t default_value) {
  return impl_ ? impl_->GetUInt32(key, default_value) : default_value;
}

bool PKVImplWrapper::GetBool(const std::string& key, bool default_value) {
  return impl_ ? impl_->GetBool(key, default_value) : default_value;
}

double PKVImplWrapper::GetDouble(const std::string& key, double default_value) {
  return impl_ ? impl_->GetDouble(key, default_value) : default_value;
}

float PKVImplWrapper::GetFloat(const std::string& key, float default_value) {
  return impl_ ? impl_->GetFloat(key, default_value) : default_value;
}

void PKVImplWrapper::SetString(const std::string& key, const std::string& value,
                               PKVStringSize size) {
  if (impl_) impl_->SetString(key, value, size);
}

void PKVImplWrapper::SetInt64(const std::string& key, int64_t value) {
  if (impl_) impl_->SetInt64(key, value);
}

void PKVImplWrapper::SetUInt64(const std::string& key, uint64_t value) {
  if (impl_) impl_->SetUInt64(key, value);
}

void PKVImplWrapper::SetInt32(const std::string& key, int32_t value) {
  if (impl_) impl_->SetInt32(key, value);
}

void PKVImplWrapper::SetUInt32(const std::string& key, uint32_t value) {
  if (impl_) impl_->SetUInt32(key, value);
}

void PKVImplWrapper::SetBool(const std::string& key, bool value) {
  if (impl_) impl_->SetBool(key, value);
}

void PKVImplWrapper::SetDouble(const std::string& key, double value) {
  if (impl_) impl_->SetDouble(key, value);
}

void PKVImplWrapper::SetFloat(const std::string& key, float value) {
  if (impl_) impl_->SetFloat(key, value);
}

bool PKVImplWrapper::Contains(const std::string& key) {
  return impl_ ? impl_->Contains(key) : false;
}

uint64_t PKVImplWrapper::GetKeyCount() { return impl_ ? impl_->GetKeyCount() : 0; }

std::vector<std::string> PKVImplWrapper::GetAllKeys() {
  return impl_ ? impl_->GetAllKeys() : std::vector<std::string>();
}

PKVStats PKVImplWrapper::GetStats() { return impl_ ? impl_->GetStats() : PKVStats(); }

int32_t PKVImplWrapper::GetFormatVersion() { return impl_ ? impl_->GetFormatVersion() : 0; }

}  // namespace base::pkv
