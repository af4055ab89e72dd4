#include "core/net/escape_for_log.h"

namespace base::net {

std::string EscapeForLog(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x20 && byte <= 0x7e) {
      out.push_back(c);
      continue;
    }
    out += "\\x";
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0f]);
  }
  return out;
}

std::string EscapeForLog(uint8_t byte) {
  char c = static_cast<char>(byte);
  return EscapeForLog(std::string_view(&c, 1));
}

}  // namespace base::net
