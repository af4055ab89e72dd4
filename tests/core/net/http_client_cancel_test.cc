// Cancel from the test thread while the client's callbacks arrive on the io
// looper: once Cancel has returned, no callback starts.
// test-label: threading

#include <gtest/gtest.h>

#include <atomic>

#include "core/net/http_client.h"
#include "core/net/http_connection_pool.h"
#include "core/threading/looper_thread.h"
#include "tests/support/loopback_server.h"
#include "tests/support/wait.h"

namespace base::net {
namespace {

using base::threading::LooperThread;

// Counts callbacks that begin after the cut. The fields are atomic because the io looper writes
// them while the test thread reads, and the test thread sets the cut.
class CutOffDelegate : public HttpClient::Delegate {
 public:
  void OnResponseHeaders(HttpClient*, HttpResponse*) override { Saw(); }
  void OnResponse(HttpClient*, HttpResponse* response) override {
    Saw();
    response->TakeBody();
    chunks.fetch_add(1);
  }
  void OnComplete(HttpClient*, HttpResponse*) override { Saw(); }
  std::atomic<bool> cut{false};
  std::atomic<int> late{0};
  std::atomic<int> chunks{0};

 private:
  void Saw() {
    if (cut.load()) late.fetch_add(1);
  }
};

TEST(HttpClientCancelTest, NoCallbackStartsAfterCancel) {
  LooperThread::InitializeLoopers("cancel");
  {
    hbtest::LoopbackServer server(
        hbtest::ServerScript().ReadUntil("\r\n\r\n").Run([](hbtest::ServerConnection& c) {
          if (!c.SendAll("HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n")) return;
          const std::string chunk(700, 'b');
          // The promised gigabyte is never reached in practice, so the body is still flowing when
          // Cancel comes. The loop ends when a send fails, as it does once the client has dropped
          // the connection.
          while (c.SendAll(chunk)) {
          }
        }));
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(round);
      CutOffDelegate delegate;
      auto client = CreateHttpClient(LooperThread::IOLooper(), &delegate, nullptr);
      auto request = CreateHttpRequest("http://127.0.0.1:" + std::to_string(server.port()) + "/",
                                       HttpMethod::kGet);
      request->SetHttpsOnly(false);
      ASSERT_TRUE(client->Execute(std::move(request)));
      // Waits for one to four body callbacks, so that Cancel lands at different points of the
      // stream: round 7 gives 7 % 4 = 3 and waits for the fourth.
      ASSERT_TRUE(hbtest::WaitUntil([&] { return delegate.chunks.load() > round % 4; }));
      client->Cancel();
      delegate.cut.store(true);
      // Three delayed tasks in a row give the io looper time to run whatever was queued before the
      // cut.
      for (int i = 0; i < 3; ++i) {
        hbtest::Gate gate;
        LooperThread::IOLooper()->PostRunnable([&] { gate.Open(); }, 2);
        ASSERT_TRUE(gate.Wait());
      }
      EXPECT_EQ(delegate.late.load(), 0);
      client.reset();
    }
  }
  // Pooled connections are released while the loopers are still there.
  HttpConnectionPool::SharedInstance()->ReleaseAll();
  LooperThread::UnInitializeLoopers();
}

}  // namespace
}  // namespace base::net
