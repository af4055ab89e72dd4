/*
 * Keeps one growing byte string and a separate read position, so writing and reading can alternate
 * on the same stream. Every write ends in WriteBytes; integer reads go through Read, raw and
 * string reads through ReadBytes, and both compare the request with the bytes left before they
 * advance. Bytes already read stay in the buffer until Reset.
 */
#include "common/utils/data_stream.h"

#include <cstring>

#include "common/log/logging.h"

namespace util::datastream {

// The only implementation. Named outside an anonymous namespace so that its
// log lines carry "util::datastream::DataStreamImpl::...".
class DataStreamImpl final : public DataStream {
 public:
  void WriteBytes(const void* data, size_t len) override {
    if (len == 0 || data == nullptr) return;
    buffer_.append(static_cast<const char*>(data), len);
  }
  // The integer writers copy the value as it lies in memory, so the byte order is the machine's.
  void WriteUInt8(uint8_t value) override { WriteBytes(&value, sizeof(value)); }
  void WriteUInt16(uint16_t value) override { WriteBytes(&value, sizeof(value)); }
  void WriteInt32(int32_t value) override { WriteBytes(&value, sizeof(value)); }
  void WriteUInt32(uint32_t value) override { WriteBytes(&value, sizeof(value)); }
  void WriteString(const std::string& value) override {
    WriteUInt32(static_cast<uint32_t>(value.size()));
    WriteBytes(value.data(), value.size());
  }

  std::string ReadBytes(size_t len) override;
  uint8_t ReadUInt8() override { return Read<uint8_t>(); }
  uint16_t ReadUInt16() override { return Read<uint16_t>(); }
  int32_t ReadInt32() override { return Read<int32_t>(); }
  uint32_t ReadUInt32() override { return Read<uint32_t>(); }
  std::string ReadString() override {
    uint32_t count = ReadUInt32();
    // A failed count arrives as 0, and ReadBytes(0) returns "" without a second log line.
    return ReadBytes(count);
  }

  std::unique_ptr<std::vector<uint8_t>> CopyBuffer() override {
    return std::make_unique<std::vector<uint8_t>>(buffer_.begin(), buffer_.end());
  }
  bool Reset(const void* data, size_t len) override {
    std::string().swap(buffer_);  // releases the storage
    position_ = 0;
    // Null data or a zero len writes nothing, so the stream is simply left empty.
    WriteBytes(data, len);
    return true;
  }

 private:
  // Bytes left behind the read position; position_ never passes the size.
  size_t Remaining() const { return buffer_.size() - static_cast<size_t>(position_); }

  template <typename T>
  T Read() {
    T value{};
    // Comparing with the bytes left, instead of adding to position_, cannot overflow.
    if (sizeof(T) > Remaining()) {
      HB_LOG_FAULT << "size is not enough:" << buffer_.size() << " pointer:" << position_;
      return 0;
    }
    // Items are packed without alignment, so the value is copied rather than read through a cast
    // pointer.
    std::memcpy(&value, buffer_.data() + position_, sizeof(T));
    position_ += sizeof(T);
    return value;
  }

  std::string buffer_;
  uint64_t position_ = 0;
};

std::string DataStreamImpl::ReadBytes(size_t len) {
  if (len == 0) return std::string();
  if (len > Remaining()) {
    HB_LOG_FAULT << "size is not enough:" << buffer_.size() << " pointer:" << position_
                 << " len:" << len;
    return std::string();
  }
  std::string bytes(buffer_, static_cast<size_t>(position_), len);
  position_ += len;
  return bytes;
}

std::shared_ptr<DataStream> CreateDataStream() { return std::make_shared<DataStreamImpl>(); }

}  // namespace util::datastream
