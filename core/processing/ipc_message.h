#ifndef CORE_PROCESSING_IPC_MESSAGE_H_
#define CORE_PROCESSING_IPC_MESSAGE_H_

// One message of an inter-process channel: a 16-byte header (body length,
// id, type, request or reply flag) and a body of untagged values that the
// writer and the reader agree on per message type:
//
//   auto request = base::processing::CreateIPCMessage(kTypeQuery);
//   request->WriteString(name);
//   request->WriteUInt32(limit);
//   channel->Send(request, on_reply, looper);
//
// A reply is made with is_reply true and the request's type and id.
//
// Thread-compatible: a message is built and read on one thread at a time
// (the host's, then the channel's work looper, then the callback looper).
// Do not write to a message once it has been handed to a channel.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/include/base_export.h"

namespace base::processing {

class HB_EXPORT IPCMessage {
 public:
  // What CreateIPCMessage builds.
  struct HB_EXPORT Request {
    Request();
    explicit Request(unsigned int type);
    Request(const Request& other);
    Request(Request&& other) noexcept;
    ~Request();
    Request& operator=(const Request& other);
    Request& operator=(Request&& other) noexcept;

    // A reply frame (flags 2) rather than a request frame (flags 1).
    bool is_reply;
    uint32_t type;
    // 0 takes the next value of the process-wide id counter, which starts
    // at 1 and steps by one per such message.
    uint32_t id;
  };

  IPCMessage();
  IPCMessage(const IPCMessage& other);
  IPCMessage& operator=(const IPCMessage& other);
  virtual ~IPCMessage();

  virtual uint32_t type() const = 0;
  virtual uint32_t id() const = 0;
  // Bit 1 of the flags.
  virtual bool is_reply() const = 0;
  // Bit 0 of the flags.
  virtual bool is_request() const = 0;

  // Appends to the body: raw bytes without a length, one byte, 4 bytes
  // little-endian, or a 32-bit length followed by the bytes.
  virtual void WriteBytes(const void* data, size_t length) = 0;
  virtual void WriteByte(uint8_t value) = 0;
  virtual void WriteUInt32(uint32_t value) = 0;
  virtual void WriteString(const std::string& value) = 0;

  // Read from the start of the body on. A read past the end gives 0 or an
  // empty string, logs the shortfall and leaves the read position alone.
  virtual std::string ReadBytes(size_t length) = 0;
  virtual uint8_t ReadByte() = 0;
  virtual uint32_t ReadUInt32() = 0;
  virtual std::string ReadString() = 0;

  // The whole frame; the body is left as it is, so encoding twice gives the
  // same bytes.
  virtual std::unique_ptr<std::vector<uint8_t>> Encode() = 0;
};

// A new outgoing message with an empty body.
HB_EXPORT std::shared_ptr<IPCMessage> CreateIPCMessage(const IPCMessage::Request& request);
// The same for {false, type, 0}: a request frame with a new id.
HB_EXPORT std::shared_ptr<IPCMessage> CreateIPCMessage(unsigned int type);

}  // namespace base::processing

#endif  // CORE_PROCESSING_IPC_MESSAGE_H_
