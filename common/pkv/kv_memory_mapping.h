#ifndef COMMON_PKV_KV_MEMORY_MAPPING_H_
#define COMMON_PKV_KV_MEMORY_MAPPING_H_

#include <flatbuffers/flatbuffers.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/mmap/memory_mapping.h"
#include "common/pkv/pkv_fatal_error.h"

// One file of a store: mapped whole, a 128-byte metadata block, then records
// appended up to `used_size`, doubling the file when an append does not fit.
// Every access is bounds-checked against the used region. No locks: the
// owning store serialises every call.
namespace base::pkv {

constexpr uint32_t kAppendFailed = 0xFFFFFFFFu;

// Page size of the system, the first size of every store file.
size_t StoreFilePageSize();

struct DataRange {
  const uint8_t* begin = nullptr;
  const uint8_t* end = nullptr;
  uint32_t data_offset = 0;
};

class KVMemoryMapping : public FatalErrorReporter {
 public:
  KVMemoryMapping(const std::string& file_path, int target_version, FatalErrorListener* listener);
  ~KVMemoryMapping() override;

  // Reserves `length` bytes at the end of the data region and publishes
  // them at once; the offset, or kAppendFailed.
  uint32_t AppendBytes(size_t length);
  void WriteBytes(uint32_t offset, const void* data, size_t length);
  // Writes the bytes first and publishes `used_size` only after them, so a
  // crash in between leaves no half record inside the used region.
  uint32_t Append(const void* data, size_t length);

  uint8_t* GetData(int32_t offset);
  uint8_t* GetData(int32_t offset, size_t size);
  bool CheckOffset(int32_t offset) const;
  bool CheckBuffer(const void* pointer, size_t size) const;

  int32_t GetVersion() const;
  uint32_t GetUsedSize() const;
  size_t GetFileSize() const;
  DataRange GetDataRange() const;

  // True when the block was written afresh while opening (a new file or one
  // that failed validation).
  bool reset_at_open() const { return reset_at_open_; }
  // Empties the data region with a fresh block of `version`.
  void Reset(int version);
  // Writes the mapped pages to the file before returning; false on failure.
  bool Flush();
  // Drops the records from `offset` on (a damaged tail found by a load), so
  // later appends land where a load reads them.
  void DiscardFrom(uint32_t offset);

 private:
  flatbuffers::Table* ReadMetadata(const mmap_file::MemoryMapping& mapping,
                                   mmap_file::InitializeResult result);
  flatbuffers::Table* WriteMetadata(const mmap_file::MemoryMapping& mapping, uint32_t version,
                                    uint32_t used_size, uint32_t data_offset);
  bool CheckMetadata(const mmap_file::MemoryMapping& mapping);
  // Grows the file for `length` more bytes; the old used size or kAppendFailed.
  uint32_t ReserveBytes(size_t length);
  void PublishUsedSize(uint32_t used_size);
  void ReportOutOfRange(const char* what, int32_t offset);

  std::string path_;
  std::unique_ptr<mmap_file::MemoryMapping> mapping_;
  flatbuffers::Table* metadata_ = nullptr;
  bool reset_at_open_ = false;
};

// The key file and the value file of one store, opened together.
class KVMemoryMappingPair {
 public:
  KVMemoryMappingPair(const std::string& path, int target_version, FatalErrorListener* listener);

  bool Flush() { return key_mapping.Flush() && value_mapping.Flush(); }
  // The sizes of both files; the counts are the store's own.
  PKVStats Stats(uint64_t key_count, uint64_t value_free_size) const;

  KVMemoryMapping key_mapping;
  KVMemoryMapping value_mapping;
};

}  // namespace base::pkv

#endif  // COMMON_PKV_KV_MEMORY_MAPPING_H_
