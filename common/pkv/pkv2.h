#ifndef COMMON_PKV_PKV2_H_
#define COMMON_PKV_PKV2_H_

#include <flatbuffers/flatbuffers.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/pkv/abstract_pkv.h"
#include "common/pkv/key_index.h"
#include "common/pkv/kv_memory_mapping.h"
#include "common/pkv/space_allocator.h"

// Format 2: all eight value types. One key record per key, whose location,
// size, checksum and type are patched in place; the value bytes live in
// power-of-two blocks of the value file managed by a SpaceAllocator, so a
// value is rewritten, grown or moved without a new key record. An overwrite
// writes a fresh block (the one the key left at its previous overwrite, when
// it has the right size) and points the record at it in one store; the old
// block is kept for the next overwrite or released, so a kill keeps the old
// value or the new one. One thread at a time (the store's caller).
namespace base::pkv {

class PKV2 : public AbstractPKV {
 public:
  // `files` belongs to the wrapper, which outlives this object.
  PKV2(const std::string& path, KVMemoryMappingPair* files);
  ~PKV2() override = default;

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
  int32_t GetFormatVersion() override { return 2; }

  const SpaceAllocator& allocator() const { return *allocator_; }

 private:
  struct ValueBytes {
    uint8_t* data = nullptr;
    uint32_t size = 0;
  };
  struct Entry {
    uint32_t record = 0;  // offset of the key record in the key file
    // The block this key's value left at its last overwrite, kept for the
    // next one of the same block size (no record points at it: the next
    // open frees it); -1 for none.
    int32_t spare = -1;
    uint32_t spare_size = 0;  // the value size it was allocated for
  };
  struct Found {
    Entry* entry = nullptr;               // null: absent; valid until a key is added
    flatbuffers::Table* table = nullptr;  // null: absent or out of range
    const uint8_t* record_end = nullptr;
  };

  void LoadKeys();
  Found FindKey(const std::string& key);
  // The stored bytes after their checksum test; a type mismatch is reported
  // and, unless `strict_type`, ignored.
  ValueBytes GetValueBytes(const flatbuffers::Table* table, uint8_t type, bool strict_type);

  template <typename T>
  T Get(const std::string& key, uint8_t type, T default_value);
  template <typename T>
  void Set(const std::string& key, uint8_t type, T value);
  void SetStringValue(const std::string& key, const std::string& value);

  // Overwrites a readable value: the new bytes go to a fresh block, the
  // record is repointed in one store and only then is the old block freed,
  // so a kill at any instant leaves the old value or the new one. Without
  // room for a fresh block, a value that fits its block is written over it.
  void Replace(const Found& found, uint8_t type, const uint8_t* bytes, uint32_t size,
               const ValueBytes& stored);
  // Writes `bytes` over a stored value of the same block, then the type and
  // the checksum; false when the block is not fully inside the file.
  bool WriteInPlace(flatbuffers::Table& table, uint8_t type, const uint8_t* bytes, uint32_t size);
  void InsertEntry(const std::string& key, uint8_t type, const uint8_t* bytes, uint32_t size);
  // A new block for an existing key; the old one is left to the caller.
  // Without `report`, a failed allocation is left to the caller to report.
  bool InsertValue(const Found& found, uint8_t type, const uint8_t* bytes, uint32_t size,
                   bool report = true);
  // Allocates and fills a block; its offset, or -1.
  int32_t WriteNewBlock(const uint8_t* bytes, uint32_t size, uint32_t* crc, bool report);
  // Fills the key's spare block when it has the block size of `size`; its
  // offset, or -1.
  int32_t WriteSpare(Entry& entry, const uint8_t* bytes, uint32_t size, uint32_t* crc);
  void ReleaseSpare(Entry& entry);
  void CreatePKey(const std::string& key, uint32_t offset, uint8_t type, uint32_t size,
                  uint32_t crc);

  KVMemoryMappingPair* files_;
  KeyIndex<Entry> index_;
  std::unique_ptr<SpaceAllocator> allocator_;
};

}  // namespace base::pkv

#endif  // COMMON_PKV_PKV2_H_
