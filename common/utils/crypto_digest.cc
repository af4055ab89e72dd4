// Checksums, digests and the string hash of util::crypto.

#include <libdeflate.h>
#include <openssl/evp.h>

#include <memory>

#include "common/log/logging.h"
#include "common/utils/crypto_util.h"

namespace util::crypto {
namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

struct Range {
  const void* data;
  size_t len;
};

// Hex digest of the ranges in order; empty when OpenSSL fails.
std::string HexDigest(const EVP_MD* type, std::initializer_list<Range> ranges) {
  DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), type, nullptr) != 1) {
    HB_LOG_ERROR << "digest init failed";
    return std::string();
  }
  for (const Range& range : ranges) {
    if (range.len == 0) continue;
    if (range.data == nullptr || EVP_DigestUpdate(context.get(), range.data, range.len) != 1) {
      HB_LOG_ERROR << "digest update failed";
      return std::string();
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &digest_len) != 1) {
    HB_LOG_ERROR << "digest final failed";
    return std::string();
  }
  return EncodeHex(digest, digest_len);
}

}  // namespace

// zlib's checksum (the gzip polynomial, same start and end inversion), from
// libdeflate: it folds with carry-less multiplies where the processor has
// them, about ten times zlib's speed on a key-value value of 100 bytes.
int CRC32(const uint8_t* data, size_t len, int crc) {
  if (data == nullptr) return crc;
  return static_cast<int>(libdeflate_crc32(static_cast<uint32_t>(crc), data, len));
}

std::string Md5(const char* data, size_t len) { return HexDigest(EVP_md5(), {{data, len}}); }

std::string Sha256(const void* data, unsigned int len) {
  return HexDigest(EVP_sha256(), {{data, len}});
}

std::string Sha256WithSalt(const void* data, unsigned int len, const void* salt,
                           unsigned int salt_len) {
  return HexDigest(EVP_sha256(), {{data, len}, {salt, salt_len}});
}

uint64_t HashString(const char* data, size_t len) {
  uint64_t h = 1;
  uint64_t k = 4;
  for (size_t i = 0; i < len; ++i) {
    uint64_t b = static_cast<uint8_t>(data[i]);
    h ^= (((h & 63) + k) * b) + (h << 8);
    k += 3;
  }
  return h;
}

}  // namespace util::crypto
