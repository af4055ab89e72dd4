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

// ---- Ciphers ------------------------------------------------------------------

// AES-ECB with PKCS#7 padding (1 to 16 bytes always added). The key's length,
// 16, 24 or 32 bytes, selects AES-128/192/256; any other gives "".
HB_EXPORT std::string EncryptAes(const std::string& data, const std::string& key);
// Inverse of EncryptAes; "" for a bad key or a length that is 0 or not a
// multiple of 16. The unpadding is lenient: the last byte p (signed) must be
// 0..length and the last p bytes are dropped unexamined.
HB_EXPORT std::string DecryptAes(const std::string& data, const std::string& key);
// AES-256-ECB without padding, 32-byte key; "" unless len is a multiple of 16.
HB_EXPORT std::string Decrypt256ECBNoPadding(const uint8_t* data, int len, const uint8_t* key);

// AES-256-CTR, 32-byte key, 16-byte initial counter block counting as one
// 128-bit big-endian number. out holds len bytes. Returns len, or -1.
// The two compute the same transformation.
HB_EXPORT int EncryptCTR(const uint8_t* in, int len, const uint8_t* key, const uint8_t* iv,
                         uint8_t* out);
HB_EXPORT int DecryptCTR(const uint8_t* in, int len, const uint8_t* key, const uint8_t* iv,
                         uint8_t* out);

// AES-256-GCM with a 12-byte IV and no additional data. key_len must be 32
// (-1 otherwise). EncryptGCM writes the cipher text and then the 16-byte tag
// (out holds len + 16) and returns len + 16; errors -1 context, -2 init,
// -3 update, -4 final, -6 tag. DecryptGCM returns len - 16; -5 when len is
// 16 or less or the tag does not match (then out must not be used).
HB_EXPORT int EncryptGCM(const uint8_t* in, size_t len, const uint8_t* key, size_t key_len,
                         const uint8_t* iv, uint8_t* out);
HB_EXPORT int DecryptGCM(const uint8_t* in, size_t len, const uint8_t* key, size_t key_len,
                         const uint8_t* iv, uint8_t* out);

// DES-ECB with PKCS#5 padding under the first 8 bytes of key (false for a
// shorter key). Encrypt writes lower-case hex cipher text to out; Decrypt
// takes hex text. On false, out is untouched.
HB_EXPORT bool DesPkscs5Encrypt(const std::string& data, const std::string& key, std::string& out);
HB_EXPORT bool DesPkscs5Decrypt(const std::string& hex, const std::string& key, std::string& out);

// ---- Content key ---------------------------------------------------------------

// Sets the deployment's content key and IV: 32 and 16 upper-case hex
// characters whose character codes are the key and IV bytes (the text is not
// hex-decoded). False, and nothing changes, for any other text. Any thread.
HB_EXPORT bool SetContentKey(const std::string& key, const std::string& iv);
// AES-256-CTR decryption under the content key and IV; same length as data.
// "" when no content key is set or the cipher fails.
HB_EXPORT std::string DecryptString(const std::string& data);

}  // namespace util::crypto

#endif  // COMMON_UTILS_CRYPTO_UTIL_H_
