// The HTTP client against scripted loopback servers: the exchange, its
// faults and the mended rules, one table where cases differ only in the
// server's script and the result.

#include "core/net/http_client.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/utils/string_compressor_internal.h"
#include "core/net/http_connection_pool.h"
#include "core/net/http_request_impl.h"
#include "core/net/url_reference.h"
#include "core/threading/looper_thread.h"
#include "tests/core/net/connection_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/wait.h"

namespace base::net {
namespace {

using base::threading::LooperThread;
using hbtest::LoopbackServer;
using hbtest::ServerScript;
using namespace std::chrono_literals;

// Records each completion: status, detail, body, flags.
class RecordingHttpDelegate : public HttpClient::Delegate {
 public:
  struct Result {
    int status = 0;
    int detail = 0;
    std::string body;
    bool reused = false;
    bool redirected = false;
    std::map<std::string, std::string> headers;
  };
  void OnResponseHeaders(HttpClient*, HttpResponse* response) override { ++headers_seen; }
  void OnResponse(HttpClient*, HttpResponse* response) override { Take(response); }
  // The order matters: the remaining bytes are taken first, the result is stored next, and the
  // hook runs last because it may destroy the client.
  void OnComplete(HttpClient* client, HttpResponse* response) override {
    Take(response);
    Result result{response->StatusCode(),         response->DetailCode(),   body_,
                  response->IsConnectionReused(), response->IsRedirected(), response->Headers()};
    // Cleared before the result is published, so a request started by the woken test begins with
    // an empty body.
    body_.clear();
    results.Add(result);
    if (on_complete) on_complete(client);
  }
  // Counts from 1, so Wait(2) returns the entry at index 1. Nothing is returned if that many
  // completions do not arrive in time.
  std::optional<Result> Wait(size_t nth = 1) {
    if (!results.WaitForCount(nth)) return std::nullopt;
    return results.values()[nth - 1];
  }

  hbtest::Recorder<Result> results;
  std::atomic<int> headers_seen{0};
  // Runs on the thread that delivers the completion, not the test thread, and has to be set before
  // Execute. Empty means no hook.
  std::function<void(HttpClient*)> on_complete;

