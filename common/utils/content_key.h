#ifndef COMMON_UTILS_CONTENT_KEY_H_
#define COMMON_UTILS_CONTENT_KEY_H_

#include <optional>
#include <string>

// The deployment's content key and IV, set by the host through
// util::crypto::SetContentKey. Internal: the content decryption, the encrypted
// XML reader and the inter-process handshake read it here. Any thread.
namespace util::crypto {

struct ContentKey {
  std::string key;  // 32 bytes
  std::string iv;   // 16 bytes
};

// The pair last set, or nothing when the host has set none.
std::optional<ContentKey> GetContentKey();

// Forgets the pair; for tests that need the unset state after setting one.
void ClearContentKeyForTesting();

}  // namespace util::crypto

#endif  // COMMON_UTILS_CONTENT_KEY_H_
