#ifndef COMMON_PKV_PKV_IMPL_WRAPPER_H_
#define COMMON_PKV_PKV_IMPL_WRAPPER_H_

#include <memory>
#include <string>
#include <vector>

#include "common/pkv/abstract_pkv.h"
#include "common/pkv/kv_memory_mapping.h"

// The store the host holds: opens the two files, applies the version policy
// once and forwards every call to the format object. Without a format object
// (files not opened, an unknown version) it answers with the defaults. One
// thread at a time.
namespace base::pkv {

class PKVImplWrapper : public AbstractPKV {
 public:
  PKVImplWrapper(const std::string& path, const PKVVersionConfig& config);
  ~PKVImplWrapper() override;

  int32_t GetType(const std::string& key) override;
  std::string GetString(const std::string& key, const std::string& default_value) override;
  int64_t GetInt64(const std::string& key, int64_t default_value) override;
  uint64_t GetUInt64(const std::string& key, uint64_t default_value) override;
  int32_t GetInt32(const std::string& key, int32_t default_value) override;
  uint32_t GetUInt32(const std::string& key, uint32_t default_value) override;
  bool GetBool(const std::string& key, bool default_value) override;
  double GetDouble(const std::string& key, double default_value) override;
  float GetFloat(const std::string& key, float default_value) override;
  void SetString(const std::string& key, const std::string& value, PKVStringSize size) override;
  void SetInt64(const std::string& key, int64_t value) override;
  void SetUInt64(const std::string& key, uint64_t value) override;
  void SetInt32(const std::string& key, int32_t value) override;
  void SetUInt32(const std::string& key, uint32_t value) override;
  void SetBool(const std::string& key, bool value) override;
  void SetDouble(const std::string& key, double value) override;
  void SetFloat(const std::string& key, float value) override;
  bool Contains(const std::string& key) override;
  uint64_t GetKeyCount() override;
  std::vector<std::string> GetAllKeys() override;
  PKVStats GetStats() override;
  int32_t GetFormatVersion() override;

  // Writes both files' pages to disk; false without files or on failure.
  bool Flush();

 private:
  // Applies the strategy to a store found in version `found`; false when
  // the files were released and must be opened again.
  bool ApplyVersionPolicy(const PKVVersionConfig& config, int found);
  void CreateFormat();

  std::unique_ptr<KVMemoryMappingPair> files_;
  std::unique_ptr<PKV> impl_;
};

}  // namespace base::pkv

#endif  // COMMON_PKV_PKV_IMPL_WRAPPER_H_
