#include "core/net/url.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

namespace base::net {
namespace {

TEST(UrlTest, SplitTable) {
  struct Case {
    std::string text;
    std::string scheme;
    int secure;
    std::string host;
    int port;
    std::string path;
    std::string path_and_query;
    std::string query;
    bool logs_unsupported;
  } cases[] = {
      {"https://example.com", "https", 1, "example.com", 443, "", "/", "", false},
      {"http://example.com:8080/a/b?x=1#top", "http", 0, "example.com", 8080, "/a/b",
       "/a/b?x=1#top", "x=1", false},
      {"http://example.com?x=1", "http", 0, "example.com", 80, "", "/", "x=1", false},
      {"http://[::1]:81/p", "http", 0, "::1", 81, "/p", "/p", "", false},
      {"HTTP://example.com/", "HTTP", -1, "", 0, "", "", "", true},
      {"ftp://files.example.com:21/x", "ftp", -1, "", 21, "", "", "", true},
      {"httpsx://example.com/", "httpsx", 1, "example.com", 443, "/", "/", "", false},
      {"http://exa mple.com/", "", -1, "", 0, "", "", "", false},
      {"/only/a/path", "", -1, "", 0, "", "", "", true},
      {"http://user:pw@host.example:99/p?q", "http", 0, "host.example", 99, "/p", "/p?q", "q",
       false},
  };
  for (const Case& c : cases) {
    hbtest::LogCapture capture;
    std::unique_ptr<URL> url = URL::From(c.text);
    ASSERT_NE(url, nullptr) << c.text;
    EXPECT_EQ(url->Scheme(), c.scheme) << c.text;
    EXPECT_EQ(url->IsSecure(), c.secure) << c.text;
    EXPECT_EQ(url->Host(), c.host) << c.text;
    EXPECT_EQ(url->Port(), c.port) << c.text;
    EXPECT_EQ(url->Path(), c.path) << c.text;
    EXPECT_EQ(url->PathAndQuery(), c.path_and_query) << c.text;
    EXPECT_EQ(url->Query(), c.query) << c.text;
    EXPECT_EQ(url->ToString(), c.text);
    EXPECT_EQ(capture.Contains(1, "sheme not support!"), c.logs_unsupported) << c.text;
  }
}

}  // namespace
}  // namespace base::net
