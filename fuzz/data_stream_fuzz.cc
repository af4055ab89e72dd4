// Drives a stream with reads and writes chosen by the input and checks every
// result against a plain model of the format: reads stay in bounds, short
// reads give 0 or "" and leave the position alone.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/log/log.h"
#include "common/utils/data_stream.h"

namespace {

struct Model {
  std::string bytes;
  size_t position = 0;

  template <typename T>
  T Read() {
    T value{};
    if (sizeof(T) > bytes.size() - position) return 0;
    std::memcpy(&value, bytes.data() + position, sizeof(T));
    position += sizeof(T);
    return value;
  }
  std::string ReadBytes(size_t len) {
    if (len > bytes.size() - position) return std::string();
    std::string out = bytes.substr(position, len);
    position += len;
    return out;
  }
};

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  base::log::SetLogPrintf(false);  // keep the fuzzer's output readable
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte says how many of the following bytes are operations; the
  // rest is the stream's initial content.
  size_t ops = data[0] % 32;
  if (ops > size - 1) ops = size - 1;
  const uint8_t* payload = data + 1 + ops;
  size_t payload_size = size - 1 - ops;

  auto stream = util::datastream::CreateDataStream();
  stream->Reset(payload, payload_size);
  Model model{std::string(reinterpret_cast<const char*>(payload), payload_size)};

  for (size_t i = 0; i < ops; ++i) {
    uint8_t op = data[1 + i];
    size_t arg = op >> 3;
    switch (op & 7) {
      case 0:
        Check(stream->ReadUInt8() == model.Read<uint8_t>());
        break;
      case 1:
        Check(stream->ReadUInt16() == model.Read<uint16_t>());
        break;
      case 2:
        Check(stream->ReadInt32() == model.Read<int32_t>());
        break;
      case 3:
        Check(stream->ReadUInt32() == model.Read<uint32_t>());
        break;
      case 4:
        Check(stream->ReadBytes(arg) == model.ReadBytes(arg));
        break;
      case 5: {
        uint32_t count = model.Read<uint32_t>();
        Check(stream->ReadString() == model.ReadBytes(count));
        break;
      }
      case 6: {
        std::string text(arg, static_cast<char>(op));
        stream->WriteString(text);
        uint32_t count = static_cast<uint32_t>(text.size());
        model.bytes.append(reinterpret_cast<const char*>(&count), 4).append(text);
        break;
      }
      default: {
        uint16_t value = static_cast<uint16_t>(op * 257);
        stream->WriteUInt16(value);
        model.bytes.append(reinterpret_cast<const char*>(&value), 2);
        break;
      }
    }
  }
  auto copy = stream->CopyBuffer();
  Check(copy->size() == model.bytes.size() &&
        (copy->empty() || std::memcmp(copy->data(), model.bytes.data(), copy->size()) == 0));
  return 0;
}
