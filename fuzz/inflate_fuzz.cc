// Feeds arbitrary bytes, cut into chunks chosen by the input, to the zlib and
// gzip inflaters: no call may crash, hang or exceed its output limit, and
// whatever decodes must match zlib's own one-shot inflate. The same bytes are
// also compressed chunk by chunk and must come back unchanged.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/log/log.h"
#include "common/utils/string_compressor_internal.h"

namespace {

using util::stringhelp::CompressorLimits;
using util::stringhelp::StringZlibCompressor;

constexpr size_t kMaxOutput = 1 << 20;

// zlib's inflate over all of the bytes; false on a corrupt stream.
bool ReferenceInflate(const std::string& in, int window_bits, std::string* out) {
  z_stream stream{};
  if (inflateInit2(&stream, window_bits) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  std::vector<char> buffer(1 << 16);
  int code = Z_OK;
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = static_cast<uInt>(buffer.size());
    code = inflate(&stream, Z_SYNC_FLUSH);
    if (code == Z_OK || code == Z_STREAM_END) {
      out->append(buffer.data(), buffer.size() - stream.avail_out);
    }
  } while (code == Z_OK && stream.avail_out == 0 && out->size() <= kMaxOutput);
  inflateEnd(&stream);
  return code == Z_OK || code == Z_STREAM_END || code == Z_BUF_ERROR;
}

std::vector<std::string> Cut(const std::string& data, size_t step) {
  std::vector<std::string> chunks;
  for (size_t at = 0; at < data.size(); at += step) chunks.push_back(data.substr(at, step));
  return chunks;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  base::log::SetLogPrintf(false);  // keep the fuzzer's output readable
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t mode = data[0] & 1;
  const size_t step = 1 + data[1];
  const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
  CompressorLimits limits;
  limits.max_output = kMaxOutput;

  StringZlibCompressor inflater(mode, limits);
  std::string joined, part;
  bool all_ok = true;
  for (const std::string& chunk : Cut(body, step)) {
    if (!inflater.Decompress(chunk, &part)) {
      all_ok = false;
      break;
    }
    if (part.size() > kMaxOutput) abort();
    joined += part;
  }
  if (all_ok && joined.size() <= kMaxOutput) {
    std::string expected;
    if (!ReferenceInflate(body, mode == 1 ? 31 : 15, &expected)) abort();
    if (expected != joined) abort();
  }

  StringZlibCompressor sender(mode), receiver(mode);
  for (const std::string& chunk : Cut(body, step * 7)) {
    std::string compressed, plain;
    if (!sender.Compress(chunk, &compressed)) abort();
    if (!receiver.Decompress(compressed, &plain) || plain != chunk) abort();
  }
  return 0;
}
