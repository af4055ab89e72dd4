#include <gtest/gtest.h>
#include <zlib.h>

#include <set>
#include <string>
#include <vector>

#include "common/utils/crypto_util.h"

namespace util::crypto {
namespace {

TEST(Crc32Test, KnownAnswerAndContinuation) {
  const std::string text = "123456789";
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  EXPECT_EQ(static_cast<uint32_t>(CRC32(data, text.size(), 0)), 0xCBF43926u);
  int first = CRC32(data, 4, 0);
  EXPECT_EQ(CRC32(data + 4, text.size() - 4, first), CRC32(data, text.size(), 0));
  EXPECT_EQ(CRC32(data, 0, 0), 0);
}

// Stored key-value files carry these checksums: every length, alignment and
// start value must give exactly zlib's answer.
TEST(Crc32Test, SameAsZlibForEveryLengthAndAlignment) {
  std::vector<uint8_t> bytes(1100);
  uint32_t seed = 12345;
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t len = 0; len + offset <= bytes.size(); len += len < 300 ? 1 : 37) {
      const uint32_t start = static_cast<uint32_t>(len * 2654435761u);
      const uint32_t expected = static_cast<uint32_t>(crc32_z(start, bytes.data() + offset, len));
      ASSERT_EQ(static_cast<uint32_t>(CRC32(bytes.data() + offset, len, static_cast<int>(start))),
                expected)
          << "offset " << offset << ", length " << len;
    }
  }
}

TEST(Md5Test, Rfc1321Vectors) {
  struct Case {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Md5(c.text, std::string(c.text).size()), c.digest);
}

TEST(Sha256Test, Fips180Vectors) {
  const std::string abc = "abc";
  EXPECT_EQ(Sha256(abc.data(), 3),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(Sha256(two_blocks.data(), static_cast<unsigned>(two_blocks.size())),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(Sha256("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  std::string million(1000000, 'a');
  EXPECT_EQ(Sha256(million.data(), static_cast<unsigned>(million.size())),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256Test, SaltIsAppended) {
  EXPECT_EQ(Sha256WithSalt("ab", 2, "c", 1), Sha256("abc", 3));
  EXPECT_EQ(Sha256WithSalt("abc", 3, nullptr, 0), Sha256("abc", 3));
  EXPECT_NE(Sha256WithSalt("ab", 2, "c", 1), Sha256WithSalt("a", 1, "bc", 1));
}

TEST(HashStringTest, Values) {
  EXPECT_EQ(HashString("", 0), 1u);
  EXPECT_EQ(HashString("a", 1), 740u);
  EXPECT_EQ(HashString("abc", 3), 49572422u);
  // Bytes count as unsigned: 0xff is 255, not -1.
  uint64_t h = 1;
  h ^= (((h & 63) + 4) * 255) + (h << 8);
  EXPECT_EQ(HashString("\xff", 1), h);
}

TEST(RandomTest, BytesAreHexOfTheRightLength) {
  for (unsigned n : {0u, 1u, 16u, 1000u}) {
    std::string text = RandomBytes(n);
    ASSERT_EQ(text.size(), 2 * n);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
  }
  EXPECT_NE(RandomBytes(16), RandomBytes(16));
}

TEST(RandomTest, RandomIsAlways32Characters) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string text = Random();
    ASSERT_EQ(text.size(), 32u);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 200u);
  std::set<uint64_t> numbers;
  for (int i = 0; i < 100; ++i) numbers.insert(RandomNumber());
  EXPECT_GT(numbers.size(), 95u);
}

TEST(RandomTest, IntegerRanges) {
  EXPECT_EQ(GenerateRandomInt(5, 5), 5);
  EXPECT_EQ(GenerateRandomInt(7, 3), 7);  // empty range: min
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    int v = GenerateRandomInt(-3, 3);
    ASSERT_GE(v, -3);
    ASSERT_LE(v, 3);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 7u);  // every value shows up in 2000 draws
  int extreme = GenerateRandomInt(INT32_MIN, INT32_MAX);
  (void)extreme;
  for (int i = 0; i < 200; ++i) ASSERT_LT(GenerateRandomIndex(10), 10u);
  EXPECT_EQ(GenerateRandomIndex(1), 0u);
  EXPECT_EQ(GenerateRandomIndex(0), 0u);
  EXPECT_LT(GenerateRandomIndex(size_t{1} << 31), size_t{1} << 31);
}

}  // namespace
}  // namespace util::crypto
