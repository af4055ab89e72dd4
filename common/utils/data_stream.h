#ifndef COMMON_UTILS_DATA_STREAM_H_
#define COMMON_UTILS_DATA_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/include/base_export.h"

// The library's binary record format: fixed-width little-endian integers, raw
// bytes and u32-length-prefixed strings, with no header, tags or padding.
// Writer and reader agree on the sequence of items. Writes append at the end
// and never move the read position; reads consume from it.
//
// A read past the end logs "size is not enough:" at level 1 and gives 0 or an
// empty string without moving the read position; nothing throws.
//
// Thread-compatible: one thread at a time owns a stream.
namespace util::datastream {

class HB_EXPORT DataStream {
 public:
  DataStream() = default;
  virtual ~DataStream() = default;
  DataStream(const DataStream&) = delete;
  DataStream& operator=(const DataStream&) = delete;

  virtual void WriteBytes(const void* data, size_t len) = 0;
  virtual void WriteUInt8(uint8_t value) = 0;
  virtual void WriteUInt16(uint16_t value) = 0;
  virtual void WriteInt32(int32_t value) = 0;
  virtual void WriteUInt32(uint32_t value) = 0;
  // u32 byte count (the size cut to 32 bits), then the bytes.
  virtual void WriteString(const std::string& value) = 0;

  virtual std::string ReadBytes(size_t len) = 0;
  virtual uint8_t ReadUInt8() = 0;
  virtual uint16_t ReadUInt16() = 0;
  virtual int32_t ReadInt32() = 0;
  virtual uint32_t ReadUInt32() = 0;
  // A failed count gives ""; a count read with too few bytes behind it
  // stays consumed and gives "".
  virtual std::string ReadString() = 0;

  // A copy of every byte held, whatever the read position.
  virtual std::unique_ptr<std::vector<uint8_t>> CopyBuffer() = 0;
  // Replaces the contents with the given bytes and reads from their start.
  // Always true.
  virtual bool Reset(const void* data, size_t len) = 0;
};

// A new, empty stream.
HB_EXPORT std::shared_ptr<DataStream> CreateDataStream();

}  // namespace util::datastream

#endif  // COMMON_UTILS_DATA_STREAM_H_
