#ifndef COMMON_UTILS_CONVERT_UTIL_H_
#define COMMON_UTILS_CONVERT_UTIL_H_

#include <cstddef>
#include <string>

#include "common/include/base_export.h"

// Masks for sensitive text in logs and dumps, and lower-casing. Lengths and
// positions are in bytes. Any thread; no state.
namespace util::convert {

// Every byte from index head up to (length - tail) becomes '*'; a text
// shorter than head + tail is returned unchanged.
HB_EXPORT std::string ConvertMask(const std::string& text, size_t head, size_t tail);
// Keeps the first 3 and last 4 bytes, '*' between; shorter than 8: unchanged.
HB_EXPORT std::string ConvertPhoneMask(const std::string& text);
// The middle becomes exactly "***": length 1-3 keeps the last byte, 4-6 one
// at each end, 7-9 two, 10 or more three. "" stays "".
HB_EXPORT std::string ConvertSensitiveMask(const std::string& text);
// Each byte through tolower; text must be non-null and NUL-terminated.
HB_EXPORT std::string ToLower(const char* text);

}  // namespace util::convert

#endif  // COMMON_UTILS_CONVERT_UTIL_H_
