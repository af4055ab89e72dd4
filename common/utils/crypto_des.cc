// DES-ECB with PKCS#5 padding. DES is outside OpenSSL 3's default provider,
// and loading the legacy provider into the default context would switch the
// default provider off, so this uses the low-level DES calls.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/crypto.h>
#include <openssl/des.h>

#include <cstring>
#include <utility>

#include "common/utils/crypto_util.h"

namespace util::crypto {
namespace {

constexpr size_t kDesBlock = 8;

// Key schedule from the first 8 bytes of key; false for a shorter key.
bool MakeSchedule(const std::string& key, DES_key_schedule* schedule) {
  if (key.size() < kDesBlock) return false;
  DES_cblock block;
  memcpy(block, key.data(), kDesBlock);
  DES_set_key_unchecked(&block, schedule);
  OPENSSL_cleanse(block, sizeof(block));
  return true;
}

void EcbBlocks(const std::string& in, DES_key_schedule* schedule, int direction, std::string* out) {
  out->resize(in.size());
  DES_cblock input;
  DES_cblock output;
  for (size_t i = 0; i < in.size(); i += kDesBlock) {
    memcpy(input, in.data() + i, kDesBlock);
    DES_ecb_encrypt(&input, &output, schedule, direction);
    memcpy(out->data() + i, output, kDesBlock);
  }
  OPENSSL_cleanse(input, sizeof(input));
}

}  // namespace

bool DesPkscs5Encrypt(const std::string& data, const std::string& key, std::string& out) {
  DES_key_schedule schedule;
  if (!MakeSchedule(key, &schedule)) return false;
  size_t pad = kDesBlock - data.size() % kDesBlock;
  std::string padded = data;
  padded.append(pad, static_cast<char>(pad));
  std::string cipher;
  EcbBlocks(padded, &schedule, DES_ENCRYPT, &cipher);
  OPENSSL_cleanse(&schedule, sizeof(schedule));
  out = EncodeHex(reinterpret_cast<const uint8_t*>(cipher.data()), cipher.size());
  return true;
}

bool DesPkscs5Decrypt(const std::string& hex, const std::string& key, std::string& out) {
  std::string cipher = DecodeHex(reinterpret_cast<const uint8_t*>(hex.data()), hex.size());
  if (cipher.empty() || cipher.size() % kDesBlock != 0) return false;
  DES_key_schedule schedule;
  if (!MakeSchedule(key, &schedule)) return false;
  std::string plain;
  EcbBlocks(cipher, &schedule, DES_DECRYPT, &plain);
  OPENSSL_cleanse(&schedule, sizeof(schedule));
  size_t pad = static_cast<uint8_t>(plain.back());
  if (pad < 1 || pad > kDesBlock) return false;
  for (size_t i = plain.size() - pad; i < plain.size(); ++i) {
    if (static_cast<size_t>(static_cast<uint8_t>(plain[i])) != pad) return false;
  }
  plain.resize(plain.size() - pad);
  out = std::move(plain);
  return true;
}

}  // namespace util::crypto
