#ifndef COMMON_MMAP_MEMORY_MAPPING_H_
#define COMMON_MMAP_MEMORY_MAPPING_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// One file mapped into memory for reading and writing, created when missing
// and grown to a requested size (never shrunk). While it is open the process
// holds an exclusive lock on the file, so a second writer, in this process or
// another, fails to open it. A mapping has no lock of its own: its owner
// serialises every call. Growing remaps, so fetch data() again after an
// IncreaseFileIfNeeded that answers kCreatedOrGrown.
namespace base::mmap_file {

enum InitializeResult : int32_t {
  kUnchanged = 0,       // the file already had at least the requested size
  kCreatedOrGrown = 1,  // new bytes are zero
  kFailed = 2,
};

class MemoryMapping {
 public:
  virtual ~MemoryMapping() = default;
  // Start of the mapped view; null when not mapped.
  virtual uint8_t* data() const = 0;
  // Bytes mapped; after opening and before mapping the file's size; 0 after
  // an unmap.
  virtual size_t size() const = 0;
  virtual InitializeResult IncreaseFileIfNeeded(size_t size) = 0;
  virtual bool Init() = 0;
  virtual bool Close() = 0;
};

// Largest file a mapping handles (sizes are 32-bit signed on disk offsets).
constexpr size_t kMaxMappingSize = 0x7FFFFFFF;

// Opens (or creates) the file at `path`, grows it to at least `size` bytes
// and maps it whole. The callback, when given, runs on the calling thread
// before the return with kUnchanged or kCreatedOrGrown; failure shows only
// as an empty result.
std::unique_ptr<MemoryMapping> Mmap(
    const std::string& path, size_t size,
    std::function<void(const MemoryMapping&, InitializeResult)> callback);

}  // namespace base::mmap_file

#endif  // COMMON_MMAP_MEMORY_MAPPING_H_
