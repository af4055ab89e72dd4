#ifndef COMMON_UTILS_STRING_COMPRESSOR_INTERNAL_H_
#define COMMON_UTILS_STRING_COMPRESSOR_INTERNAL_H_

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/utils/string_compressor.h"

// Library-internal forms of the string compressor: the gzip form that the
// HTTP client decodes bodies with, and the implementation with its limits.
namespace util::stringhelp {

// gzip format, level 9. Not exported.
std::unique_ptr<StringCompressor> CreateStringGzipCompressor();

struct CompressorLimits {
  // Output of one Decompress call beyond which it fails.
  size_t max_output = size_t{256} << 20;
  // Most bytes handed to zlib at once; its counts are 32-bit.
  size_t max_pass = size_t{1} << 30;
};

class StringZlibCompressor final : public StringCompressor {
 public:
  enum Mode : uint32_t { kZlib = 0, kGzip = 1 };

  explicit StringZlibCompressor(uint32_t mode, CompressorLimits limits = {});
  ~StringZlibCompressor() override;

  using StringCompressor::Compress;
  using StringCompressor::Decompress;
  bool Compress(const char* data, uint32_t length, std::string* out) override;
  bool Decompress(const char* data, size_t length, std::string* out) override;

 private:
  int last_inflate_code_;
  int last_deflate_code_;
  z_stream inflate_stream_{};
  z_stream deflate_stream_{};
  uint32_t mode_;
  CompressorLimits limits_;
  bool over_limit_ = false;
};

// Compress of a long range as successive counted calls of at most `piece`
// bytes, their outputs joined: still one stream.
bool CompressInPieces(StringCompressor& compressor, const char* data, size_t length, size_t piece,
                      std::string* out);

}  // namespace util::stringhelp

#endif  // COMMON_UTILS_STRING_COMPRESSOR_INTERNAL_H_
