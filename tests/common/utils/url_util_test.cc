/*
 * Checks how query strings are built and which URLs the host allow list accepts. AppendQueryParams
 * returns just the piece to add, starting with whatever separator the URL still lacks, and not the
 * joined URL. SetAllowedHostSuffixes replaces a list that outlives the call and that IsLegalUrl
 * reads, so the test without suffixes has to run before one that installs them.
 */
#include "common/utils/url_util.h"

#include <gtest/gtest.h>

namespace util::url {
namespace {

// The last argument places the ampersand: -1 puts it in front, 1 behind, and 0 or 5 leaves it out.
// An empty key or value yields nothing at all.
TEST(UrlUtilTest, QueryParams) {
  EXPECT_EQ(MakeQueryParam("a", "1", 0), "a=1");
  EXPECT_EQ(MakeQueryParam("a", "1", -1), "&a=1");
  EXPECT_EQ(MakeQueryParam("a", "1", 1), "a=1&");
  EXPECT_EQ(MakeQueryParam("a", "1", 5), "a=1");
  EXPECT_EQ(MakeQueryParam("a", "", 0), "");
  EXPECT_EQ(MakeQueryParam("", "1", 0), "");

  struct Case {
    const char* url;
    const char* params;
    const char* expected;
  } cases[] = {
      {"https://h/p", "a=1", "?a=1"},
      {"https://h/p&", "a=1", "?a=1"},
      {"https://h/p?x=1", "a=1", "&a=1"},
      {"https://h/p?", "a=1", "a=1"},
      {"https://h/p?x=1&", "a=1", "a=1"},
      {"", "a=1", ""},
      {"https://h/p", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AppendQueryParams(c.url, c.params), c.expected) << c.url;
  EXPECT_EQ(AppendQueryParams("https://h/p", "k", "v"), "?k=v");
  EXPECT_EQ(AppendQueryParams("https://h/p", "k", ""), "");
}

TEST(UrlUtilTest, NothingIsLegalWithoutSuffixes) {
  EXPECT_FALSE(IsLegalUrl("https://api.meet.example"));
  EXPECT_FALSE(IsLegalUrl(""));
}

TEST(UrlUtilTest, AllowList) {
  // The suffix's leading dot forces a label boundary, which is why evilmeet.example and the bare
  // domain both fail.
  ASSERT_TRUE(SetAllowedHostSuffixes({".meet.example"}));
  struct Case {
    const char* url;
    bool legal;
  } cases[] = {
      {"https://api.meet.example/v1", true},
      {"http://a.b.meet.example", true},
      {"https://meet.example/", false},                // the bare domain
      {"https://api.meet.example.evil.test/", false},  // a further domain
      {"ftp://api.meet.example/", false},
      {"https://API.meet.EXAMPLE/", false},  // byte-for-byte
      {"httpx://api.meet.example/", false},  // scheme must be exactly http or https
      {"httpsx://api.meet.example/", false},
      {"HTTPS://api.meet.example/", false},
      {"https://evilmeet.example/", false},
      {"", false},
      {"not a url", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLegalUrl(c.url), c.legal) << c.url;
}

TEST(UrlUtilTest, BadSuffixListsAreRefusedAndTheOldListKept) {
  ASSERT_TRUE(SetAllowedHostSuffixes({".a.example", ".b.example"}));
  // One bad entry refuses the whole list, so the valid .c.example is not taken over either.
  EXPECT_FALSE(SetAllowedHostSuffixes({".c.example", "c.example"}));
  EXPECT_FALSE(SetAllowedHostSuffixes({"."}));
  EXPECT_FALSE(SetAllowedHostSuffixes({""}));
  EXPECT_TRUE(IsLegalUrl("https://x.b.example/"));
  EXPECT_FALSE(IsLegalUrl("https://x.c.example/"));
  // An empty list is valid input and withdraws every permission.
  EXPECT_TRUE(SetAllowedHostSuffixes({}));
  EXPECT_FALSE(IsLegalUrl("https://x.b.example/"));
}

}  // namespace
}  // namespace util::url
