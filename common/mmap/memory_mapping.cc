#include "common/mmap/memory_mapping.h"

#include "common/log/logging.h"
#include "common/mmap/linux/memory_mapping_impl.h"

namespace base::mmap_file {

std::unique_ptr<MemoryMapping> Mmap(
    const std::string& path, size_t size,
    std::function<void(const MemoryMapping&, InitializeResult)> callback) {
  auto mapping = std::make_unique<MemoryMappingImpl>(path);
  if (!mapping->Init()) {
    HB_LOG_ERROR << "init mmap failed";
    return nullptr;
  }
  InitializeResult result = mapping->IncreaseFileIfNeeded(size);
  if (result == kFailed) return nullptr;
  if (callback) callback(*mapping, result);
  return mapping;
}

}  // namespace base::mmap_file