 private:
  // Pieces add up until the completion, across redirects as well; the redirect answers in these
  // tests have empty bodies, so nothing of theirs is mixed in.
  void Take(HttpResponse* response) {
    if (auto body = response->TakeBody()) body_.append(body->begin(), body->end());
  }
  std::string body_;
};

// Each header passed in must bring its own line end, as the length line is appended directly. A
// body of "one" gives Content-Length: 3.
std::string Answer(const std::string& status_line, const std::string& headers,
                   const std::string& body) {
  return "HTTP/1.1 " + status_line + "\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The lower-case value is significant: the client keeps a connection only for this exact spelling.
const std::string kKeepAlive = "Connection: keep-alive\r\n";

class HttpClientTest : public testing::Test {
 protected:
  void SetUp() override { LooperThread::InitializeLoopers("http"); }
  void TearDown() override {
    // The client is destroyed before the pool is emptied and the loopers stop, since both it and
    // the connections depend on them.
    client_.reset();
    HttpConnectionPool::SharedInstance()->ReleaseAll();
    LooperThread::UnInitializeLoopers();
  }

  // Returns the implementation type so that tests can set what they need directly. The cast relies
  // on CreateHttpRequest making that type, and ownership moves from one pointer to the other.
  std::unique_ptr<HttpRequestImpl> Request(const std::string& url,
                                           HttpMethod method = HttpMethod::kGet) {
    std::unique_ptr<HttpRequest> request = CreateHttpRequest(url, method);
    EXPECT_NE(request, nullptr) << url;
    auto impl = std::unique_ptr<HttpRequestImpl>(static_cast<HttpRequestImpl*>(request.release()));
    // The loopback servers speak plain http, which an https-only request would not allow.
    impl->SetHttpsOnly(false);
    return impl;
  }
  std::string Url(const LoopbackServer& server, const std::string& path = "/") {
    return "http://" + server.address() + ":" + std::to_string(server.port()) + path;
  }
  // The resolver counts only on the call that creates the client; later calls return the existing
  // client and ignore it.
  HttpClient& Client(std::shared_ptr<DnsResolver> resolver = nullptr) {
    if (!client_) client_ = CreateHttpClient(LooperThread::IOLooper(), &delegate_, resolver);
    return *client_;
  }

  // Declared before the client, which holds a pointer to it, so it is destroyed later.
  RecordingHttpDelegate delegate_;
  std::unique_ptr<HttpClient> client_;
};

TEST_F(HttpClientTest, KeepAliveReusesTheConnection) {
  LoopbackServer server(ServerScript()
                            .ReadUntil("\r\n\r\n")
                            .Send(Answer("200 OK", kKeepAlive, "one"))
                            .ReadUntil("\r\n\r\n")
                            .Send(Answer("200 OK", kKeepAlive, "two")));
  ASSERT_TRUE(Client().Execute(Request(Url(server, "/a?secret=1"))));
  // A refused request leaves no completion behind, which is why the second result below belongs to
  // /b.
  EXPECT_FALSE(Client().Execute(Request(Url(server))));  // one at a time
  auto first = delegate_.Wait(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "one");
  EXPECT_FALSE(first->reused);
  ASSERT_TRUE(Client().Execute(Request(Url(server, "/b"))));
  auto second = delegate_.Wait(2);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "two");
  EXPECT_TRUE(second->reused);
  EXPECT_EQ(server.accepted(), 1u);
  // rfind from position 0 is a prefix test. It pins the request line with its query, followed
  // directly by the Host header.
  EXPECT_EQ(server.Received(0).rfind("GET /a?secret=1 HTTP/1.1\r\nHost: 127.0.0.1:", 0), 0u);
}

// One server behaviour and the completion it must lead to. The script is made anew from each
// connection's index, so a retry meets the same fault again. Negative statuses are the client's
// own: -401 for a lost or failed connection, -402 for a response time-out, -403 for a body that
// cannot be decoded.
struct FaultCase {
  const char* name;
  std::function<ServerScript(size_t)> script;
  HttpMethod method;
  // Null where the request needs no change.
  std::function<void(HttpRequestImpl&)> configure;
  int status;
  int detail;
  std::string body;
  size_t connections;  // accepted by the end
};

TEST_F(HttpClientTest, FaultsAndTheirCompletions) {
  std::string gzipped;
  // Compressed here once; the script that sends it captures its own copy.
  util::stringhelp::CreateStringGzipCompressor()->Compress(std::string("zipped body"), &gzipped);
  const std::string split_a = "HTTP/1.1 200 OK\r\nX-Spl";
  // A GET dropped on a new connection is retried three times, so 1 + 3 = 4 connections are
  // accepted. A POST in the same place is not, because the server may already have acted on it.
  FaultCase cases[] = {
      {"no byte in time", [](size_t) { return ServerScript().ReadUntil("\r\n\r\n").Hold(); },
       HttpMethod::kGet, [](HttpRequestImpl& r) { r.SetResponseTimeout(100); }, -402, 0, "", 1},
      {"a stall mid-body",
       [](size_t) {
         // Three of the ten promised bytes arrive. They are still delivered, although the exchange
         // ends as a time-out.
         return ServerScript()
             .ReadUntil("\r\n\r\n")
             .Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc")
             .Hold();
       },
       HttpMethod::kGet, [](HttpRequestImpl& r) { r.SetResponseTimeout(100); }, -402, 0, "abc", 1},
      {"GET dropped on new connections, retried three times",
       [](size_t) { return ServerScript().ReadUntil("\r\n\r\n").Close(); }, HttpMethod::kGet,
       nullptr, -401, 0, "", 4},
      {"POST dropped on a new connection, never retried",
       [](size_t) { return ServerScript().ReadUntil("\r\n\r\n").Close(); }, HttpMethod::kPost,
       [](HttpRequestImpl& r) { r.SetBody("data"); }, -401, 0, "", 1},
      {"an answer before the body was read",
       [](size_t) {
         // The server waits for the head only and then answers and closes, whatever is left of the
         // 4 MiB body. The client must take the answer even if its own write cannot finish.
         return ServerScript().ReadUntil("\r\n\r\n").Send(Answer("200 OK", "", "early")).Close();
       },
       HttpMethod::kPost, [](HttpRequestImpl& r) { r.SetBody(std::string(4 << 20, 'p')); }, 200, 0,
       "early", 1},
      {"a body ended by the close",
       [](size_t) {
         // With neither a length nor chunked encoding, the close marks the end of the body and is
         // not a dropped connection.
         return ServerScript()
             .ReadUntil("\r\n\r\n")
             .Send("HTTP/1.1 200 OK\r\n\r\nuntil close")
             .Close();
       },
       HttpMethod::kGet, nullptr, 200, 0, "until close", 1},
      {"HEAD with Content-Length",
       [](size_t) {
         // A HEAD answer gives the length of a body it does not send. Waiting for those 5 bytes on
         // the held connection would end in a time-out.
         return ServerScript()
             .ReadUntil("\r\n\r\n")
             .Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n")
             .Hold();
       },
       HttpMethod::kHead, nullptr, 200, 0, "", 1},
      {"100 and 103 before the 200",
       [](size_t) {
         // Both interim heads come in one write, so the client must skip them one after the other
         // and keep reading for the final status.
         return ServerScript()
             .ReadUntil("\r\n\r\n")
             .Send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s>\r\n\r\n")
             .Send(Answer("200 OK", "", "final"));
       },
       HttpMethod::kGet, nullptr, 200, 0, "final", 1},
      {"corrupt gzip",
       [](size_t) {
         // The length is right and only the decoding fails, so the error is reported without a
         // retry and without the raw bytes.
         return ServerScript()
             .ReadUntil("\r\n\r\n")
             .Send(Answer("200 OK", "Content-Encoding: gzip\r\n", "not gzip at all"));
       },
       HttpMethod::kGet, nullptr, -403, 0, "", 1},
      {"gzip decoded",
       [gzipped](size_t) {
         // Content-Length counts the compressed bytes, while the caller sees the decoded text.
         return ServerScript()
             .ReadUntil("\r\n\r\n")
             .Send(Answer("200 OK", "Content-Encoding: gzip\r\n", gzipped));
       },
       HttpMethod::kGet, nullptr, 200, 0, "zipped body", 1},
      {"301 is final",
       [](size_t) {
         // Of the redirect statuses only 302 is followed. This one and the 303 and 307 below go to
         // the caller, and the single connection shows that /x was not requested.
         return ServerScript()
             .ReadUntil("\r\n\r\n")
             .Send(Answer("301 Moved", "Location: /x\r\n", ""));
       },
       HttpMethod::kGet, nullptr, 301, 0, "", 1},
      {"303 is final",
       [](size_t) {
         return ServerScript()
             .ReadUntil("\r\n\r\n")
             .Send(Answer("303 See Other", "Location: /x\r\n", ""));
       },
       HttpMethod::kGet, nullptr, 303, 0, "", 1},
      {"307 is final",
       [](size_t) {
         return ServerScript()
             .ReadUntil("\r\n\r\n")
             .Send(Answer("307 Temporary", "Location: /x\r\n", ""));
       },
       HttpMethod::kGet, nullptr, 307, 0, "", 1},
      {"third 302 with two follow-ups allowed",
       [](size_t) {
         // The first request and two follow-ups make three requests, each on a connection of its
         // own as the answers offer no keep-alive. The third 302 then goes to the caller.
         return ServerScript()
             .ReadUntil("\r\n\r\n")
             .Send(Answer("302 Found", "Location: again\r\n", ""));
       },
       HttpMethod::kGet, [](HttpRequestImpl& r) { r.SetMaxFollowUps(2); }, 302, 0, "", 3},
  };
  for (FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Server, delegate and client are new for each case, so results and connection counts start
    // from zero.
    LoopbackServer server(c.script);
    RecordingHttpDelegate delegate;
    auto client = CreateHttpClient(LooperThread::IOLooper(), &delegate, nullptr);
    auto request = Request(Url(server), c.method);
    if (c.configure) c.configure(*request);
    ASSERT_TRUE(client->Execute(std::move(request)));
    auto result = delegate.Wait();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(result->detail, c.detail);
    EXPECT_EQ(result->body, c.body);
    client.reset();
    server.Release();
    // Read after the client is gone, when it can open no further connection.
    EXPECT_EQ(server.accepted(), c.connections);
  }
}

// The pause makes the two halves likely to arrive in separate reads. The parser must hold back the
// unfinished name, or it would report "x-spl". Names are looked up in lower case.
TEST_F(HttpClientTest, AHeaderNameInTwoWritesIsOneHeader) {
  LoopbackServer server(ServerScript()
                            .ReadUntil("\r\n\r\n")
                            .Send("HTTP/1.1 200 OK\r\nX-Spl")
                            .Wait(30ms)
                            .Send("it: v\r\nContent-Length: 0\r\n\r\n"));
  ASSERT_TRUE(Client().Execute(Request(Url(server))));
  auto result = delegate_.Wait();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->headers.count("x-split"), 1u);
  EXPECT_EQ(result->headers.count("x-spl"), 0u);
}

TEST_F(HttpClientTest, OnlyACleanKeepAliveExchangeKeepsItsConnection) {
  struct Case {
    const char* name;
    std::string first;
    // 1 means the second request reused the connection, 2 that it had to open another.
    size_t connections;
  } cases[] = {
      {"exact keep-alive", Answer("200 OK", kKeepAlive, "ok"), 1},
      {"Keep-Alive in capitals", Answer("200 OK", "Connection: Keep-Alive\r\n", "ok"), 2},
      {"no Connection header", Answer("200 OK", "", "ok"), 2},
      {"bytes after the response", Answer("200 OK", kKeepAlive, "ok") + "EXTRA", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server([&](size_t index) {
      // Only the first connection gives the answer under test; a later one answers cleanly. Each
      // script can serve two exchanges, so the second request succeeds whether the connection is
      // kept or not, and the count alone tells the cases apart.
      std::string answer = index == 0 ? c.first : Answer("200 OK", kKeepAlive, "ok");
      return ServerScript()
          .ReadUntil("\r\n\r\n")
          .Send(answer)
          .ReadUntil("\r\n\r\n")
          .Send(Answer("200 OK", kKeepAlive, "ok"));
    });
    RecordingHttpDelegate delegate;
    auto client = CreateHttpClient(LooperThread::IOLooper(), &delegate, nullptr);
    ASSERT_TRUE(client->Execute(Request(Url(server))));
    ASSERT_TRUE(delegate.Wait(1));
    EXPECT_EQ(delegate.results.values()[0].body, "ok");
    // In the last case the extra bytes would be read as the start of this response if the
    // connection were kept.
    ASSERT_TRUE(client->Execute(Request(Url(server))));
    ASSERT_TRUE(delegate.Wait(2));
    EXPECT_EQ(server.accepted(), c.connections);
    client.reset();
  }
}

// An idle connection may be closed by the server at any moment, so here even a POST gets a second
// try, unlike one dropped on a new connection.
TEST_F(HttpClientTest, APostDroppedOnAReusedConnectionIsSentAgain) {
  LoopbackServer server([](size_t index) {
    if (index == 0) {
      return ServerScript()
          .ReadUntil("\r\n\r\n")
          .Send(Answer("200 OK", kKeepAlive, "first"))
          .ReadUntil("\r\n\r\n")
          .Close();
    }
    // Reading up to "data" proves that the body is sent again in full and not just the head.
    return ServerScript().ReadUntil("data").Send(Answer("200 OK", "", "posted"));
  });
  ASSERT_TRUE(Client().Execute(Request(Url(server))));
  ASSERT_TRUE(delegate_.Wait(1));
  auto post = Request(Url(server), HttpMethod::kPost);
  post->SetBody("data");
  ASSERT_TRUE(Client().Execute(std::move(post)));
  auto result = delegate_.Wait(2);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "posted");
  EXPECT_EQ(server.accepted(), 2u);
  EXPECT_EQ(server.Received(1).rfind("POST / HTTP/1.1", 0), 0u);
}

TEST_F(HttpClientTest, ARedirectToAnotherOriginDropsCredentials) {
  // Started before the origin, whose Location header needs this server's port. The different
  // loopback address makes it another origin.
  LoopbackServer target(ServerScript().ReadUntil("\r\n\r\n").Send(Answer("200 OK", "", "there")),
                        "127.0.0.2");
  LoopbackServer origin(
      ServerScript()
          .ReadUntil("\r\n\r\n")
          .Send(Answer("302 Found", "Location: " + Url(target, "/landing?x=1") + "\r\n", "")));
  auto request = Request(Url(origin));
  request->SetHeader("Authorization", "Bearer secret-token");
  request->SetHeader("Cookie", "session=secret");
  // Written in lower case to check that the caller's Host is matched without regard to case; the
  // target must see its own address instead.
  request->SetHeader("host", "caller.example");
  request->SetHeader("X-Kept", "yes");
  ASSERT_TRUE(Client().Execute(std::move(request)));
  auto result = delegate_.Wait();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_TRUE(result->redirected);
  ASSERT_TRUE(target.WaitForReceived(0, 1));
  std::string sent = target.Received(0);
  EXPECT_EQ(sent.rfind("GET /landing?x=1 HTTP/1.1\r\nHost: 127.0.0.2:", 0), 0u);
  // Both credential values contain "secret", so one search covers Authorization and Cookie.
  EXPECT_EQ(sent.find("secret"), std::string::npos);
  EXPECT_EQ(sent.find("caller.example"), std::string::npos);
  EXPECT_NE(sent.find("X-Kept: yes"), std::string::npos);
  // The credentials do go to the origin the caller named; they are dropped only on the way to the
  // other one.
  EXPECT_NE(origin.Received(0).find("Authorization: Bearer secret-token"), std::string::npos);
}

// A failed name lookup and a refused connection share the status -401; the detail passes on the
// underlying code and tells them apart. Each block makes its own client, as the resolver is fixed
// at creation.
TEST_F(HttpClientTest, ConnectionFailuresCompleteWithTheirCode) {
  {
    auto resolver =
        std::make_shared<hbtest::ScriptedResolver>(hbtest::ScriptedResolver::Mode::kFail, -118);
    RecordingHttpDelegate delegate;
    auto client = CreateHttpClient(LooperThread::IOLooper(), &delegate, resolver);
    ASSERT_TRUE(client->Execute(Request("http://no-such-host.test/")));
    auto result = delegate.Wait();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, -401);
    EXPECT_EQ(result->detail, -118);
  }
  {
    RecordingHttpDelegate delegate;
    auto client = CreateHttpClient(LooperThread::IOLooper(), &delegate, nullptr);
    ASSERT_TRUE(client->Execute(
        Request("http://127.0.0.1:" + std::to_string(LoopbackServer::ClosedPort()) + "/")));
    auto result = delegate.Wait();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, -401);
    EXPECT_EQ(result->detail, -298);
  }
}

