#include <gtest/gtest.h>

#include <string>

#include "common/utils/crypto_util.h"

namespace util::crypto {
namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string Hex(const std::string& s) { return EncodeHex(Bytes(s), s.size()); }
std::string Unhex(const std::string& s) { return DecodeHex(Bytes(s), s.size()); }

TEST(HexTest, EncodesLowerCaseHighHalfFirst) {
  EXPECT_EQ(Hex(std::string("\x00\xff\x10", 3)), "00ff10");
  EXPECT_EQ(Hex(""), "");
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string text = Hex(all);
  ASSERT_EQ(text.size(), 512u);
  EXPECT_EQ(text.substr(0, 6), "000102");
  EXPECT_EQ(text.substr(506), "fdfeff");
  EXPECT_EQ(Unhex(text), all);
}

TEST(HexTest, DecodeCases) {
  const std::string kThree("\x00\xff\x10", 3);
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {"00FF10", kThree}, {"00ff10", kThree}, {"00fF10", kThree},
      {"", ""},           {"abc", ""},  // odd length
      {"zz", ""},                       // not hex
      {"0g", ""},         {"g0", ""},   // one bad half
      {"00 f", ""},                     // white space
      {"0x10", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Unhex(c.text), c.expected) << c.text;
}

TEST(Base64Test, EncodesWithPadding) {
  struct Case {
    std::string data;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},  // RFC 4648 vectors
      {"abc", "YWJj"},
      {"ab", "YWI="},
      {std::string("\xfb\xff\xfe", 3), "+//+"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode64(c.data), c.text);
    EXPECT_EQ(Encode64(c.data.data(), c.data.size()), c.text);
    EXPECT_EQ(Decode64(c.text), c.data) << c.text;
  }
  EXPECT_EQ(crypto("foobar", "ignored"), "Zm9vYmFy");
  EXPECT_EQ(crypto("foobar", nullptr), "Zm9vYmFy");
}

TEST(Base64Test, LongInputRoundTrips) {
  std::string data;
  for (int i = 0; i < 3 * 300000 + 2; ++i) data.push_back(static_cast<char>(i * 7));
  std::string text = Encode64(data);
  EXPECT_EQ(text.size(), 4 * ((data.size() + 2) / 3));
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(Decode64(text), data);
}

TEST(Base64Test, StrictDecodingRefuses) {
  const char* refused[] = {
      "Zm9vY",   // 5 characters
      "Zm9",     // not a multiple of 4
      "Zg",      // padding left out
      "Zm9v\n",  // line break
      "Zm 9v",   // white space inside
      " Zm9v",   // leading white space
      "Zm9v ",   // trailing
      "Zm9vYg==\r\n",
      "Zm9-",  // URL alphabet
      "Zm9_",
      "Zm*v",  // outside the alphabet
      "=Zm9",  // padding first
      "Zg=a",  // padding before a data character
      "Z===",  // three padding characters
      "====",
      "Zg==Zm9v",  // padding in the middle
      "Zm8=Zg==",
  };
  for (const char* text : refused) EXPECT_EQ(Decode64(text), "") << text;
  EXPECT_EQ(Decode64(std::string("Zm\0v", 4)), "");
  EXPECT_EQ(Decode64(nullptr, 4), "");
}

TEST(UrlEncodingTest, EncodeCases) {
  struct Case {
    std::string text;
    const char* form;
    const char* raw;
  } cases[] = {
      {"a b&c", "a+b%26c", "a%20b%26c"},
      {"\n", "%0A", "%0A"},
      {"-._~AZaz09", "-._~AZaz09", "-._~AZaz09"},
      {"+%/?=", "%2B%25%2F%3F%3D", "%2B%25%2F%3F%3D"},
      {"\xe9\x80", "%E9%80", "%E9%80"},
      {std::string("\0", 1), "%00", "%00"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UrlEncode(c.text), c.form) << c.text;
    EXPECT_EQ(RawUrlEncode(c.text), c.raw) << c.text;
    EXPECT_EQ(UrlDecode(c.form), c.text) << c.form;
    EXPECT_EQ(UrlDecode(c.raw), c.text) << c.raw;
  }
}

TEST(UrlEncodingTest, DecodeCases) {
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {"a+b%26c", "a b&c"}, {"%e9", "\xe9"}, {"%E9", "\xe9"}, {"", ""},
      {"100%", "100%"},                      // escape cut by the end
      {"%4", "%4"},                          // one digit before the end
      {"%zz1", "%zz1"},                      // not hex: kept as it is
      {"%4g", "%4g"},       {"%%41", "%A"},  // the walk goes on behind a kept "%"
      {"a%2", "a%2"},       {"%2B+", "+ "},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlDecode(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace util::crypto
