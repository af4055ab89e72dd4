#include "common/pkv/pkv.h"
#include "common/pkv/pkv_impl_wrapper.h"

namespace base::pkv {

PKVVersionConfig PKVVersionConfig::ClearIncompatibleVersionData(int version) {
  return PKVVersionConfig(version, kClearIncompatibleVersionData);
}

PKVVersionConfig PKVVersionConfig::KeepOldVersionAndUseNewVersionForNewFile(int version) {
  return PKVVersionConfig(version, kKeepOldVersion);
}

PKVVersionConfig PKVVersionConfig::AutoMigrateDataToVersion(int version) {
  return PKVVersionConfig(version, kAutoMigrateData);
}

const PKVVersionConfig& PKVVersionConfig::KeepOldVersionAndUseLatestVersionForNewFile() {
  static const PKVVersionConfig latest(2, kKeepOldVersion);
  return latest;
}

std::unique_ptr<PKV> PKV::Create(const std::string& path, const PKVVersionConfig& config) {
  return std::make_unique<PKVImplWrapper>(path, config);
}

std::string PKV::GetKeyFilePath(const std::string& path) { return path + ".pk"; }

std::string PKV::GetValueFilePath(const std::string& path) { return path + ".pv"; }

}  // namespace base::pkv
