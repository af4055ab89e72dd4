#ifndef COMMON_UTILS_CRYPTO_UTIL_H_
#define COMMON_UTILS_CRYPTO_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/include/base_export.h"

// Stateless checksums, digests, text encodings, ciphers and random values.
// Every call builds and releases its own context, so every function may be
// called from any thread at the same time. Nothing here throws: failures give
// an empty string, false or a negative code, as each function says. Byte
// results are returned in std::string; hex and Base64 results are ASCII.
namespace util::crypto {

// ---- Checksums, digests and hashes -----------------------------------------

// zlib's CRC-32 of the range, continued from crc (0 starts a new checksum).
HB_EXPORT int CRC32(const uint8_t* data, size_t len, int crc);
// Digests as lower-case hex: 32 characters for MD5, 64 for SHA-256.
HB_EXPORT std::string Md5(const char* data, size_t len);
HB_EXPORT std::string Sha256(const void* data, unsigned int len);
// SHA-256 of the data followed by the salt.
HB_EXPORT std::string Sha256WithSalt(const void* data, unsigned int len, const void* salt,
                                     unsigned int salt_len);
// A small non-cryptographic hash; 1 for an empty input.
HB_EXPORT uint64_t HashString(const char* data, size_t len);

// ---- Text encodings --------------------------------------------------------

// Two lower-case hex characters per byte, high half first.
HB_EXPORT std::string EncodeHex(const uint8_t* data, size_t len);
// Either case accepted; empty when len is odd or any character is not hex.
HB_EXPORT std::string DecodeHex(const uint8_t* text, size_t len);

// Standard alphabet, "=" padding, no line breaks.
HB_EXPORT std::string Encode64(const std::string& data);
HB_EXPORT std::string Encode64(const char* data, size_t len);
// Strict: empty unless the text is padded Base64 with no white space, its
// length a multiple of 4 and "=" only in the last two places.
HB_EXPORT std::string Decode64(const std::string& text);
HB_EXPORT std::string Decode64(const char* text, size_t len);
// Encode64 of the zero-terminated text; `second` is not used.
HB_EXPORT std::string crypto(const char* text, const char* second);

// Form encoding: letters, digits and "-._~" stay, space becomes "+", every
// other byte "%XX" (upper-case hex).
HB_EXPORT std::string UrlEncode(const std::string& text);
// As UrlEncode, but space becomes "%20".
HB_EXPORT std::string RawUrlEncode(const std::string& text);
// "%XX" (either case) becomes its byte and "+" a space; a "%" not followed
// by two hex digits is kept as it is.
HB_EXPORT std::string UrlDecode(const std::string& text);

// ---- Random values (the OpenSSL generator) ---------------------------------

// n random bytes as 2 x n lower-case hex characters; empty if the generator
// fails.
HB_EXPORT std::string RandomBytes(unsigned int n);
// 8 random bytes in machine order; 0 if the generator fails.
HB_EXPORT uint64_t RandomNumber();
// 32 lower-case hex characters: four random 32-bit values of 8 digits each.
HB_EXPORT std::string Random();
// Uniform in [min, max] from a freshly seeded mt19937; min when min > max.
HB_EXPORT int GenerateRandomInt(int min, int max);
// GenerateRandomInt(0, n - 1) with n taken as 32 bits, widened with its
// sign; 0 for n == 0.
HB_EXPORT size_t GenerateRandomIndex(size_t n);

}  // namespace util::crypto

#endif  // COMMON_UTILS_CRYPTO_UTIL_H_
