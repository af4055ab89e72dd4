// Feeds arbitrary bytes, cut into arbitrary chunks, to a channel's frame
// loop (decode at an offset, compact once per chunk) under either body cap,
// and checks every frame against a direct parse of the whole stream. Each
// message is then read with every typed read, past its end too.
//
// Input: byte 0 picks the cap (bit 0) and the chunk sizes come from the
// bytes that follow it, one per chunk; the rest is the stream.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/log/log.h"
#include "core/processing/ipc_message_impl.h"

namespace {

using base::processing::IPCMessage;
using base::processing::IPCMessageImpl;

void Check(bool ok) {
  if (!ok) abort();
}

struct Frame {
  uint32_t id, type, flags;
  std::string body;
};

// Frames of the whole stream, and whether it ended on a refused header.
std::vector<Frame> ParseDirectly(const std::string& stream, uint32_t cap, bool* refused) {
  std::vector<Frame> frames;
  size_t offset = 0;
  *refused = false;
  while (stream.size() - offset >= 16) {
    uint32_t header[4];
    std::memcpy(header, stream.data() + offset, sizeof(header));
    if (header[0] > cap) {
      *refused = true;
      break;
    }
    if (stream.size() - offset - 16 < header[0]) break;
    frames.push_back({header[1], header[2], header[3], stream.substr(offset + 16, header[0])});
    offset += 16 + header[0];
  }
  return frames;
}

void ReadEverything(IPCMessage& message, const std::string& body) {
  Check(message.ReadBytes(body.size()) == body);
  Check(message.ReadByte() == 0);
  Check(message.ReadUInt32() == 0);
  Check(message.ReadString().empty());
  Check(message.ReadBytes(1).empty());
  std::vector<uint8_t> encoded = *message.Encode();
  Check(encoded.size() == body.size() + 16);
  Check(std::memcmp(encoded.data() + 16, body.data(), body.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  base::log::SetLogPrintf(false);  // keep the fuzzer's output readable
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t cap =
      (data[0] & 1) ? IPCMessageImpl::kMessageBodyCap : IPCMessageImpl::kHandshakeBodyCap;
  size_t chunk_count = 1 + data[1] % 8;
  if (size < 2 + chunk_count) return 0;
  const uint8_t* chunk_sizes = data + 2;
  const std::string stream(reinterpret_cast<const char*>(data + 2 + chunk_count),
                           size - 2 - chunk_count);

  bool refused_directly = false;
  std::vector<Frame> expected = ParseDirectly(stream, cap, &refused_directly);

  std::string buffer;
  size_t fed = 0;
  size_t taken = 0;
  bool refused = false;
  for (size_t chunk = 0; fed < stream.size() && !refused; ++chunk) {
    size_t length = chunk + 1 < chunk_count ? chunk_sizes[chunk] : stream.size() - fed;
    length = std::min(length, stream.size() - fed);
    buffer.append(stream, fed, length);
    fed += length;
    size_t offset = 0;
    while (auto message = IPCMessageImpl::DecodeAt(buffer, &offset, cap, &refused)) {
      Check(taken < expected.size());
      const Frame& frame = expected[taken++];
      Check(message->id() == frame.id && message->type() == frame.type);
      Check(message->is_request() == ((frame.flags & 1) != 0));
      Check(message->is_reply() == ((frame.flags & 2) != 0));
      ReadEverything(*message, frame.body);
    }
    buffer.erase(0, offset);
  }
  Check(taken == expected.size());
  Check(refused == refused_directly);
  return 0;
}
