// The connection client with TLS: a certificate for another name from
// openssl s_server, automatic TLS with nothing sent in the clear, and data
// glued to the server's last handshake flight.

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/net/connection_factory.h"
#include "core/threading/looper_thread.h"
#include "tests/core/net/connection_test_support.h"
#include "tests/support/loopback_server.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_test_server.h"

namespace base::net {
namespace {

using base::threading::LooperThread;
using hbtest::LoopbackServer;
using hbtest::RecordingConnectionDelegate;
using hbtest::ServerScript;
using Events = std::vector<std::string>;

class NetConnectionClientTlsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Set before any connection exists, because OpenSSL reads SSL_CERT_FILE when it loads its
    // default CA paths. The final 1 replaces a value inherited from the environment, so the test
    // CA is used whatever the machine has set.
    setenv("SSL_CERT_FILE", HB_TEST_CERT_DIR "/ca.pem", 1);
    LooperThread::InitializeLoopers("conntls");
  }
  void TearDown() override {
    // client_ is still null when a test stops before Connect. Disconnecting and clearing the
    // delegate come while the loopers still run, and before the fixture destroys delegate_, to
    // which the connection was given a raw pointer.
    if (client_) {
      client_->Disconnect();
      client_->ClearDelegate();
    }
    LooperThread::UnInitializeLoopers();
  }
  // The ASSERT here returns only from this helper; the calling test carries on and then fails in
  // its own wait for an event.
  void Connect(const std::string& host, int port) {
    auto properties = std::make_shared<NetConnectionProperties>();
    properties->host = host;
    properties->port = port;
    properties->retry_interval_ms = 10;
    client_ = CreateTlsTcpConnection(&delegate_, properties, LooperThread::IOLooper());
    ASSERT_TRUE(client_->Connect());
  }

  RecordingConnectionDelegate delegate_;
  std::shared_ptr<Connection> client_;
};

TEST_F(NetConnectionClientTlsTest, ACertificateForAnotherNameFailsWithoutRetry) {
  hbtest::TempDir dir;
  hbtest::PeerProcess server;
  ASSERT_TRUE(server.Start(dir.path(), [](uint16_t port) {
    return std::vector<std::string>{"openssl", "s_server",
                                    "-accept", "127.0.0.1:" + std::to_string(port),
                                    "-cert",   HB_TEST_CERT_DIR "/other.pem",
                                    "-key",    HB_TEST_CERT_DIR "/other.key",
                                    "-quiet"};
  }));
  Connect("localhost", server.port());
  ASSERT_TRUE(delegate_.WaitForEvent("disconnected -301"));
  // The "connected" event reports the TCP connection, so it comes even though the certificate is
  // refused later. The whole list is compared: a "tls" event, or a second "dns" or "connected"
  // from a retry ahead of the disconnect, would fail the test.
  EXPECT_EQ(delegate_.events.values(),
            (Events{"dns 127.0.0.1", "connected", "hint -301 -999", "disconnected -301"}));
}

TEST_F(NetConnectionClientTlsTest, NothingLeavesInTheClearBeforeTls) {
  LoopbackServer server(ServerScript().Read(1).Hold());
  // Three states: -1 until the callback has run, 0 when Send refused the text, 1 when it took it.
  // Expecting 0 therefore also proves that the callback ran.
  std::atomic<int> sent_in_connected{-1};
  delegate_.on_connected = [&](Connection* connection) {
    sent_in_connected.store(connection->Send("clear text") ? 1 : 0);
  };
  Connect("127.0.0.1", server.port());
  ASSERT_TRUE(delegate_.WaitForEvent("connected"));
  // An ASSERT, because the check of byte 0 below needs at least one received byte.
  ASSERT_TRUE(server.WaitForReceived(0, 1));
  EXPECT_EQ(sent_in_connected.load(), 0);
  EXPECT_EQ(static_cast<uint8_t>(server.Received(0)[0]), 0x16);  // a handshake record
  EXPECT_EQ(server.Received(0).find("clear text"), std::string::npos);
  server.Release();
}

TEST_F(NetConnectionClientTlsTest, DataGluedToTheLastFlightFollowsTheHandshake) {
  LoopbackServer server(ServerScript().Run([](hbtest::ServerConnection& c) {
    hbtest::TlsServerSession tls(c, {});
    // Holding back the last flight lets Send put it on the wire together with "glued", so the
    // client can meet application data in the same read that completes its handshake.
    if (!tls.Handshake(/*hold_last_flight=*/true)) return;
    tls.Send("glued");
    tls.Read(1);  // nothing more from the server until the end
  }));
  Connect("localhost", server.port());
  ASSERT_TRUE(delegate_.WaitForEvent("data glued"));
  // "tls" must stand before "data glued": the data is neither lost with the handshake bytes nor
  // delivered ahead of the handshake's end.
  EXPECT_EQ(delegate_.events.values(), (Events{"dns 127.0.0.1", "connected", "tls", "data glued"}));
}

}  // namespace
}  // namespace base::net
