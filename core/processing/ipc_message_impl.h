#ifndef CORE_PROCESSING_IPC_MESSAGE_IMPL_H_
#define CORE_PROCESSING_IPC_MESSAGE_IMPL_H_

// The message of ipc_message.h and the frame reader of the channels.
//
// Frame: body_len, id, type, flags (1 request, 2 reply), each 32 bits
// little-endian, then body_len body bytes; no magic, version or checksum.
//
// Internal to the library. Decode runs on the channel's work looper, which
// owns the receive buffer; a message is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/include/support_weak_shared_from_this.h"
#include "common/utils/data_stream.h"
#include "core/processing/ipc_message.h"

namespace base::processing {

class IPCMessageImpl : public base::support_weak_shared_from_this<IPCMessageImpl>,
                       public IPCMessage {
 public:
  static constexpr size_t kHeaderSize = 16;
  // Largest body a channel takes before its handshake is complete (the
  // handshake's bodies are 2 and 30 bytes) and after.
  static constexpr uint32_t kHandshakeBodyCap = 64;
  static constexpr uint32_t kMessageBodyCap = 64u << 20;
  // Bodies above this are announced at level 4 while they are buffered.
  static constexpr uint32_t kLargeBodyLogThreshold = 1000000;

  explicit IPCMessageImpl(const Request& request);
  // From the bytes of one whole frame, header taken unchecked.
  IPCMessageImpl(const uint8_t* frame, size_t length);

  // Takes the first whole frame off the front of `buffer`. Answers null,
  // leaving the buffer as it is, while the frame is incomplete and when its
  // announced body exceeds `body_cap`; only the second sets *too_large (to
  // true; false otherwise), logs "body_len too large:" at level 3, and the
  // caller then ends its channel.
  static std::shared_ptr<IPCMessage> Decode(std::string& buffer, uint32_t body_cap,
                                            bool* too_large);
  // The same for the frame at *offset, which moves past a frame taken; the
  // buffer is not changed, so a loop can take every frame of a read and
  // erase them once.
  static std::shared_ptr<IPCMessage> DecodeAt(const std::string& buffer, size_t* offset,
                                              uint32_t body_cap, bool* too_large);

  uint32_t type() const override { return header_.type; }
  uint32_t id() const override { return header_.id; }
  bool is_reply() const override { return (header_.flags & kFlagReply) != 0; }
  bool is_request() const override { return (header_.flags & kFlagRequest) != 0; }

  void WriteBytes(const void* data, size_t length) override;
  void WriteByte(uint8_t value) override;
  void WriteUInt32(uint32_t value) override;
  void WriteString(const std::string& value) override;

  std::string ReadBytes(size_t length) override;
  uint8_t ReadByte() override;
  uint32_t ReadUInt32() override;
  std::string ReadString() override;

  std::unique_ptr<std::vector<uint8_t>> Encode() override;

  // Bytes written to (or received in) the body so far.
  size_t body_size() const { return body_size_; }

 private:
  static constexpr uint32_t kFlagRequest = 1;
  static constexpr uint32_t kFlagReply = 2;

  // In frame order.
  struct Header {
    uint32_t body_len = 0;
    uint32_t id = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
  };

  Header header_;
  std::shared_ptr<util::datastream::DataStream> body_;
  size_t body_size_ = 0;
};

}  // namespace base::processing

#endif  // CORE_PROCESSING_IPC_MESSAGE_IMPL_H_
