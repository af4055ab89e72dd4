#ifndef COMMON_PKV_PKV_UTILS_H_
#define COMMON_PKV_PKV_UTILS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/pkv/pkv_fatal_error.h"

namespace base::pkv {

// Capacity of a format-1 string class; kStringAuto picks the smallest that
// holds `length`. Out-of-range sizes and lengths are reported and get 2048.
uint64_t GetStringMaxSize(FatalErrorReporter* reporter, size_t length, int size);

// At most the first 8 bytes in lower-case hex: how a damaged string value is
// shown in a report (stored values may be tokens).
std::string DamagedBytesPrefix(const uint8_t* data, size_t size);

// File helpers that log what they did; true on success.
bool RemoveFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);

}  // namespace base::pkv

#endif  // COMMON_PKV_PKV_UTILS_H_
