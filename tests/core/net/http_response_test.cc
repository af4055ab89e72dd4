/*
 * Exercises the response object directly, without a connection: headers and body bytes are fed in
 * by hand and read back. The tests fix how header names are normalized, how the held body and the
 * received count drift apart once the body is taken, and when the content coding is settled.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/net/http_response_impl.h"
#include "tests/support/log_capture.h"

namespace base::net {
namespace {

TEST(HttpResponseTest, HeadersAreStoredLowerCased) {
  HttpResponseImpl response(200, 0);
  response.AddHeader("Content-Type", "text/plain");
  response.AddHeader("X-Twice", "first");
  // Differs from the previous name in case alone, so it overwrites that entry: three calls leave
  // two headers, and the later value wins.
  response.AddHeader("x-twice", "second");
  EXPECT_EQ(response.Headers().count("content-type"), 1u);
  EXPECT_EQ(response.Headers().count("Content-Type"), 0u);
  EXPECT_EQ(response.GetHeader("CONTENT-TYPE"), "text/plain");
  EXPECT_EQ(response.GetHeader("x-TWICE"), "second");
  EXPECT_EQ(response.Headers().size(), 2u);
  EXPECT_EQ(response.GetHeader("absent"), "");
}

TEST(HttpResponseTest, TakeBodyLeavesTheReceivedCount) {
  hbtest::LogCapture capture;
  HttpResponseImpl response(200, 0);
  // Before data arrives there is no body to take, and the answer is null rather than an empty
  // vector.
  EXPECT_EQ(response.TakeBody(), nullptr);
  EXPECT_EQ(response.BodySize(), 0u);
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  response.AddResponseData(bytes, 3);
  response.AddResponseData(bytes + 3, 2);
  EXPECT_EQ(response.BodySize(), 5u);
  std::unique_ptr<std::vector<uint8_t>> body = response.TakeBody();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(*body, std::vector<uint8_t>(bytes, bytes + 5));
  EXPECT_EQ(response.TakeBody(), nullptr);
  EXPECT_EQ(response.ReceivedBodySize(), 5u);
  EXPECT_EQ(response.BodySize(), 0u);
  // Taking the body resets BodySize but not the received total, so one more byte gives 1 and 6.
  response.AddResponseData(bytes, 1);
  EXPECT_EQ(response.BodySize(), 1u);
  EXPECT_EQ(response.ReceivedBodySize(), 6u);
  EXPECT_FALSE(capture.Contains(1, "response_data to pick len too large:"));

  // The byte still held plus 2097153 new ones makes 2097154, the number in the line. It counts
  // what is held, not the 2097159 received so far, and the data is kept despite the line.
  std::vector<uint8_t> large(2097153, 7);
  response.AddResponseData(large.data(), large.size());
  EXPECT_TRUE(capture.Contains(1, "response_data to pick len too large:2097154"));
  EXPECT_EQ(response.BodySize(), 2097154u);
}

TEST(HttpResponseTest, ContentCodingIsDecidedOnce) {
  struct Case {
    const char* encoding;  // nullptr: no header
    int32_t coding;
  } cases[] = {
      {nullptr, HttpResponseImpl::kCodingNone},
      {"gzip", HttpResponseImpl::kCodingGzip},
      {"GZIP", HttpResponseImpl::kCodingOther},
      {"deflate", HttpResponseImpl::kCodingOther},
  };
  for (const Case& c : cases) {
    // The null encoding gets a printable name, as it must not be used as a string.
    SCOPED_TRACE(c.encoding ? c.encoding : "none");
    HttpResponseImpl response(200, 0);
    if (c.encoding) response.AddHeader("Content-Encoding", c.encoding);
    EXPECT_EQ(response.ContentCoding(), c.coding);
    // A later header must not change the answer. In the case without a header, the first
    // ContentCoding call has already settled on none. The match on gzip is case-sensitive, so GZIP
    // counts as other.
    response.AddHeader("Content-Encoding", "br");
    EXPECT_EQ(response.ContentCoding(), c.coding);
  }
  EXPECT_EQ(HttpResponseImpl::kCodingOther, 254);
}

TEST(HttpResponseTest, StartsAsTheClientMadeIt) {
  HttpResponseImpl response(200, 0);
  EXPECT_EQ(response.StatusCode(), 200);
  EXPECT_EQ(response.DetailCode(), 0);
  EXPECT_FALSE(response.IsComplete());
  EXPECT_FALSE(response.IsRedirected());
  EXPECT_FALSE(response.IsConnectionReused());
  EXPECT_EQ(response.ContentLength(), 0u);
  // The status is signed and can be replaced after construction by a negative value.
  response.set_status_code(-402);
  response.set_remote_ip("127.0.0.1");
  EXPECT_EQ(response.StatusCode(), -402);
  EXPECT_EQ(response.RemoteIp(), "127.0.0.1");
}

}  // namespace
}  // namespace base::net
