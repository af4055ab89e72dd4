// AES ciphers of util::crypto (ECB, CTR, GCM) and the content decryption.

#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "common/log/logging.h"
#include "common/utils/content_key.h"
#include "common/utils/crypto_util.h"

namespace util::crypto {
namespace {

constexpr int kAesBlock = 16;
constexpr int kGcmTagSize = 16;
constexpr size_t kAes256KeySize = 32;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
uint8_t* Bytes(std::string& s) { return reinterpret_cast<uint8_t*>(s.data()); }

// Callers test for null before any key byte is used, so a cipher is only ever paired with a key of
// exactly the length it reads.
const EVP_CIPHER* EcbForKey(size_t key_size) {
  switch (key_size) {
    case 16:
      return EVP_aes_128_ecb();
    case 24:
      return EVP_aes_192_ecb();
    case 32:
      return EVP_aes_256_ecb();
    default:
      return nullptr;
  }
}

// One pass of a block or stream cipher over in; false on any OpenSSL failure.
// out must hold in_len plus one block.
bool RunCipher(const EVP_CIPHER* type, bool encrypt, bool padding, const uint8_t* key,
               const uint8_t* iv, const uint8_t* in, int in_len, uint8_t* out, int* out_len) {
  CipherContext context(EVP_CIPHER_CTX_new());
  // OpenSSL pads by default, so padding has to be turned off explicitly; the iv may be null for
  // ECB, which takes none.
  if (!context || EVP_CipherInit_ex(context.get(), type, nullptr, key, iv, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), padding ? 1 : 0) != 1) {
    return false;
  }
  int update_len = 0;
  int final_len = 0;
  // Empty input skips the update, so in may be null then; update_len stays 0 and the final step
  // still runs.
  if (in_len > 0 && EVP_CipherUpdate(context.get(), out, &update_len, in, in_len) != 1) {
    return false;
  }
  // The final step writes behind what the update produced. With padding off it adds no bytes, and
  // for ECB it fails if the input did not end on a block boundary.
  if (EVP_CipherFinal_ex(context.get(), out + update_len, &final_len) != 1) return false;
  *out_len = update_len + final_len;
  return true;
}

// ECB over whole blocks without padding; "" on failure.
std::string EcbNoPadding(const EVP_CIPHER* type, bool encrypt, const uint8_t* key,
                         const uint8_t* data, size_t len) {
  // Keeps the later cast to int exact and leaves room for the extra block within the int range.
  if (len > static_cast<size_t>(INT_MAX - kAesBlock)) return std::string();
  std::string out(len + kAesBlock, '\0');
  int out_len = 0;
  if (!RunCipher(type, encrypt, false, key, nullptr, data, static_cast<int>(len), Bytes(out),
                 &out_len)) {
    return std::string();
  }
  // Drops the slack block: 32 bytes of input use a 48-byte buffer, and out_len cuts it back to 32.
  out.resize(static_cast<size_t>(out_len));
  return out;
}

// Serves both directions with the encrypt flag set, because counter mode XORs the data with a key
// stream and the same XOR undoes it. A len of 0 returns 0 and allows null in and out, but key and
// iv are still required.
int RunCtr(const uint8_t* in, int len, const uint8_t* key, const uint8_t* iv, uint8_t* out) {
  if (len < 0 || key == nullptr || iv == nullptr ||
      (len > 0 && (in == nullptr || out == nullptr))) {
    return -1;
  }
  int out_len = 0;
  // Counter mode has no final block, so out needs no slack.
  if (!RunCipher(EVP_aes_256_ctr(), true, false, key, iv, in, len, out, &out_len)) return -1;
  return out_len;
}

}  // namespace

std::string EncryptAes(const std::string& data, const std::string& key) {
  const EVP_CIPHER* type = EcbForKey(key.size());
  if (type == nullptr) return std::string();
  // Ranges from 1 to 16, never 0: 5 bytes of data get 11 bytes of value 11, while 16 bytes get a
  // whole extra block of value 16. The padded text is therefore never empty, and "" from
  // EcbNoPadding can only mean failure.
  size_t pad = kAesBlock - data.size() % kAesBlock;
  std::string padded = data;
  padded.append(pad, static_cast<char>(pad));
  return EcbNoPadding(type, true, Bytes(key), Bytes(padded), padded.size());
}

std::string DecryptAes(const std::string& data, const std::string& key) {
  const EVP_CIPHER* type = EcbForKey(key.size());
  if (type == nullptr) return std::string();
  if (data.empty() || data.size() % kAesBlock != 0) return std::string();
  std::string plain = EcbNoPadding(type, false, Bytes(key), Bytes(data), data.size());
  // A failed EcbNoPadding gives "", which cannot match the non-empty data. This test also
  // guarantees that plain.back() has a byte to read.
  if (plain.size() != data.size()) return std::string();
  // Lenient unpadding kept for existing peers: only the count is checked.
  int pad = static_cast<int8_t>(plain.back());
  // Bytes of 0x80 and above turn negative through int8_t and are refused here. A count equal to
  // the whole size is accepted and leaves "", which is how an encrypted empty text comes back.
  if (pad < 0 || static_cast<size_t>(pad) > plain.size()) return std::string();
  plain.resize(plain.size() - static_cast<size_t>(pad));
  return plain;
}

