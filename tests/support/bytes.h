#ifndef TESTS_SUPPORT_BYTES_H_
#define TESTS_SUPPORT_BYTES_H_

// Byte strings in tests: written out as hex for readable expectations and
// tool command lines, and turned into the byte vectors some interfaces take.
// Independent of the library's own encoders, so tests of those can use them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hbtest {

// Lower-case hex, two digits a byte, `separator` between bytes:
// Hex("\x07\xab") is "07ab", Hex("\x07\xab", " ") is "07 ab".
inline std::string Hex(std::string_view bytes, std::string_view separator = "") {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += separator;
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The bytes that hex text stands for, either case, no separators. Stops at
// the first character pair that is not hex.
inline std::string Unhex(std::string_view hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) break;
    out += static_cast<char>(high << 4 | low);
  }
  return out;
}

// The string's bytes as a vector.
inline std::vector<uint8_t> Bytes(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace hbtest

#endif  // TESTS_SUPPORT_BYTES_H_
