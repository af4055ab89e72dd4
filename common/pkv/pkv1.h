#ifndef COMMON_PKV_PKV1_H_
#define COMMON_PKV_PKV1_H_

#include <flatbuffers/flatbuffers.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/pkv/abstract_pkv.h"
#include "common/pkv/kv_memory_mapping.h"

// Format 1: bool, int64 and string values in append-only records, each value
// record under a CRC-32. An overwrite of the same type writes a whole fresh
// value record (or the record this key left last time) and then repoints the
// key record's voffset in one aligned store, so a kill keeps the old value or
// the new one; a damaged record or a new key gets a fresh value record and key
// record, and the later key record wins at the next load. One thread at a
// time (the store's caller).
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
  struct Entry {
    uint32_t voffset = 0;
    // Key-file offset of the voffset field of the key's last record; 0 when
    // it cannot be patched (absent or unaligned).
    uint32_t voffset_field = 0;
    // A value record of this key that no record points at any more: the
    // next overwrite of the same length reuses it. 0 for none.
    uint32_t spare = 0;
  };

  void SetValue(const std::string& key, uint8_t type, const std::vector<uint8_t>& bytes);
  void AppendFresh(const std::string& key, uint8_t type, const std::vector<uint8_t>& bytes);
  // Overwrites the readable value at `entry` with `data` (the new encoding at
  // the stored width where it fits) so that a kill keeps one of the two.
  void Replace(const std::string& key, Entry& entry, uint8_t type, const std::vector<uint8_t>& data,
               const flatbuffers::Vector<uint8_t>* stored, bool fits_in_place);
  // The stored record at `voffset` with `data` over its data vector (of the
  // same length) and a new checksum, into `record`; false when out of range.
  bool CopyWithData(uint32_t voffset, const flatbuffers::Vector<uint8_t>& stored,
                    const std::vector<uint8_t>& data, std::vector<uint8_t>& record);
  // Writes a whole value record at the spare or at the end; its offset or
  // kAppendFailed, without a report.
  uint32_t WriteFreshRecord(const Entry& entry, const std::vector<uint8_t>& record);
  bool RepointKey(const Entry& entry, uint32_t voffset);
  void WriteInPlace(uint32_t voffset, const std::vector<uint8_t>& data);
  uint32_t InsertValue(uint8_t type, const std::vector<uint8_t>& bytes);
  void InsertKey(const std::string& key, uint32_t voffset);
  void UpdateCrc(uint32_t voffset);
  int32_t IndexedOffset(const std::string& key) const;

  KVMemoryMappingPair* files_;
  std::unordered_map<std::string, Entry> index_;
  std::vector<uint8_t> scratch_;  // the record being written
};

}  // namespace base::pkv

#endif  // COMMON_PKV_PKV1_H_