std::string Decrypt256ECBNoPadding(const uint8_t* data, int len, const uint8_t* key) {
  // The sign of len is tested before the cast to size_t, where a negative value would become huge.
  if (data == nullptr || key == nullptr || len <= 0 || len % kAesBlock != 0) return std::string();
  return EcbNoPadding(EVP_aes_256_ecb(), false, key, data, static_cast<size_t>(len));
}

int EncryptCTR(const uint8_t* in, int len, const uint8_t* key, const uint8_t* iv, uint8_t* out) {
  return RunCtr(in, len, key, iv, out);
}

int DecryptCTR(const uint8_t* in, int len, const uint8_t* key, const uint8_t* iv, uint8_t* out) {
  return RunCtr(in, len, key, iv, out);
}

int EncryptGCM(const uint8_t* in, size_t len, const uint8_t* key, size_t key_len, const uint8_t* iv,
               uint8_t* out) {
  // The result, len plus the tag, is returned as an int, so the sum has to fit one.
  if (len > static_cast<size_t>(INT_MAX - kGcmTagSize)) return -3;
  CipherContext context(EVP_CIPHER_CTX_new());
  // A key that is not AES-256 would be read past its end.
  if (!context || key == nullptr || key_len != kAes256KeySize) return -1;
  // No call sets an IV length, so OpenSSL reads its GCM default of 12 bytes from iv.
  if (iv == nullptr ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key, iv) != 1) {
    return -2;
  }
  int update_len = 0;
  // A null out would make OpenSSL take the input as additional data.
  if (out == nullptr) return -3;
  // With len 0 the input may be null; only the tag is then written and the result is 16.
  if (len > 0 && (in == nullptr || EVP_EncryptUpdate(context.get(), out, &update_len, in,
                                                     static_cast<int>(len)) != 1)) {
    return -3;
  }
  int final_len = 0;
  if (EVP_EncryptFinal_ex(context.get(), out + update_len, &final_len) != 1) return -4;
  // The tag exists only once the final step has succeeded, so this order is fixed. For 20 bytes of
  // input, out holds cipher text in bytes 0 to 19 and the tag in 20 to 35, and 36 is returned.
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, out + len) != 1) {
    return -6;
  }
  return static_cast<int>(len) + kGcmTagSize;
}

int DecryptGCM(const uint8_t* in, size_t len, const uint8_t* key, size_t key_len, const uint8_t* iv,
               uint8_t* out) {
  if (in == nullptr || len <= static_cast<size_t>(kGcmTagSize)) return -5;
  if (len > static_cast<size_t>(INT_MAX)) return -3;
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context || key == nullptr || key_len != kAes256KeySize) return -1;
  if (iv == nullptr ||
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key, iv) != 1) {
    return -2;
  }
  // Splits the layout EncryptGCM writes: 36 bytes of input are 20 of cipher text and then the tag.
  // The length test above keeps this at 1 or more.
  int body_len = static_cast<int>(len) - kGcmTagSize;
  int update_len = 0;
  if (out == nullptr) return -3;
  // Plain text reaches out here, before the tag has been compared, so out is already overwritten
  // when a later step fails.
  if (EVP_DecryptUpdate(context.get(), out, &update_len, in, body_len) != 1) return -3;
  // OpenSSL takes the expected tag through a non-const pointer but only reads it.
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize,
                          const_cast<uint8_t*>(in + body_len)) != 1) {
    return -6;
  }
  int final_len = 0;
  // The tag comparison happens in this call, which is why the expected tag has to be set before
  // it.
  if (EVP_DecryptFinal_ex(context.get(), out + update_len, &final_len) != 1) return -5;
  return body_len;
}

std::string DecryptString(const std::string& data) {
  std::optional<ContentKey> content_key = GetContentKey();
  // Tested before the empty-data case, so a missing key is logged even when there is nothing to
  // decrypt.
  if (!content_key) {
    HB_LOG_ERROR << "no content key set";
    return std::string();
  }
  if (data.empty()) return std::string();
  if (data.size() > static_cast<size_t>(INT_MAX)) {
    HB_LOG_ERROR << "input too large: " << data.size();
    return std::string();
  }
  std::string plain(data.size(), '\0');
  int written = DecryptCTR(Bytes(data), static_cast<int>(data.size()), Bytes(content_key->key),
                           Bytes(content_key->iv), Bytes(plain));
  // Counter mode keeps the length, so any other count, including the -1 of a failure, means plain
  // cannot be returned.
  if (written != static_cast<int>(data.size())) {
    HB_LOG_ERROR << "content decryption failed";
    return std::string();
  }
  return plain;
}

}  // namespace util::crypto
