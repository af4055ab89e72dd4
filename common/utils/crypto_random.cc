// Random values of util::crypto. The bytes come from OpenSSL's generator,
// which is thread-safe; the integer helpers use a fresh engine per call.

#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "common/log/logging.h"
#include "common/utils/crypto_util.h"

namespace util::crypto {
namespace {

bool FillRandom(void* out, size_t len) {
  auto* bytes = static_cast<unsigned char*>(out);
  // RAND_bytes takes an int count.
  constexpr size_t kPiece = static_cast<size_t>(std::numeric_limits<int>::max());
  for (size_t done = 0; done < len;) {
    size_t piece = std::min(kPiece, len - done);
    if (RAND_bytes(bytes + done, static_cast<int>(piece)) != 1) {
      HB_LOG_ERROR << "random generator failed";
      return false;
    }
    done += piece;
  }
  return true;
}

}  // namespace

std::string RandomBytes(unsigned int n) {
  std::string bytes(n, '\0');
  if (!FillRandom(bytes.data(), bytes.size())) return std::string();
  return EncodeHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

uint64_t RandomNumber() {
  uint64_t value = 0;
  if (!FillRandom(&value, sizeof(value))) return 0;
  return value;
}

std::string Random() {
  uint32_t values[4] = {};
  if (!FillRandom(values, sizeof(values))) return std::string();
  char text[33];
  std::snprintf(text, sizeof(text), "%08x%08x%08x%08x", values[0], values[1], values[2], values[3]);
  return std::string(text, 32);
}

int GenerateRandomInt(int min, int max) {
  if (min > max) return min;
  try {
    std::random_device device;
    std::mt19937 engine(device());
    std::uniform_int_distribution<int> distribution(min, max);
    return distribution(engine);
  } catch (const std::exception& e) {  // random_device may report an unusable source
    HB_LOG_ERROR << "random device failed: " << e.what();
    return min;
  }
}

size_t GenerateRandomIndex(size_t n) {
  // Unsigned arithmetic, so that n == 2^31 cannot overflow.
  int upper = static_cast<int32_t>(static_cast<uint32_t>(n) - 1u);
  return static_cast<size_t>(static_cast<int64_t>(GenerateRandomInt(0, upper)));
}

}  // namespace util::crypto
