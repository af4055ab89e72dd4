#include "core/processing/ipc_message_impl.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <utility>

#include "common/log/logging.h"

namespace base::processing {

// The header goes to and from the frame as one block of four
// little-endian words.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(uint32_t) * 4 == IPCMessageImpl::kHeaderSize);

namespace {

std::atomic<uint32_t> s_next_message_id{1};

uint32_t NextMessageId() { return s_next_message_id.fetch_add(1, std::memory_order_relaxed); }

uint32_t BodyLengthAt(const std::string& buffer, size_t offset) {
  uint32_t body_len = 0;
  std::memcpy(&body_len, buffer.data() + offset, sizeof(body_len));
  return body_len;
}

}  // namespace

IPCMessage::Request::Request() : is_reply(false), type(0), id(0) {}
IPCMessage::Request::Request(unsigned int type) : is_reply(false), type(type), id(0) {}
IPCMessage::Request::Request(const Request& other) = default;
IPCMessage::Request::Request(Request&& other) noexcept = default;
IPCMessage::Request::~Request() = default;
IPCMessage::Request& IPCMessage::Request::operator=(const Request& other) = default;
IPCMessage::Request& IPCMessage::Request::operator=(Request&& other) noexcept = default;

IPCMessage::IPCMessage() = default;
IPCMessage::IPCMessage(const IPCMessage& other) = default;
IPCMessage& IPCMessage::operator=(const IPCMessage& other) = default;
IPCMessage::~IPCMessage() = default;

IPCMessageImpl::IPCMessageImpl(const Request& request)
    : body_(util::datastream::CreateDataStream()) {
  header_.flags = request.is_reply ? kFlagReply : kFlagRequest;
  header_.id = request.id != 0 ? request.id : NextMessageId();
  header_.type = request.type;
}

IPCMessageImpl::IPCMessageImpl(const uint8_t* frame, size_t length)
    : body_(util::datastream::CreateDataStream()) {
  std::memcpy(&header_, frame, kHeaderSize);
  body_->Reset(frame + kHeaderSize, length - kHeaderSize);
  body_size_ = length - kHeaderSize;
}

std::shared_ptr<IPCMessage> IPCMessageImpl::Decode(std::string& buffer, uint32_t body_cap,
                                                   bool* too_large) {
  size_t offset = 0;
  auto message = DecodeAt(buffer, &offset, body_cap, too_large);
  if (message) buffer.erase(0, offset);
  return message;
}

std::shared_ptr<IPCMessage> IPCMessageImpl::DecodeAt(const std::string& buffer, size_t* offset,
                                                     uint32_t body_cap, bool* too_large) {
  *too_large = false;
  if (buffer.size() < *offset || buffer.size() - *offset < kHeaderSize) return nullptr;
  uint32_t body_len = BodyLengthAt(buffer, *offset);
  if (body_len > body_cap) {
    *too_large = true;
    HB_LOG_ERROR << "body_len too large:" << body_len;
    return nullptr;
  }
  if (body_len > kLargeBodyLogThreshold) {
    HB_LOG_WARNING << "body_len:" << body_len;
  }
  uint64_t frame_size = uint64_t{body_len} + kHeaderSize;
  if (buffer.size() - *offset < frame_size) return nullptr;
  auto message = std::make_shared<IPCMessageImpl>(
      reinterpret_cast<const uint8_t*>(buffer.data()) + *offset, static_cast<size_t>(frame_size));
  *offset += static_cast<size_t>(frame_size);
  return message;
}

void IPCMessageImpl::WriteBytes(const void* data, size_t length) {
  body_->WriteBytes(data, length);
  if (data != nullptr) body_size_ += length;
}
void IPCMessageImpl::WriteByte(uint8_t value) {
  body_->WriteUInt8(value);
  body_size_ += 1;
}
void IPCMessageImpl::WriteUInt32(uint32_t value) {
  body_->WriteUInt32(value);
  body_size_ += 4;
}
void IPCMessageImpl::WriteString(const std::string& value) {
  body_->WriteString(value);
  body_size_ += 4 + value.size();
}

std::string IPCMessageImpl::ReadBytes(size_t length) { return body_->ReadBytes(length); }
uint8_t IPCMessageImpl::ReadByte() { return body_->ReadUInt8(); }
uint32_t IPCMessageImpl::ReadUInt32() { return body_->ReadUInt32(); }
std::string IPCMessageImpl::ReadString() { return body_->ReadString(); }

std::unique_ptr<std::vector<uint8_t>> IPCMessageImpl::Encode() {
  auto body = body_->CopyBuffer();
  auto frame = std::make_unique<std::vector<uint8_t>>(body->size() + kHeaderSize);
  header_.body_len = static_cast<uint32_t>(body->size());
  std::memcpy(frame->data(), &header_, kHeaderSize);
  if (!body->empty()) std::memcpy(frame->data() + kHeaderSize, body->data(), body->size());
  return frame;
}

std::shared_ptr<IPCMessage> CreateIPCMessage(const IPCMessage::Request& request) {
  return std::make_shared<IPCMessageImpl>(request);
}

std::shared_ptr<IPCMessage> CreateIPCMessage(unsigned int type) {
  return CreateIPCMessage(IPCMessage::Request(type));
}

}  // namespace base::processing
