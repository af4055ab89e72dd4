/*
 * Keeps log text in a mapped file behind a header whose length field alone says how much of it is
 * valid. The constructor keeps text already there if the header is plausible, and Append extends
 * it. Header reads and writes reposition one shared stream, so even const methods change state.
 */
#include "common/log/mmap_log_buffer.h"

#include <algorithm>
#include <cstring>

namespace base::log {

MmapLogBuffer::MmapLogBuffer(std::unique_ptr<mmap_file::MemoryMapping> mapping)
    : mapping_(std::move(mapping)), stream_(util::datastream::CreateDataStream()) {
  if (Tag() != 1) WriteHeader(1, 0);
  // In a 153600-byte file, lengths up to 153594 pass; a larger one would take Contents past the
  // mapping.
  if (Length() > mapping_->size() - kStagingHeaderSize) WriteHeader(1, 0);
}

uint16_t MmapLogBuffer::Tag() const {
  if (!mapping_ || mapping_->data() == nullptr) return 0;
  stream_->Reset(mapping_->data(), 2);
  return stream_->ReadUInt16();
}

uint32_t MmapLogBuffer::Length() const {
  if (!mapping_ || mapping_->data() == nullptr) return 0;
  stream_->Reset(mapping_->data() + 2, 4);
  return stream_->ReadUInt32();
}

void MmapLogBuffer::WriteHeader(uint16_t tag, uint32_t length) {
  if (!mapping_ || mapping_->data() == nullptr) return;
  stream_->Reset(nullptr, 0);
  stream_->WriteUInt16(tag);
  stream_->WriteUInt32(length);
  std::unique_ptr<std::vector<uint8_t>> bytes = stream_->CopyBuffer();
  std::memcpy(mapping_->data(), bytes->data(), std::min(bytes->size(), kStagingHeaderSize));
}

size_t MmapLogBuffer::Free() const {
  if (!mapping_ || mapping_->data() == nullptr) return 0;
  size_t used = Used();
  // With 153600 bytes and no text, 6 are used and 153593 free. Comparing first keeps the unsigned
  // subtraction from wrapping.
  return mapping_->size() > used + 1 ? mapping_->size() - used - 1 : 0;
}

void MmapLogBuffer::Append(std::string_view text) {
  // Text beyond the free space is cut, so callers check Free first.
  size_t n = std::min(Free(), text.size());
  if (n == 0) return;
  uint32_t length = Length();
  std::memcpy(mapping_->data() + kStagingHeaderSize + length, text.data(), n);
  // The length grows only after the copy, to cover just the bytes copied.
  WriteHeader(1, length + static_cast<uint32_t>(n));
}

std::string_view MmapLogBuffer::Contents() const {
  if (!mapping_ || mapping_->data() == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(mapping_->data()) + kStagingHeaderSize,
                          Length());
}

void MmapLogBuffer::Close() {
  if (mapping_) mapping_->Close();
}

}  // namespace base::log
