#ifndef COMMON_LOG_MMAP_LOG_BUFFER_H_
#define COMMON_LOG_MMAP_LOG_BUFFER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "common/log/log_staging.h"
#include "common/mmap/memory_mapping.h"
#include "common/utils/data_stream.h"

namespace base::log {

// The staging file's size and name suffix.
constexpr size_t kStagingFileSize = 153600;
constexpr char kStagingFileSuffix[] = ".log.mmap3";
constexpr size_t kStagingHeaderSize = 6;

// Log lines collected in a memory-mapped file, so they survive a crash:
// offset 0 a 16-bit tag (1), offset 2 the 32-bit text length, both
// little-endian, then the text. One byte at the end always stays free.
// Worker thread only.
class MmapLogBuffer : public LogStagingBuffer {
 public:
  // Takes the mapping; a bad tag or a length the file cannot hold reads as
  // an empty buffer.
  explicit MmapLogBuffer(std::unique_ptr<mmap_file::MemoryMapping> mapping);

  uint16_t Tag() const;
  uint32_t Length() const;
  bool IsEmpty() const { return Length() == 0; }

  void Append(std::string_view text) override;
  std::string_view Contents() const override;
  size_t Used() const override { return Length() + kStagingHeaderSize; }
  size_t Threshold() const override { return mapping_ ? mapping_->size() / 3 : 0; }
  size_t Free() const override;
  void Reset() override { WriteHeader(1, 0); }
  void Close() override;

 private:
  void WriteHeader(uint16_t tag, uint32_t length);

  std::unique_ptr<mmap_file::MemoryMapping> mapping_;
  std::shared_ptr<util::datastream::DataStream> stream_;
};

}  // namespace base::log

#endif  // COMMON_LOG_MMAP_LOG_BUFFER_H_