TEST_F(HttpClientTest, AClientDestroyedInsideOnComplete) {
  LoopbackServer server(
      ServerScript().ReadUntil("\r\n\r\n").Send(Answer("200 OK", kKeepAlive, "x")));
  // The client is destroyed inside its own callback, so it may not touch its members once the
  // delegate returns.
  delegate_.on_complete = [&](HttpClient*) { client_.reset(); };
  ASSERT_TRUE(Client().Execute(Request(Url(server))));
  ASSERT_TRUE(delegate_.Wait());
  // The finished connection must still reach the pool although its client is gone. This may happen
  // after the result is recorded, hence the wait.
  ASSERT_TRUE(hbtest::WaitUntil([&] { return HttpConnectionPool::SharedInstance()->size() == 1; }));
}

TEST(UrlReferenceTest, ResolvesAgainstTheCurrentUrl) {
  // The base has a port, a deep path and a query, so each row shows which of these a reference
  // keeps. "p" replaces the last segment, "?y=2" keeps the whole path, and "//other.test/p" takes
  // over the scheme but not port 8080. Surplus ".." steps stop at the root.
  std::unique_ptr<URL> base = URL::From("http://a.test:8080/b/c/d?q=1");
  struct Case {
    const char* reference;
    const char* resolved;
  } cases[] = {
      {"https://other.test/x", "https://other.test/x"},
      {"//other.test/p", "http://other.test/p"},
      {"/p", "http://a.test:8080/p"},
      {"p", "http://a.test:8080/b/c/p"},
      {"?y=2", "http://a.test:8080/b/c/d?y=2"},
      {"../g", "http://a.test:8080/b/g"},
      {"./g/../h", "http://a.test:8080/b/c/h"},
      {"/../../x", "http://a.test:8080/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveUrlReference(*base, c.reference), c.resolved) << c.reference;
  }
  // The form used for logs drops the user name, the password and the query.
  EXPECT_EQ(UrlForLog(*URL::From("https://user:pw@h.test/p?token=1")), "https://h.test/p");
}

}  // namespace
}  // namespace base::net
