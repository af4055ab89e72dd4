// The HTTP client against nginx on loopback: keep-alive reuse, a gzip body,
// https, absolute and relative 302 targets, and a large file picked in
// pieces of at least 1 MiB.

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/net/http_client.h"
#include "core/net/http_connection_pool.h"
#include "core/threading/looper_thread.h"
#include "tests/support/nginx_server.h"
#include "tests/support/wait.h"

namespace base::net {
namespace {

using base::threading::LooperThread;

// One finished exchange, copied out of the response during its callbacks so that the test thread
// need not touch the response.
struct Outcome {
  int status = 0;
  std::string body;
  bool reused = false;
  bool redirected = false;
  std::string connection;
  size_t smallest_pick = SIZE_MAX;  // of the picks before the last
  int picks = 0;
};

// The partial outcome is built up in the callbacks alone; the test thread sees just the finished
// copies in the recorder.
class Collector : public HttpClient::Delegate {
 public:
  // A followed 302 reports its own headers and body first: start again.
  void OnResponseHeaders(HttpClient*, HttpResponse*) override { current_.body.clear(); }
  void OnResponse(HttpClient*, HttpResponse* response) override {
    // The last piece may be shorter than the requested minimum, so it is left out. The size must
    // be read before TakeBody empties the response.
    if (!response->IsComplete()) {
      current_.smallest_pick = std::min<size_t>(current_.smallest_pick, response->BodySize());
    }
    ++current_.picks;
    if (auto body = response->TakeBody()) current_.body.append(body->begin(), body->end());
  }
  void OnComplete(HttpClient*, HttpResponse* response) override {
    current_.status = response->StatusCode();
    current_.reused = response->IsConnectionReused();
    current_.redirected = response->IsRedirected();
    current_.connection = response->GetHeader("connection");
    outcomes.Add(current_);
    // The same collector serves every request of a test, so the next one has to start from a blank
    // outcome.
    current_ = Outcome();
  }
  hbtest::Recorder<Outcome> outcomes;

 private:
  Outcome current_;
};

class HttpClientNginxTest : public testing::Test {
 protected:
  void SetUp() override {
    // SSL_CERT_FILE names the default CA file for OpenSSL, so the server's certificate can be
    // verified. It is set before the loopers start, because changing the environment while other
    // threads read it is a race.
    setenv("SSL_CERT_FILE", HB_TEST_CERT_DIR "/ca.pem", 1);
    LooperThread::InitializeLoopers("nginx");
  }
  void TearDown() override {
    // The client goes first, then the idle connections, and the loopers they run on last.
    client_.reset();
    HttpConnectionPool::SharedInstance()->ReleaseAll();
    LooperThread::UnInitializeLoopers();
  }
  // Runs one request to its end. The client is kept between calls, and waiting for one outcome
  // more than before ties the result to this request.
  Outcome Get(const std::string& url, uint64_t min_pick = 0) {
    if (!client_) client_ = CreateHttpClient(LooperThread::IOLooper(), &collector_, nullptr);
    auto request = CreateHttpRequest(url, HttpMethod::kGet);
    request->SetHttpsOnly(false);
    request->SetMinPickBodyLen(min_pick);
    size_t before = collector_.outcomes.size();
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(client_->Execute(std::move(request)));
    EXPECT_TRUE(collector_.outcomes.WaitForCount(before + 1));
    return collector_.outcomes.values().back();
  }

  Collector collector_;
  std::unique_ptr<HttpClient> client_;
};

TEST_F(HttpClientNginxTest, KeepAliveGzipHttpsAndRedirects) {
  // The minimum length of 1 lets even small text bodies be compressed.
  hbtest::NginxServer nginx(
      {"gzip on; gzip_min_length 1; gzip_types text/plain;",
       "location = /found { return 302 /hello.txt; }\n"
       "location = /relative { absolute_redirect off; return 302 hello.txt; }\n"
       "location = /downgrade { return 302 http://127.0.0.1/hello.txt; }"});
  nginx.WriteFile("hello.txt", std::string(2000, 'h'));
  ASSERT_TRUE(nginx.Start());
  const std::string http = "http://127.0.0.1:" + std::to_string(nginx.http_port());

  Outcome first = Get(http + "/hello.txt");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, std::string(2000, 'h'));  // gzipped on the wire, decoded here
  // The server has to offer keep-alive for the next request to find this connection open.
  EXPECT_EQ(first.connection, "keep-alive");
  Outcome second = Get(http + "/hello.txt");
  EXPECT_TRUE(second.reused);

  Outcome absolute = Get(http + "/found");
  EXPECT_EQ(absolute.status, 200);
  EXPECT_TRUE(absolute.redirected);
  EXPECT_EQ(absolute.body.size(), 2000u);
  // With absolute_redirect off the Location is the bare "hello.txt", which the client must resolve
  // against /relative to get /hello.txt.
  Outcome relative = Get(http + "/relative");
  EXPECT_EQ(relative.status, 200);
  EXPECT_TRUE(relative.redirected);

  Outcome secure = Get("https://localhost:" + std::to_string(nginx.https_port()) + "/hello.txt");
  EXPECT_EQ(secure.status, 200);
  EXPECT_EQ(secure.body.size(), 2000u);
  EXPECT_FALSE(secure.reused);  // another origin: never the http connection

  // https to http is refused: the 302 is the final response.
  Outcome downgrade = Get("https://localhost:" + std::to_string(nginx.https_port()) + "/downgrade");
  // The caller gets the 302 itself, so the status and the redirected flag both show that nothing
  // was followed.
  EXPECT_EQ(downgrade.status, 302);
  EXPECT_FALSE(downgrade.redirected);
}

TEST_F(HttpClientNginxTest, ALargeFileInPiecesOfAtLeastOneMebibyte) {
  hbtest::NginxServer nginx;
  // 20 << 20 is 20971520 bytes, or 20 MiB.
  const size_t size = 20u << 20;
  nginx.WritePatternFile("large.bin", size);
  ASSERT_TRUE(nginx.Start());
  Outcome large =
      Get("http://127.0.0.1:" + std::to_string(nginx.http_port()) + "/large.bin", 1u << 20);
  EXPECT_EQ(large.status, 200);
  EXPECT_EQ(large.body.size(), size);
  EXPECT_GE(large.smallest_pick, 1u << 20);
  // If every pick before the last holds at least 1 MiB, there can be 20 of them at most, plus the
  // last one: 21.
  EXPECT_LE(large.picks, 21);
}

}  // namespace
}  // namespace base::net
