#include "core/xmpp/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace base::xmpp {
namespace {

TEST(MD5Test, Rfc1321TestSuite) {
  struct Case {
    std::string input, hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  MD5 md5;
  for (const auto& c : cases) {
    md5.Init();
    md5.Update(c.input);
    EXPECT_EQ(md5.HexDigest(), c.hex) << c.input;
    EXPECT_EQ(md5.HexDigest(), c.hex) << "a second HexDigest answers the same";
    EXPECT_EQ(md5.Digest().size(), 16u);
  }
}

TEST(MD5Test, PiecesLengthsAndFinalisedState) {
  MD5 md5;
  const auto* bytes = reinterpret_cast<const unsigned char*>("message digest");
  md5.Update(bytes, 7);
  md5.Update(bytes + 7, 0);
  md5.Update(bytes + 7, -5);
  md5.Update(bytes + 7, 7);
  EXPECT_EQ(md5.HexDigest(), "f96b697d7cb7938d525a2f31aaf161d0");
  md5.Update("more");  // after the digest, without Init: nothing
  EXPECT_EQ(md5.HexDigest(), "f96b697d7cb7938d525a2f31aaf161d0");
  md5.Init();
  EXPECT_EQ(md5.HexDigest(), "d41d8cd98f00b204e9800998ecf8427e");
  md5.Init();
  md5.Update("abc");
  EXPECT_EQ(md5.Digest(),
            std::string("\x90\x01\x50\x98\x3c\xd2\x4f\xb0\xd6\x96\x3f\x7d\x28\xe1\x7f\x72", 16));
}

}  // namespace
}  // namespace base::xmpp
