#include "common/utils/content_key.h"

#include <openssl/crypto.h>

#include <mutex>

#include "common/utils/crypto_util.h"

namespace util::crypto {
namespace {

std::mutex s_content_key_mutex;
std::optional<ContentKey> s_content_key;

bool IsUpperHexText(const std::string& text, size_t size) {
  if (text.size() != size) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Wipes the old secret before its storage is released.
void Forget(std::optional<ContentKey>& slot) {
  if (!slot) return;
  OPENSSL_cleanse(slot->key.data(), slot->key.size());
  OPENSSL_cleanse(slot->iv.data(), slot->iv.size());
  slot.reset();
}

}  // namespace

bool SetContentKey(const std::string& key, const std::string& iv) {
  if (!IsUpperHexText(key, 32) || !IsUpperHexText(iv, 16)) return false;
  std::lock_guard<std::mutex> lock(s_content_key_mutex);
  Forget(s_content_key);
  s_content_key = ContentKey{key, iv};
  return true;
}

std::optional<ContentKey> GetContentKey() {
  std::lock_guard<std::mutex> lock(s_content_key_mutex);
  return s_content_key;
}

void ClearContentKeyForTesting() {
  std::lock_guard<std::mutex> lock(s_content_key_mutex);
  Forget(s_content_key);
}

}  // namespace util::crypto
