#include "common/utils/string_compressor.h"

#include <algorithm>
#include <climits>

#include "common/log/logging.h"
#include "common/utils/string_compressor_internal.h"

namespace util::stringhelp {
namespace {

constexpr int kLevel = 9;
constexpr int kMemoryLevel = 9;
// A failed inflate keeps only the whole 64-byte chunks of what it produced:
// the bytes after the last full chunk before the failure are dropped.
constexpr size_t kFailedInflateChunk = 64;
constexpr size_t kMinInflateRoom = 256;

int WindowBits(uint32_t mode) { return mode == StringZlibCompressor::kGzip ? 31 : 15; }

// zlib's bound for a complete compression of n bytes, with room for the sync
// flush marker; 64-bit, so lengths near 4 GiB do not wrap.
size_t DeflateRoom(uint32_t length) {
  size_t n = static_cast<size_t>(length) + 15;
  return n + (n >> 12) + (n >> 14) + (n >> 25) + 13;
}

uInt ZlibCount(size_t n) { return static_cast<uInt>(std::min<size_t>(n, UINT_MAX)); }

Bytef* ZlibBytes(const char* data) {
  // zlib's next_in is not const in its interface; it only reads the input.
  return reinterpret_cast<Bytef*>(const_cast<char*>(data));
}

}  // namespace

bool StringCompressor::Compress(const std::string& in, std::string* out) {
  return CompressInPieces(*this, in.data(), in.size(), CompressorLimits().max_pass, out);
}

bool StringCompressor::Decompress(const std::string& in, std::string* out) {
  return Decompress(in.data(), in.size(), out);
}

bool CompressInPieces(StringCompressor& compressor, const char* data, size_t length, size_t piece,
                      std::string* out) {
  piece = std::clamp<size_t>(piece, 1, UINT32_MAX);
  if (length <= piece) return compressor.Compress(data, static_cast<uint32_t>(length), out);
  out->clear();
  std::string part;
  for (size_t done = 0; done < length; done += piece) {
    uint32_t n = static_cast<uint32_t>(std::min(piece, length - done));
    bool ok = compressor.Compress(data + done, n, &part);
    out->append(part);
    if (!ok) return false;
  }
  return true;
}

StringZlibCompressor::StringZlibCompressor(uint32_t mode, CompressorLimits limits)
    : mode_(mode), limits_(limits) {
  limits_.max_pass = std::clamp<size_t>(limits_.max_pass, 1, UINT_MAX);
  last_inflate_code_ = inflateInit2(&inflate_stream_, WindowBits(mode_));
  last_deflate_code_ = deflateInit2(&deflate_stream_, kLevel, Z_DEFLATED, WindowBits(mode_),
                                    kMemoryLevel, Z_DEFAULT_STRATEGY);
}

StringZlibCompressor::~StringZlibCompressor() {
  deflateEnd(&deflate_stream_);
  inflateEnd(&inflate_stream_);
}

// Deflates straight into *out, sized once to the bound. Sync flush: the pass
// is complete when deflate leaves output room unused.
bool StringZlibCompressor::Compress(const char* data, uint32_t length, std::string* out) {
  out->clear();
  if (data == nullptr && length > 0) return false;
  out->resize(DeflateRoom(length));
  size_t produced = 0;
  deflate_stream_.next_in = ZlibBytes(data);
  deflate_stream_.avail_in = length;
  for (bool first = true;; first = false) {
    if (produced == out->size()) out->resize(out->size() * 2);
    uInt room = ZlibCount(out->size() - produced);
    deflate_stream_.next_out = reinterpret_cast<Bytef*>(out->data() + produced);
    deflate_stream_.avail_out = room;
    int code = deflate(&deflate_stream_, Z_SYNC_FLUSH);
    // After an exactly filled pass there may be nothing left to flush.
    if (code == Z_BUF_ERROR && !first) code = Z_OK;
    last_deflate_code_ = code;
    if (code != Z_OK) break;
    produced += room - deflate_stream_.avail_out;
    if (deflate_stream_.avail_out != 0 && deflate_stream_.avail_in == 0) break;
  }
  out->resize(produced);
  deflate_stream_.next_in = nullptr;
  return last_deflate_code_ == Z_OK;
}

// Inflates straight into *out, growing it geometrically, until the input is
// used up and inflate leaves output room unused (nothing is held back for a
// later call).
bool StringZlibCompressor::Decompress(const char* data, size_t length, std::string* out) {
  out->clear();
  if (data == nullptr && length > 0) return false;
  if (over_limit_) {
    HB_LOG_ERROR << "inflate stream stopped earlier at the output limit";
    return false;
  }
  const size_t cap = limits_.max_output + 1;
  out->resize(std::min(cap, std::max(kMinInflateRoom, length * 4)));
  size_t produced = 0;
  size_t unfed = length;
  const char* next = data;
  inflate_stream_.avail_in = 0;
  for (bool first = true;; first = false) {
    if (inflate_stream_.avail_in == 0 && unfed > 0) {
      inflate_stream_.next_in = ZlibBytes(next);
      inflate_stream_.avail_in = ZlibCount(std::min(unfed, limits_.max_pass));
      next += inflate_stream_.avail_in;
      unfed -= inflate_stream_.avail_in;
    }
    if (produced == out->size()) out->resize(std::min(cap, out->size() * 2));
    uInt room = ZlibCount(out->size() - produced);
    inflate_stream_.next_out = reinterpret_cast<Bytef*>(out->data() + produced);
    inflate_stream_.avail_out = room;
    int code = inflate(&inflate_stream_, Z_SYNC_FLUSH);
    size_t made = room - inflate_stream_.avail_out;
    if (code == Z_STREAM_END) {
      produced += made;
      last_inflate_code_ = Z_OK;
      break;
    }
    // No progress after earlier passes: everything is drained.
    if (code == Z_BUF_ERROR && !first && inflate_stream_.avail_in == 0 && unfed == 0) {
      last_inflate_code_ = Z_OK;
      break;
    }
    last_inflate_code_ = code;
    if (code != Z_OK) {
      produced = (produced + made) / kFailedInflateChunk * kFailedInflateChunk;
      break;
    }
    produced += made;
    if (produced > limits_.max_output) break;
    if (inflate_stream_.avail_out != 0 && inflate_stream_.avail_in == 0 && unfed == 0) break;
  }
  inflate_stream_.next_in = nullptr;
  inflate_stream_.avail_in = 0;
  if (produced > limits_.max_output) {
    HB_LOG_ERROR << "inflate output passes the limit of " << limits_.max_output << " bytes";
    over_limit_ = true;
    last_inflate_code_ = Z_MEM_ERROR;
    std::string().swap(*out);
    return false;
  }
  out->resize(produced);
  return last_inflate_code_ == Z_OK;
}

std::unique_ptr<StringCompressor> CreateStringZlibCompressor() {
  return std::make_unique<StringZlibCompressor>(StringZlibCompressor::kZlib);
}

std::unique_ptr<StringCompressor> CreateStringGzipCompressor() {
  return std::make_unique<StringZlibCompressor>(StringZlibCompressor::kGzip);
}

}  // namespace util::stringhelp
