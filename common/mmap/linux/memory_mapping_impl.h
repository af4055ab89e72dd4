#ifndef COMMON_MMAP_LINUX_MEMORY_MAPPING_IMPL_H_
#define COMMON_MMAP_LINUX_MEMORY_MAPPING_IMPL_H_

#include <string>

#include "common/mmap/memory_mapping.h"

namespace base::mmap_file {

// The Linux mapping: open(O_RDWR|O_CREAT|O_CLOEXEC, 0600) with
// flock(LOCK_EX|LOCK_NB) in place of a share mode that denies other writers,
// fallocate to grow (and to back the holes of a sparse file before its first
// map) and mmap(MAP_SHARED) of the whole size.
class MemoryMappingImpl : public MemoryMapping {
 public:
  explicit MemoryMappingImpl(std::string path);
  ~MemoryMappingImpl() override;
  MemoryMappingImpl(const MemoryMappingImpl&) = delete;
  MemoryMappingImpl& operator=(const MemoryMappingImpl&) = delete;

  uint8_t* data() const override { return data_; }
  size_t size() const override { return size_; }
  InitializeResult IncreaseFileIfNeeded(size_t size) override;
  bool Init() override;
  bool Close() override;

 private:
  bool Map(size_t size);
  bool UnMap();
  bool FileSize(size_t& size) const;

  std::string path_;
  int fd_ = -1;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace base::mmap_file

#endif  // COMMON_MMAP_LINUX_MEMORY_MAPPING_IMPL_H_
