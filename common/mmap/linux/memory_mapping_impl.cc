#include "common/mmap/linux/memory_mapping_impl.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "common/log/logging.h"
#include "platform/file_descriptor.h"
#include "platform/file_space.h"

namespace base::mmap_file {
namespace {

void* FdAsPointer(int fd) { return reinterpret_cast<void*>(static_cast<intptr_t>(fd)); }

}  // namespace

MemoryMappingImpl::MemoryMappingImpl(std::string path) : path_(std::move(path)) {}

MemoryMappingImpl::~MemoryMappingImpl() {
  UnMap();
  if (fd_ >= 0) close(fd_);
}

bool MemoryMappingImpl::Init() {
  int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  int error = errno;
  if (fd >= 0 && platform::LockExclusive(fd) != 0) {
    error = errno;  // another writer holds it
    close(fd);
    fd = -1;
  }
  size_t size = 0;
  if (fd >= 0) {
    fd_ = fd;
    if (!FileSize(size)) {
      error = errno;
      close(fd_);
      fd_ = -1;
    }
  }
  if (fd_ < 0) {
    HB_LOG_FAULT << "open file failed: path = " << path_ << ": " << error;
    return false;
  }
  size_ = size;
  return true;
}

bool MemoryMappingImpl::FileSize(size_t& size) const {
  struct stat st;
  if (fstat(fd_, &st) != 0) return false;
  size = static_cast<size_t>(st.st_size);
  return true;
}

InitializeResult MemoryMappingImpl::IncreaseFileIfNeeded(size_t size) {
  if (fd_ < 0) {
    HB_LOG_ERROR << "invalid fd";
    return kFailed;
  }
  // Compare against the file itself: after a failed map size_ is 0, and a
  // retry must never cut a larger file down to the request.
  size_t current = 0;
  if (!FileSize(current)) current = size_;
  if (current < size) {
    if (size > kMaxMappingSize) {
      HB_LOG_FAULT << "ftruncate error: err = " << EFBIG << ", current size = " << current
                   << ", target size = " << size;
      return kFailed;
    }
    HB_LOG_INFO << "increase file from " << current << " to " << size;
    // Blocks for real, not a hole: a full disk must fail here rather than
    // in the first store into the new range.
    int error = platform::ReserveFileSpace(fd_, size);
    if (error != 0) {
      HB_LOG_FAULT << "ftruncate error: err = " << error << ", current size = " << current
                   << ", target size = " << size;
      return kFailed;
    }
    if (!UnMap()) return kFailed;
    return Map(size) ? kCreatedOrGrown : kFailed;
  }
  if (data_ != nullptr && size_ == current) return kUnchanged;
  if (!UnMap()) return kFailed;
  if (current > kMaxMappingSize) {
    HB_LOG_FAULT << "map failed: error = " << EFBIG;
    return kFailed;
  }
  // A file left sparse by a crash or an older build is not trusted to be
  // backed: its holes get their blocks before the first map.
  int error = platform::ReserveFileSpace(fd_, current);
  if (error != 0) {
    HB_LOG_FAULT << "reserve file failed: err = " << error << ", size = " << current;
    return kFailed;
  }
  return Map(current) ? kUnchanged : kFailed;
}

bool MemoryMappingImpl::Map(size_t size) {
  void* view =
      size == 0 ? MAP_FAILED : mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (view == MAP_FAILED) {
    HB_LOG_FAULT << "map failed: error = " << (size == 0 ? EINVAL : errno);
    size_ = 0;
    return false;
  }
  data_ = static_cast<uint8_t*>(view);
  size_ = size;
  HB_LOG_INFO << "mmap: fd = " << FdAsPointer(fd_) << ", size = " << size_
              << ", data = " << reinterpret_cast<intptr_t>(data_);
  return true;
}

bool MemoryMappingImpl::UnMap() {
  if (data_ == nullptr) return true;
  HB_LOG_INFO << "munmap: file size = " << size_ << ", data = " << static_cast<void*>(data_);
  if (munmap(data_, size_) != 0) {
    HB_LOG_FAULT << "unmap failed: error = " << errno << ", data = " << static_cast<void*>(data_);
    return false;
  }
  data_ = nullptr;
  size_ = 0;
  return true;
}

bool MemoryMappingImpl::Close() {
  bool unmapped = UnMap();
  if (fd_ < 0) return unmapped;
  int rc = close(fd_);  // the lock goes with the descriptor
  fd_ = -1;
  return rc == 0;
}

}  // namespace base::mmap_file
