#ifndef COMMON_PKV_PKV_VERIFY_H_
#define COMMON_PKV_PKV_VERIFY_H_

#include <flatbuffers/flatbuffers.h>

#include <cstddef>
#include <cstdint>

namespace base::pkv {

// Verifies `length` bytes at `buffer` as a FlatBuffer whose root is a T
// (depth 64, 1,000,000 tables, alignment checked), the settings every table
// of a store is read with.
template <typename T>
bool VerifyRoot(const uint8_t* buffer, size_t length) {
  if (buffer == nullptr || length < sizeof(flatbuffers::uoffset_t) ||
      length >= FLATBUFFERS_MAX_BUFFER_SIZE) {
    return false;
  }
  flatbuffers::Verifier::Options options;
  options.max_depth = 64;
  options.max_tables = 1000000;
  options.check_alignment = true;
  flatbuffers::Verifier verifier(buffer, length, options);
  return verifier.VerifyBuffer<T>(nullptr);
}

}  // namespace base::pkv

#endif  // COMMON_PKV_PKV_VERIFY_H_
