// Any bytes as a 206 answer's Content-Range: never a crash, and a start only
// for text that begins "bytes " and a digit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/net/content_range.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (base::net::ContentRangeStart(text)) {
    if (text.substr(0, 6) != "bytes " || text.size() < 8) __builtin_trap();
    if (text[6] < '0' || text[6] > '9') __builtin_trap();
  }
  return 0;
}
