// Disconnect and ClearDelegate from the test thread while the client's
// callbacks arrive on the io looper: once either has returned (Disconnect
// answering true), no callback starts.
// test-label: threading

#include <gtest/gtest.h>

#include <atomic>

#include "core/net/connection_factory.h"
#include "core/threading/looper_thread.h"
#include "tests/support/loopback_server.h"
#include "tests/support/wait.h"

namespace base::net {
namespace {

using base::threading::LooperThread;
using hbtest::LoopbackServer;
using hbtest::ServerScript;

// Counts the callbacks that start once the test has cut it off.
class CutOffDelegate : public ConnectionDelegate {
 public:
  void OnConnected(Connection*) override { Saw(); }
  void OnDataSent(Connection*, unsigned long long) override { Saw(); }
  void OnTlsHandshakeDone(Connection*) override { Saw(); }
  void OnDataReceived(Connection* connection, unsigned char*, unsigned long long) override {
    Saw();
    received.fetch_add(1);
    connection->Send("ack");  // a callback that calls back into the client
  }
  void OnDisconnected(Connection*, ConnectionErrCode) override { Saw(); }
  void OnBadConnectionHint(const std::string&, const std::string&, ConnectionErrCode,
                           int) override {
    Saw();
  }
  void OnDnsResolved(unsigned long long, const std::string&) override { Saw(); }

  std::atomic<bool> cut{false};
  std::atomic<int> late{0};
  std::atomic<int> received{0};

 private:
  void Saw() {
    if (cut.load()) late.fetch_add(1);
  }
};

TEST(NetConnectionClientRaceTest, NoCallbackStartsAfterDisconnectOrClearDelegate) {
  LooperThread::InitializeLoopers("race");
  {
    // Streams to every connection until it closes.
    LoopbackServer server(ServerScript().Run([](hbtest::ServerConnection& c) {
      const std::string chunk(512, 'd');
      while (c.SendAll(chunk)) {
      }
    }));
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE(round);
      CutOffDelegate delegate;
      auto properties = std::make_shared<NetConnectionProperties>();
      properties->host = "127.0.0.1";
      properties->port = server.port();
      auto client =
          CreateConnection(ConnectionType::Tcp, &delegate, properties, LooperThread::IOLooper());
      ASSERT_TRUE(client->Connect());
      ASSERT_TRUE(hbtest::WaitUntil([&] { return delegate.received.load() >= 1 + round % 5; }));
      if (round % 2 == 0) {
        ASSERT_TRUE(client->Disconnect());
      } else {
        client->ClearDelegate();
      }
      delegate.cut.store(true);
      // The stream goes on a while: any late callback would run now.
      int seen = delegate.received.load();
      for (int i = 0; i < 3; ++i) {
        hbtest::Gate gate;
        LooperThread::IOLooper()->PostRunnable([&] { gate.Open(); }, 2);
        ASSERT_TRUE(gate.Wait());
      }
      EXPECT_EQ(delegate.late.load(), 0);
      EXPECT_EQ(delegate.received.load(), seen);
      client->ClearDelegate();
      client->Disconnect();
    }
  }
  LooperThread::UnInitializeLoopers();
}

}  // namespace
}  // namespace base::net
