#ifndef COMMON_UTILS_STRING_COMPRESSOR_H_
#define COMMON_UTILS_STRING_COMPRESSOR_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/include/base_export.h"

// Turns consecutive chunks into one continuous compressed stream and back.
// One deflate and one inflate stream stay open for the object's life and
// every call ends with a sync flush, so each call's output can be sent at
// once and the peer's single inflate stream decodes the chunks in order.
// Chunks must be decompressed in the order they were compressed, one object
// per stream; there is no reset.
//
// Every call clears *out first and leaves only its own output there; out must
// not be null. Failures are a false result, never an exception. A
// decompressing call whose output passes 256 MiB answers false (and the
// stream stays failed), so that a hostile stream cannot exhaust memory.
//
// Thread-compatible: the owner calls it from one thread at a time.
namespace util::stringhelp {

class HB_EXPORT StringCompressor {
 public:
  StringCompressor() = default;
  virtual ~StringCompressor() = default;
  StringCompressor(const StringCompressor&) = delete;
  StringCompressor& operator=(const StringCompressor&) = delete;

  // Forwards to the counted form; inputs of 4 GiB and more are handed on in
  // pieces, so nothing is cut.
  virtual bool Compress(const std::string& in, std::string* out);
  virtual bool Compress(const char* data, uint32_t length, std::string* out) = 0;
  virtual bool Decompress(const std::string& in, std::string* out);
  virtual bool Decompress(const char* data, size_t length, std::string* out) = 0;
};

// zlib format, level 9.
HB_EXPORT std::unique_ptr<StringCompressor> CreateStringZlibCompressor();

}  // namespace util::stringhelp

#endif  // COMMON_UTILS_STRING_COMPRESSOR_H_
