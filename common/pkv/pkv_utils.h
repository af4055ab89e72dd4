#ifndef COMMON_PKV_PKV_UTILS_H_
#define COMMON_PKV_PKV_UTILS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/pkv/pkv_fatal_error.h"

namespace base::pkv {

// Capacity of a format-1 string class; kStringAuto picks the smallest that
// holds `length`. Out-of-range sizes and lengths are reported and get 2048.
uint64_t GetStringMaxSize(FatalErrorReporter* reporter, size_t length, int size);

// At most the first 8 bytes in lower-case hex: how a damaged string value is
// shown in a report (stored values may be tokens).
std::string DamagedBytesPrefix(const uint8_t* data, size_t size);

// The keys of a store's index, each once.
template <typename Offset>
std::vector<std::string> IndexKeys(const std::unordered_map<std::string, Offset>& index) {
  std::vector<std::string> keys;
  keys.reserve(index.size());
  for (const auto& entry : index) keys.push_back(entry.first);
  return keys;
}

// File helpers that log what they did; true on success.
bool RemoveFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);

}  // namespace base::pkv

#endif  // COMMON_PKV_PKV_UTILS_H_
