#include "common/pkv/kv_memory_mapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

#include "common/log/logging.h"
#include "common/pkv/pkv_metadata.h"

namespace base::pkv {

namespace {

// Read once at load, as the first size of every store file.
const size_t s_page_size = [] {
  long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<size_t>(size) : size_t{4096};
}();

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr uint32_t kRecordAlignment = 4;

bool AllZero(const uint8_t* data, size_t from, size_t to) {
  return std::all_of(data + from, data + to, [](uint8_t byte) { return byte == 0; });
}

}  // namespace

size_t StoreFilePageSize() { return s_page_size; }

KVMemoryMapping::KVMemoryMapping(const std::string& file_path, int target_version,
                                 FatalErrorListener* listener)
    : path_(file_path) {
  SetListener(listener);
  HB_LOG_INFO << file_path;
  mapping_ = mmap_file::Mmap(file_path, s_page_size,
                             [this, target_version](const mmap_file::MemoryMapping& mapping,
                                                    mmap_file::InitializeResult result) {
                               metadata_ = ReadMetadata(mapping, result);
                               if (metadata_ == nullptr) {
                                 metadata_ =
                                     WriteMetadata(mapping, static_cast<uint32_t>(target_version),
                                                   metadata::kDataOffset, metadata::kDataOffset);
                                 reset_at_open_ = true;
                               }
                             });
  if (mapping_ == nullptr) {
    metadata_ = nullptr;
    return;
  }
  HB_LOG_INFO << file_path << ": version = " << GetVersion() << ", used size = " << GetUsedSize()
              << ", file size = " << GetFileSize()
              << ", data offset = " << metadata_->GetField<uint32_t>(metadata::kDataOffsetField, 0);
}

KVMemoryMapping::~KVMemoryMapping() = default;

bool KVMemoryMapping::CheckMetadata(const mmap_file::MemoryMapping& mapping) {
  if (mapping.data() == nullptr || mapping.size() < metadata::kBlockSize) return false;
  if (!AllZero(mapping.data(), metadata::kTableBytes, metadata::kBlockSize)) {
    HB_PKV_FATAL(this) << "invalid metadata: not all zero in [" << metadata::kTableBytes << ", "
                       << metadata::kBlockSize << "]";
    return false;
  }
  return true;
}

flatbuffers::Table* KVMemoryMapping::ReadMetadata(const mmap_file::MemoryMapping& mapping,
                                                  mmap_file::InitializeResult result) {
  uint8_t* data = mapping.data();
  // A created file is all zero; an existing file that was only grown to a
  // page keeps its records when its block is sound.
  if (result != mmap_file::kUnchanged && data != nullptr &&
      mapping.size() >= metadata::kBlockSize && AllZero(data, 0, metadata::kBlockSize)) {
    return nullptr;
  }
  if (!CheckMetadata(mapping)) return nullptr;
  if (!metadata::Verify(data + sizeof(uint32_t), metadata::kTableBytes)) {
    HB_PKV_FATAL(this) << "metadata verify failed";
    return nullptr;
  }
  flatbuffers::Table* table = metadata::Table(data);
  uint32_t version = table->GetField<uint32_t>(metadata::kVersionField, 0);
  uint32_t used_size = table->GetField<uint32_t>(metadata::kUsedSizeField, 0);
  uint32_t data_offset = table->GetField<uint32_t>(metadata::kDataOffsetField, 0);
  bool valid = static_cast<int32_t>(used_size) >= static_cast<int32_t>(data_offset) &&
               table->CheckField(metadata::kVersionField) && static_cast<int32_t>(version) > 0 &&
               table->CheckField(metadata::kDataOffsetField) &&
               data_offset == metadata::kDataOffset;
  if (valid && used_size > mapping.size()) {
    // A file cut short (or a damaged size): the records wholly inside what
    // is left are still good, the load finds where they end.
    uint32_t inside = static_cast<uint32_t>(mapping.size()) / kRecordAlignment * kRecordAlignment;
    HB_PKV_FATAL(this) << "used size beyond the file: used size = " << used_size
                       << ", file size = " << mapping.size() << ", cut to " << inside;
    used_size = inside;
    table->SetField<uint32_t>(metadata::kUsedSizeField, used_size, 0);
  }
  if (valid && used_size % kRecordAlignment != 0) {
    // Every record is a multiple of four bytes long, so a damaged size
    // would put later records (and their FlatBuffers) off alignment.
    uint64_t aligned =
        (uint64_t{used_size} + kRecordAlignment - 1) / kRecordAlignment * kRecordAlignment;
    valid = aligned <= mapping.size();
    if (valid) {
      HB_LOG_ERROR << path_ << ": used size " << used_size << " rounded up to " << aligned;
      table->SetField<uint32_t>(metadata::kUsedSizeField, static_cast<uint32_t>(aligned), 0);
    }
  }
  if (valid) return table;
  HB_PKV_FATAL(this) << "invalid metadata: version = " << version << ", used size = " << used_size
                     << ", file size = " << mapping.size() << ", data offset = " << data_offset;
  return nullptr;
}

flatbuffers::Table* KVMemoryMapping::WriteMetadata(const mmap_file::MemoryMapping& mapping,
                                                   uint32_t version, uint32_t used_size,
                                                   uint32_t data_offset) {
  HB_LOG_INFO << "version = " << version << ", offset = " << data_offset
              << ", used size = " << used_size;
  uint8_t* data = mapping.data();
  if (data == nullptr || mapping.size() < data_offset) return nullptr;
  std::vector<uint8_t> block = metadata::Build(version, used_size, data_offset);
  std::memcpy(data, block.data(), block.size());
  std::memset(data + block.size(), 0, data_offset - block.size());
  return metadata::Table(data);
}

void KVMemoryMapping::Reset(int version) {
  if (mapping_ == nullptr || metadata_ == nullptr) return;
  metadata_ = WriteMetadata(*mapping_, static_cast<uint32_t>(version), metadata::kDataOffset,
                            metadata::kDataOffset);
}

bool KVMemoryMapping::Flush() {
  if (mapping_ == nullptr || mapping_->data() == nullptr) return false;
  if (msync(mapping_->data(), mapping_->size(), MS_SYNC) == 0) return true;
  HB_LOG_ERROR << path_ << ": msync failed: " << errno;
  return false;
}

void KVMemoryMapping::DiscardFrom(uint32_t offset) {
  if (metadata_ == nullptr || offset < metadata::kDataOffset || offset >= GetUsedSize()) return;
  HB_LOG_ERROR << path_ << ": used size " << GetUsedSize() << " cut back to " << offset;
  PublishUsedSize(offset);
}

void KVMemoryMapping::PublishUsedSize(uint32_t used_size) {
  // The record bytes must reach the mapping before the size that covers them.
  // Only this thread writes the store and a kill keeps every store it made, so
  // what matters is that the compiler keeps the order.
  std::atomic_signal_fence(std::memory_order_release);
  metadata_->SetField<uint32_t>(metadata::kUsedSizeField, used_size, 0);
}

uint32_t KVMemoryMapping::ReserveBytes(size_t length) {
  if (mapping_ == nullptr || metadata_ == nullptr) {
    HB_LOG_ERROR << "failed: length = " << length;
    return kAppendFailed;
  }
  uint64_t old_end = GetUsedSize();
  uint64_t new_end = old_end + length;
  uint64_t size = mapping_->size();
  if (length > mmap_file::kMaxMappingSize || new_end > mmap_file::kMaxMappingSize) {
    HB_LOG_ERROR << "file size limit: used size = " << old_end << ", length = " << length;
    return kAppendFailed;
  }
  if (new_end > size) {
    uint64_t target = size * 2;
    while (target < new_end) target *= 2;
    target = std::min<uint64_t>(target, mmap_file::kMaxMappingSize);
    mmap_file::InitializeResult result = mapping_->IncreaseFileIfNeeded(target);
    if (result == mmap_file::kCreatedOrGrown) {
      metadata_ = metadata::Table(mapping_->data());
    } else if (result == mmap_file::kFailed) {
      if (mapping_->data() == nullptr) {
        // Grown but not mapped again: this file is unusable from now on.
        mapping_.reset();
        metadata_ = nullptr;
      }
      return kAppendFailed;
    } else {
      HB_PKV_FATAL(this) << "unexpected increase result: current size = " << size
                         << ", target size = " << new_end
                         << ", result = " << static_cast<int>(result);
      return kAppendFailed;
    }
  }
  return static_cast<uint32_t>(old_end);
}

uint32_t KVMemoryMapping::AppendBytes(size_t length) {
  uint32_t offset = ReserveBytes(length);
  if (offset != kAppendFailed) PublishUsedSize(offset + static_cast<uint32_t>(length));
  return offset;
}

void KVMemoryMapping::WriteBytes(uint32_t offset, const void* data, size_t length) {
  if (mapping_ == nullptr || metadata_ == nullptr) {
    HB_LOG_ERROR << "failed: offset = " << offset << ", length = " << length;
    return;
  }
  if (length == 0) return;
  uint8_t* target = GetData(static_cast<int32_t>(offset), length);
  if (target != nullptr) std::memcpy(target, data, length);
}

uint32_t KVMemoryMapping::Append(const void* data, size_t length) {
  uint32_t offset = ReserveBytes(length);
  if (offset == kAppendFailed) return offset;
  if (length > 0) std::memcpy(mapping_->data() + offset, data, length);
  PublishUsedSize(offset + static_cast<uint32_t>(length));
  return offset;
}

bool KVMemoryMapping::CheckOffset(int32_t offset) const {
  return mapping_ != nullptr && metadata_ != nullptr &&
         offset >= static_cast<int32_t>(metadata::kDataOffset) &&
         static_cast<uint32_t>(offset) < GetUsedSize() &&
         static_cast<size_t>(offset) < mapping_->size();
}

bool KVMemoryMapping::CheckBuffer(const void* pointer, size_t size) const {
  if (mapping_ == nullptr || mapping_->data() == nullptr) return false;
  intptr_t distance =
      static_cast<const uint8_t*>(pointer) - static_cast<const uint8_t*>(mapping_->data());
  if (distance < 0 || distance > kInt32Max) return false;
  if (size > static_cast<uint64_t>(kInt32Max - distance)) return false;
  if (size == 0) return CheckOffset(static_cast<int32_t>(distance));
  return CheckOffset(static_cast<int32_t>(distance)) &&
         CheckOffset(static_cast<int32_t>(distance + static_cast<intptr_t>(size) - 1));
}

void KVMemoryMapping::ReportOutOfRange(const char* what, int32_t offset) {
  HB_PKV_FATAL(this) << "data access out of range: " << what << " " << offset
                     << " should >= " << metadata::kDataOffset << " and < " << GetUsedSize()
                     << " (used_size) and < " << GetFileSize() << " (file_size)";
}

uint8_t* KVMemoryMapping::GetData(int32_t offset) {
  if (!CheckOffset(offset)) {
    ReportOutOfRange("offset", offset);
    return nullptr;
  }
  return mapping_->data() + offset;
}

uint8_t* KVMemoryMapping::GetData(int32_t offset, size_t size) {
  if (!CheckOffset(offset)) {
    ReportOutOfRange("offset", offset);
    return nullptr;
  }
  uint32_t end = static_cast<uint32_t>(offset) + static_cast<uint32_t>(size);
  // A size past 31 bits would wrap the 32-bit end back into range.
  if (size == 0 || size > static_cast<uint64_t>(kInt32Max - offset)) {
    HB_PKV_FATAL(this) << "data access out of range: end " << end << ", offset >= " << offset
                       << ", size = " << size;
    return nullptr;
  }
  if (!CheckOffset(static_cast<int32_t>(end - 1))) {
    ReportOutOfRange("end", static_cast<int32_t>(end));
    return nullptr;
  }
  return mapping_->data() + offset;
}

int32_t KVMemoryMapping::GetVersion() const {
  if (metadata_ == nullptr) return -1;
  if (!metadata_->CheckField(metadata::kVersionField)) return 0;
  return static_cast<int32_t>(metadata_->GetField<uint32_t>(metadata::kVersionField, 0));
}

uint32_t KVMemoryMapping::GetUsedSize() const {
  return metadata_ == nullptr ? 0 : metadata_->GetField<uint32_t>(metadata::kUsedSizeField, 0);
}

size_t KVMemoryMapping::GetFileSize() const { return mapping_ == nullptr ? 0 : mapping_->size(); }

DataRange KVMemoryMapping::GetDataRange() const {
  if (mapping_ == nullptr || metadata_ == nullptr || mapping_->data() == nullptr) return {};
  uint32_t data_offset = metadata_->GetField<uint32_t>(metadata::kDataOffsetField, 0);
  const uint8_t* start = mapping_->data();
  return {start + data_offset, start + GetUsedSize(), data_offset};
}

KVMemoryMappingPair::KVMemoryMappingPair(const std::string& path, int target_version,
                                         FatalErrorListener* listener)
    : key_mapping(PKV::GetKeyFilePath(path), target_version, listener),
      value_mapping(PKV::GetValueFilePath(path), target_version, listener) {
  // Keys of an old pair must never point into a new value file, nor a new
  // key file inherit values nobody refers to: reset the survivor as well.
  if (key_mapping.reset_at_open() && !value_mapping.reset_at_open() &&
      value_mapping.GetUsedSize() > metadata::kDataOffset) {
    HB_PKV_FATAL(&value_mapping) << "key file was reset, reset value file: used size = "
                                 << value_mapping.GetUsedSize();
    value_mapping.Reset(key_mapping.GetVersion());
  } else if (value_mapping.reset_at_open() && !key_mapping.reset_at_open() &&
             key_mapping.GetUsedSize() > metadata::kDataOffset) {
    HB_PKV_FATAL(&key_mapping) << "value file was reset, reset key file: used size = "
                               << key_mapping.GetUsedSize();
    key_mapping.Reset(key_mapping.GetVersion());
  }
}

PKVStats KVMemoryMappingPair::Stats(uint64_t key_count, uint64_t value_free_size) const {
  PKVStats stats;
  stats.key_count = key_count;
  stats.key_file_size = key_mapping.GetFileSize();
  stats.key_used_size = key_mapping.GetUsedSize();
  stats.value_file_size = value_mapping.GetFileSize();
  stats.value_used_size = value_mapping.GetUsedSize();
  stats.value_free_size = value_free_size;
  return stats;
}

}  // namespace base::pkv
