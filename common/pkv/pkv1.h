#ifndef COMMON_PKV_PKV1_H_
#define COMMON_PKV_PKV1_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "common/pkv/abstract_pkv.h"
#include "common/pkv/kv_memory_mapping.h"

// Format 1: bool, int64 and string values in append-only records, each value
// record under a CRC-32. A value is rewritten in place when it has the same
// type and fits its record; otherwise (a grown value, a damaged record, a new
// key) a fresh value record and key record are appended, and the later key
// record wins at the next load. One thread at a time (the store's caller).
namespace base::pkv {

class PKV1 : public AbstractPKV {
 public:
  // `files` belongs to the wrapper, which outlives this object.
  PKV1(const std::string& path, KVMemoryMappingPair* files);
  ~PKV1() override = default;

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
  int32_t GetFormatVersion() override { return 1; }

 private:
  void LoadPKeys();
  // The value table of the record at `voffset` after every check (bounds,
  // checksum, FlatBuffers and FlexBuffers verifiers); null otherwise.
  const flatbuffers::Table* GetValue(int32_t voffset);
  void SetValue(const std::string& key, uint8_t type, const std::vector<uint8_t>& bytes);
  void AppendFresh(const std::string& key, uint8_t type, const std::vector<uint8_t>& bytes);
  uint32_t InsertValue(uint8_t type, const std::vector<uint8_t>& bytes);
  void InsertKey(const std::string& key, uint32_t voffset);
  void UpdateCrc(uint32_t voffset);
  int32_t IndexedOffset(const std::string& key) const;

  KVMemoryMappingPair* files_;
  std::unordered_map<std::string, uint32_t> index_;
};

}  // namespace base::pkv

#endif  // COMMON_PKV_PKV1_H_
