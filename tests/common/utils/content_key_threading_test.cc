// test-label: threading
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/utils/content_key.h"
#include "common/utils/crypto_util.h"

namespace util::crypto {
namespace {

// Test-only pairs; the deployment sets its own.
constexpr char kKeyA[] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
constexpr char kIvA[] = "0000000000000000";
constexpr char kKeyB[] = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";
constexpr char kIvB[] = "1111111111111111";

// CTR encrypts and decrypts by the same XOR with a key stream, so encrypting the cipher text gives
// exactly what DecryptString should return under that pair.
std::string CtrUnder(const std::string& data, const std::string& key, const std::string& iv) {
  std::string out(data.size(), '\0');
  EncryptCTR(reinterpret_cast<const uint8_t*>(data.data()), static_cast<int>(data.size()),
             reinterpret_cast<const uint8_t*>(key.data()),
             reinterpret_cast<const uint8_t*>(iv.data()), reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

TEST(ContentKeyThreadingTest, ReadersSeeWholePairsWhileTheHostSwitchesKeys) {
  const std::string cipher = "a cipher text of some length, decrypted under either pair";
  const std::string plain_a = CtrUnder(cipher, kKeyA, kIvA);
  const std::string plain_b = CtrUnder(cipher, kKeyB, kIvB);
  // Set before the readers start; with no key, their first reads would count as torn.
  ASSERT_TRUE(SetContentKey(kKeyA, kIvA));
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        std::string plain = DecryptString(cipher);
        if (plain != plain_a && plain != plain_b) ++torn;
        auto pair = GetContentKey();
        // True when only one half belongs to pair A: key A with IV B gives true != false. Whole
        // pairs compare equal on both sides.
        if (!pair || (pair->key == kKeyA) != (pair->iv == kIvA)) ++torn;
      }
    });
  }
  // Begins with pair B, as A is already set, so each call is a real switch.
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(i % 2 ? SetContentKey(kKeyA, kIvA) : SetContentKey(kKeyB, kIvB));
  }
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace util::crypto
