/*
 * Checks the AES and DES routines and the stored content key against known answers, round trips,
 * refused input and the output of the openssl command-line tool. Most data travels as binary
 * std::string values, which U() lends to the pointer-based functions, and Hex() makes mismatches
 * readable. The content key outlives a single test, so tests that depend on it set or clear it
 * first. The cross-checks at the end write their input to a temporary directory, run openssl
 * through the shell and compare bytes, so they need that tool on the path.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/utils/content_key.h"
#include "common/utils/crypto_util.h"
#include "tests/support/bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace util::crypto {
namespace {

using hbtest::Hex;
using hbtest::Unhex;

// Borrows the string's bytes without copying. A temporary passed in, as in U(Unhex(...)), lives
// until the end of the full expression, which covers the call but not a pointer kept for later.
const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Test-only content key and IV; the deployment sets its own.
constexpr char kTestKey[] = "00112233445566778899AABBCCDDEEFF";
constexpr char kTestIv[] = "0123456789ABCDEF";

const std::string kSp800Key =
    Unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
// 64 bytes, exactly four AES blocks, shared by the ECB and CTR known-answer tests.
const std::string kSp800Plain = Unhex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");

TEST(AesEcbTest, Fips197KnownAnswers) {
  const std::string plain = Unhex("00112233445566778899aabbccddeeff");
  struct Case {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const Case& c : cases) {
    std::string key = Unhex(c.key);
    // The length of the key selects the AES variant: the three cases hold 16, 24 and 32 bytes.
    std::string cipher = EncryptAes(plain, key);
    ASSERT_EQ(cipher.size(), 32u) << c.key;  // a whole block of padding follows
    // Only the first block can be compared with the known answer, as the second one encrypts the
    // padding.
    EXPECT_EQ(Hex(cipher.substr(0, 16)), c.cipher);
    EXPECT_EQ(DecryptAes(cipher, key), plain);
  }
  std::string key256 = Unhex(cases[2].key);
  // Without unpadding, the bare 16-byte block from the table can be decrypted directly.
  EXPECT_EQ(Hex(Decrypt256ECBNoPadding(U(Unhex(cases[2].cipher)), 16, U(key256))), Hex(plain));
}

TEST(AesEcbTest, Sp800_38aEcb256) {
  std::string cipher = EncryptAes(kSp800Plain, kSp800Key);
  // 64 bytes of data plus a full padding block of 16, because data that already ends on a block
  // boundary is padded too.
  ASSERT_EQ(cipher.size(), 80u);
  EXPECT_EQ(Hex(cipher.substr(0, 64)),
            "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
            "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7");
  EXPECT_EQ(Decrypt256ECBNoPadding(U(cipher), 64, U(kSp800Key)), kSp800Plain);
}

TEST(AesEcbTest, PaddingLengthsAndKeys) {
  const std::string key(16, 'k');
  for (size_t len : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 100u}) {
    std::string data(len, 'x');
    std::string cipher = EncryptAes(data, key);
    // Padding adds between 1 and 16 bytes: lengths 0 and 15 give 16, lengths 16 and 17 give 32,
    // and 100 gives 112.
    EXPECT_EQ(cipher.size(), (len / 16 + 1) * 16) << len;
    EXPECT_EQ(DecryptAes(cipher, key), data) << len;
  }
  for (size_t key_len : {0u, 8u, 15u, 17u, 20u, 31u, 33u, 64u}) {
    std::string bad_key(key_len, 'k');
    EXPECT_EQ(EncryptAes("data", bad_key), "") << key_len;
    // The input is one whole block, so its length is acceptable and the empty result can only be
    // due to the key size.
    EXPECT_EQ(DecryptAes(std::string(16, 'x'), bad_key), "") << key_len;
  }
  // Cipher text must be a non-empty multiple of 16 bytes; 0, 15 and 17 are refused with an empty
  // string.
  EXPECT_EQ(DecryptAes("", key), "");
  EXPECT_EQ(DecryptAes(std::string(15, 'x'), key), "");
  EXPECT_EQ(DecryptAes(std::string(17, 'x'), key), "");
}

// Builds a cipher text whose decryption ends with the given plain block.
std::string CipherOfBlock(const std::string& block, const std::string& key) {
  // EncryptAes appends a padding block of its own. Cutting the result to 16 bytes drops it, so the
  // last byte of `block` is what gets read as the pad length. `block` must be 16 bytes long.
  return EncryptAes(block, key).substr(0, 16);
}

TEST(AesEcbTest, LenientUnpadding) {
  const std::string key(32, 'K');
  std::string zero_last(16, 'a');
  zero_last[15] = '\0';
  EXPECT_EQ(DecryptAes(CipherOfBlock(zero_last, key), key), zero_last);  // p = 0 keeps all

  std::string big_pad(16, 'a');
  big_pad[15] = static_cast<char>(200);  // negative as a signed byte
  // Refused under either reading of the byte: 200 exceeds the 16 bytes present, and -56 is no
  // length at all.
  EXPECT_EQ(DecryptAes(CipherOfBlock(big_pad, key), key), "");

  std::string mixed(16, 'a');
  mixed[15] = 3;  // pad bytes are not examined
  // The last byte says 3, so 16 - 3 = 13 bytes remain, although the other two removed bytes are
  // 'a' and not 3.
  EXPECT_EQ(DecryptAes(CipherOfBlock(mixed, key), key), std::string(13, 'a'));

  // p above 16 but within the length: accepted.
  std::string two_blocks = std::string(16, 'b') + std::string(15, 'c') + std::string(1, 20);
  // The 32 bytes encrypt to 48, and the cut removes the added padding block. The last byte is then
  // 20, so 32 - 20 = 12 bytes are left, and the removal reaches back into the first block.
  std::string cipher = EncryptAes(two_blocks, key).substr(0, 32);
  EXPECT_EQ(DecryptAes(cipher, key), std::string(12, 'b'));
  std::string too_big(16, 'a');
  too_big[15] = 17;  // more than the length
  EXPECT_EQ(DecryptAes(CipherOfBlock(too_big, key), key), "");
}

TEST(AesEcbTest, NoPaddingLengths) {
  const std::string key(32, 'K');
  std::string data(32, 'd');
  // Only the size is checked, since `data` is not the encryption of anything known.
  EXPECT_EQ(Decrypt256ECBNoPadding(U(data), 32, U(key)).size(), 32u);
  EXPECT_EQ(Decrypt256ECBNoPadding(U(data), 20, U(key)), "");
  // -16 passes a test for multiples of 16, so it takes a separate check of the sign to refuse it.
  EXPECT_EQ(Decrypt256ECBNoPadding(U(data), -16, U(key)), "");
  EXPECT_EQ(Decrypt256ECBNoPadding(U(data), 0, U(key)), "");
}

TEST(AesCtrTest, Sp800_38aCtr256) {
  const std::string iv = Unhex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  std::string out(kSp800Plain.size(), '\0');
  // The result is the number of bytes written, equal to the input length because CTR adds no
  // padding.
  ASSERT_EQ(
      EncryptCTR(U(kSp800Plain), 64, U(kSp800Key), U(iv), reinterpret_cast<uint8_t*>(out.data())),
      64);
  EXPECT_EQ(Hex(out),
            "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
            "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6");
  std::string back(out.size(), '\0');
  ASSERT_EQ(DecryptCTR(U(out), 64, U(kSp800Key), U(iv), reinterpret_cast<uint8_t*>(back.data())),
            64);
  EXPECT_EQ(back, kSp800Plain);
}

TEST(AesCtrTest, RoundTripsAndRefusals) {
  const std::string key(32, 'K');
  const std::string iv(16, 'I');
  std::string data(1000, 'z');
  std::vector<uint8_t> out(data.size()), back(data.size());
  // 1000 is 62 blocks and 8 bytes, so the round trip also covers a partial last block.
  EXPECT_EQ(EncryptCTR(U(data), 1000, U(key), U(iv), out.data()), 1000);
  EXPECT_EQ(DecryptCTR(out.data(), 1000, U(key), U(iv), back.data()), 1000);
  EXPECT_EQ(std::string(back.begin(), back.end()), data);
  // Zero length is a success that writes nothing and returns 0, distinct from the -1 for a
  // negative length or a null key or IV.
  EXPECT_EQ(EncryptCTR(U(data), 0, U(key), U(iv), out.data()), 0);
  EXPECT_EQ(EncryptCTR(U(data), -1, U(key), U(iv), out.data()), -1);
  EXPECT_EQ(EncryptCTR(U(data), 5, nullptr, U(iv), out.data()), -1);
  EXPECT_EQ(EncryptCTR(U(data), 5, U(key), nullptr, out.data()), -1);
}

// One known answer, all fields in hex. Cipher text and tag are listed apart here, while EncryptGCM
// writes them as one run.
struct GcmVector {
  const char* key;
  const char* iv;
  const char* plain;
  const char* cipher;
  const char* tag;
};

TEST(AesGcmTest, GcmSpecificationVectors) {
  const GcmVector vectors[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000",
       "000000000000000000000000", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {"0000000000000000000000000000000000000000000000000000000000000000",
       "000000000000000000000000", "00000000000000000000000000000000",
       "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
       "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
       "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
       "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
       "b094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const GcmVector& v : vectors) {
    std::string key = Unhex(v.key), iv = Unhex(v.iv), plain = Unhex(v.plain);
    // EncryptGCM appends a 16-byte tag to the cipher text, so the output buffer must be that much
    // larger than the input.
    std::vector<uint8_t> out(plain.size() + 16);
    ASSERT_EQ(EncryptGCM(U(plain), plain.size(), U(key), 32, U(iv), out.data()),
              static_cast<int>(plain.size() + 16));
    std::string sealed(out.begin(), out.end());
    EXPECT_EQ(Hex(sealed), std::string(v.cipher) + v.tag);
    // Sealing nothing yields the 16-byte tag alone, and DecryptGCM answers -5 for it: it wants at
    // least one byte of cipher text before the tag. The round trip below is therefore skipped.
    if (plain.empty()) {
      EXPECT_EQ(DecryptGCM(out.data(), out.size(), U(key), 32, U(iv), out.data()), -5);
      continue;
    }
    std::vector<uint8_t> back(plain.size());
    EXPECT_EQ(DecryptGCM(U(sealed), sealed.size(), U(key), 32, U(iv), back.data()),
              static_cast<int>(plain.size()));
    EXPECT_EQ(std::string(back.begin(), back.end()), plain);
  }
}

TEST(AesGcmTest, TagAndKeyChecks) {
  const std::string key(32, 'K');
  const std::string iv(12, 'I');
  // One byte of cipher text followed by the 16-byte tag. Index 0 is the cipher text and index 16
  // the last byte of the tag.
  std::vector<uint8_t> sealed(17), back(17);
  ASSERT_EQ(EncryptGCM(U(std::string("x")), 1, U(key), 32, U(iv), sealed.data()), 17);
  EXPECT_EQ(DecryptGCM(sealed.data(), 17, U(key), 32, U(iv), back.data()), 1);
  EXPECT_EQ(back[0], 'x');
  sealed[16] ^= 1;  // tag altered
  EXPECT_EQ(DecryptGCM(sealed.data(), 17, U(key), 32, U(iv), back.data()), -5);
  // A second XOR with 1 restores the tag, so the next failure is caused by the cipher text alone.
  sealed[16] ^= 1;
  sealed[0] ^= 1;  // cipher text altered
  EXPECT_EQ(DecryptGCM(sealed.data(), 17, U(key), 32, U(iv), back.data()), -5);
  EXPECT_EQ(DecryptGCM(sealed.data(), 16, U(key), 32, U(iv), back.data()), -5);
  EXPECT_EQ(DecryptGCM(sealed.data(), 0, U(key), 32, U(iv), back.data()), -5);
  // A key that is not 32 bytes is refused instead of being read past.
  for (size_t key_len : {0u, 16u, 24u, 31u, 33u}) {
    // The plain text is simply the first byte of the key string; its content does not matter
    // because the call has to be refused.
    EXPECT_EQ(EncryptGCM(U(key), 1, U(key), key_len, U(iv), sealed.data()), -1) << key_len;
    // `sealed` is still altered, so a key of accepted length would give -5. Getting -1 shows that
    // the key length is checked before the tag.
    EXPECT_EQ(DecryptGCM(sealed.data(), 17, U(key), key_len, U(iv), back.data()), -1) << key_len;
  }
}

TEST(DesTest, KnownAnswerAndPadding) {
  const std::string key = Unhex("133457799bbcdff1");
  std::string out;
  ASSERT_TRUE(DesPkscs5Encrypt(Unhex("0123456789abcdef"), key, out));
  // The result is hex text, two digits per byte: 8 bytes of data and 8 of padding make 16 bytes,
  // or 32 digits.
  ASSERT_EQ(out.size(), 32u);  // one block plus a whole block of padding
  EXPECT_EQ(out.substr(0, 16), "85e813540f0ab405");
  std::string plain;
  ASSERT_TRUE(DesPkscs5Decrypt(out, key, plain));
  EXPECT_EQ(Hex(plain), "0123456789abcdef");
  std::string upper = out;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  // Upper-case digits are accepted, and only the first 8 bytes of the key count, so the longer key
  // decrypts the same text.
  ASSERT_TRUE(DesPkscs5Decrypt(upper, key + "ignored tail", plain));
  EXPECT_EQ(Hex(plain), "0123456789abcdef");

  for (size_t len : {0u, 1u, 7u, 8u, 9u, 100u}) {
    std::string data(len, 'q'), cipher, back;
    ASSERT_TRUE(DesPkscs5Encrypt(data, "8bytekey", cipher));
    // Two digits per byte of padded data: 7 bytes give 16 digits, 8 and 9 give 32, and 100 gives
    // 208.
    EXPECT_EQ(cipher.size(), 2 * (len / 8 + 1) * 8);
    ASSERT_TRUE(DesPkscs5Decrypt(cipher, "8bytekey", back));
    EXPECT_EQ(back, data);
  }
}

TEST(DesTest, Refusals) {
  std::string cipher;
  ASSERT_TRUE(DesPkscs5Encrypt("hello", "8bytekey", cipher));
  // Each refusal below must leave the output as it was; the last line of the test checks that once
  // for all of them.
  std::string out = "untouched";
  EXPECT_FALSE(DesPkscs5Encrypt("hello", "short", out));
  EXPECT_FALSE(DesPkscs5Decrypt(cipher, "short", out));
  EXPECT_FALSE(DesPkscs5Decrypt("", "8bytekey", out));
  // Replaces two digits instead of adding any, so the length stays valid and only the characters
  // are wrong.
  EXPECT_FALSE(DesPkscs5Decrypt("zz" + cipher.substr(2), "8bytekey", out));  // bad hex
  EXPECT_FALSE(DesPkscs5Decrypt(cipher.substr(0, 14), "8bytekey", out));     // 7 bytes
  EXPECT_FALSE(DesPkscs5Decrypt(cipher, "otherkey", out));                   // bad padding
  // A block whose last byte is 9 or whose pad bytes differ.
  std::string plain_bad(8, 9), plain_mixed = "abcdef\x01\x02";
  // Unlike the AES unpadding, DES checks every pad byte. 9 is more than a block can hold, and in
  // the second block the final 2 promises two pad bytes of value 2 but the one before it is 1.
  for (const std::string& block : {plain_bad, plain_mixed}) {
    std::string sealed;
    ASSERT_TRUE(DesPkscs5Encrypt(block, "8bytekey", sealed));
    // 16 digits are the first 8-byte block, which leaves out the padding block that the encryption
    // added.
    EXPECT_FALSE(DesPkscs5Decrypt(sealed.substr(0, 16), "8bytekey", out));
  }
  EXPECT_EQ(out, "untouched");
}

TEST(ContentKeyTest, SettingIsChecked) {
  // An earlier test may have left a key behind, and the next check needs none to be set.
  ClearContentKeyForTesting();
  EXPECT_FALSE(GetContentKey().has_value());
  const char* bad_keys[] = {"", "00112233445566778899aabbccddeeff",  // lower case
                            "00112233445566778899AABBCCDDEEF",       // 31
                            "00112233445566778899AABBCCDDEEFF0",     // 33
                            "00112233445566778899AABBCCDDEEFG"};
  for (const char* key : bad_keys) EXPECT_FALSE(SetContentKey(key, kTestIv)) << key;
  // From here the key is valid and the IV is not: lower case, then 15 characters. Each attempt has
  // one wrong half, so each refusal has one cause.
  EXPECT_FALSE(SetContentKey(kTestKey, "0123456789abcdef"));
  EXPECT_FALSE(SetContentKey(kTestKey, "0123456789ABCDE"));
  // A refused call stores neither half, so the valid key given with a bad IV is not kept.
  EXPECT_FALSE(GetContentKey().has_value());
  ASSERT_TRUE(SetContentKey(kTestKey, kTestIv));
  auto content_key = GetContentKey();
  ASSERT_TRUE(content_key.has_value());
  EXPECT_EQ(content_key->key, kTestKey);  // the character codes are the bytes
  EXPECT_EQ(content_key->iv, kTestIv);
}

TEST(ContentKeyTest, DecryptStringWithoutKeyFailsCleanly) {
  ClearContentKeyForTesting();
  hbtest::LogCapture capture;
  EXPECT_EQ(DecryptString("some cipher text"), "");
  // An empty result is also what decrypting an empty string returns, so the log entry is what
  // tells the two apart.
  EXPECT_TRUE(capture.Contains(3, "no content key set"));
}

TEST(ContentKeyTest, DecryptStringIsCtrUnderTheContentKey) {
  ASSERT_TRUE(SetContentKey(kTestKey, kTestIv));
  std::string plain = "<config><item>secret</item></config>";
  std::string cipher(plain.size(), '\0');
  // Encrypts with the pair passed explicitly, so that DecryptString, which takes no key, can only
  // succeed by using the stored one.
  ASSERT_EQ(EncryptCTR(U(plain), static_cast<int>(plain.size()), U(std::string(kTestKey)),
                       U(std::string(kTestIv)), reinterpret_cast<uint8_t*>(cipher.data())),
            static_cast<int>(plain.size()));
  EXPECT_EQ(DecryptString(cipher), plain);
  EXPECT_EQ(DecryptString(""), "");
}

// ---- Cross-checks with the openssl command-line tool ----------------------

int RunTool(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

std::string OpensslCtr(const hbtest::TempDir& dir, const std::string& key_hex,
                       const std::string& iv_hex, const std::string& plain) {
  hbtest::WriteFile(dir.File("plain"), plain);
  // With -K and -iv the tool uses the given bytes directly instead of deriving them from a
  // password, and its output has no header, so it is as long as the input.
  std::string command = "openssl enc -aes-256-ctr -nosalt -K " + key_hex + " -iv " + iv_hex +
                        " -in " + dir.File("plain") + " -out " + dir.File("cipher");
  // Cannot be an ASSERT, because those return without a value and this function returns a string.
  // A failed run is recorded, and the comparison in the caller then fails as well.
  EXPECT_EQ(RunTool(command), 0) << command;
  return hbtest::ReadFile(dir.File("cipher"));
}

TEST(OpensslCrossCheckTest, ContentDecryptionReadsOpensslCtr) {
  hbtest::TempDir dir;
  ASSERT_TRUE(SetContentKey(kTestKey, kTestIv));
  // openssl takes the key bytes as hex: those of the key's characters.
  std::string key_hex = Hex(kTestKey), iv_hex = Hex(kTestIv);
  // The lengths lie around one block and beyond; 65537 is 4096 blocks and a single byte.
  for (size_t len : {1u, 15u, 16u, 17u, 1000u, 65537u}) {
    std::string plain;
    // Steps through the byte values with wrap-around: 7, 38, 69 and so on. As 31 is odd, the
    // pattern repeats only after 256 bytes, so swapped or repeated blocks within that span would
    // show.
    for (size_t i = 0; i < len; ++i) plain.push_back(static_cast<char>(i * 31 + 7));
    std::string cipher = OpensslCtr(dir, key_hex, iv_hex, plain);
    ASSERT_EQ(cipher.size(), len);
    EXPECT_EQ(DecryptString(cipher), plain) << len;
  }
}

TEST(OpensslCrossCheckTest, CounterCarriesAcrossAll128Bits) {
  hbtest::TempDir dir;
  const std::string key(32, '\x5a');
  // CTR adds one to the IV per block, as a 128-bit big-endian number. The first IV wraps to zero
  // at the second block, the second carries out of its low nine bytes there, and the third carries
  // into the upper half at the third block.
  for (const char* iv_hex : {"ffffffffffffffffffffffffffffffff", "00000000000000ffffffffffffffffff",
                             "0000000000000000fffffffffffffffe"}) {
    std::string iv = Unhex(iv_hex);
    // 83 bytes need six counter values, enough to go past the carry in each case.
    std::string plain(16 * 5 + 3, 'p');
    std::string expected = OpensslCtr(dir, Hex(key), iv_hex, plain);
    std::string cipher(plain.size(), '\0');
    ASSERT_EQ(EncryptCTR(U(plain), static_cast<int>(plain.size()), U(key), U(iv),
                         reinterpret_cast<uint8_t*>(cipher.data())),
              static_cast<int>(plain.size()));
    EXPECT_EQ(Hex(cipher), Hex(expected)) << iv_hex;
  }
}

TEST(OpensslCrossCheckTest, EcbAndDesMatchTheTool) {
  hbtest::TempDir dir;
  std::string data = "the quick brown fox jumps over the lazy dog";
  hbtest::WriteFile(dir.File("plain"), data);
  std::string aes_key(32, '\x11');
  ASSERT_EQ(RunTool("openssl enc -aes-256-ecb -K " + Hex(aes_key) + " -in " + dir.File("plain") +
                    " -out " + dir.File("aes")),
            0);
  // openssl enc pads by default in the same way as EncryptAes, so whole outputs can be compared:
  // 43 bytes become 48 in both.
  EXPECT_EQ(Hex(EncryptAes(data, aes_key)), Hex(hbtest::ReadFile(dir.File("aes"))));
  // OpenSSL 3 keeps single DES in its legacy provider. Naming a provider stops the default one
  // from loading by itself, so both are listed.
  ASSERT_EQ(RunTool("openssl enc -des-ecb -provider legacy -provider default -K " +
                    Hex("8bytekey") + " -in " + dir.File("plain") + " -out " + dir.File("des")),
            0);
  std::string des_hex;
  ASSERT_TRUE(DesPkscs5Encrypt(data, "8bytekey", des_hex));
  EXPECT_EQ(des_hex, Hex(hbtest::ReadFile(dir.File("des"))));
}

}  // namespace
}  // namespace util::crypto
