// TLS over the TCP transport, against an in-process OpenSSL server on the
// loopback test server, driven on the io looper.
// test-label: threading

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "core/net/connection_factory.h"
#include "core/net/tls_tcp_connection_impl.h"
#include "core/threading/looper_thread.h"
#include "tests/core/net/connection_test_support.h"
#include "tests/core/net/tcp_test_support.h"
#include "tests/support/loopback_server.h"
#include "tests/support/nginx_server.h"
#include "tests/support/tls_test_server.h"
#include "tests/support/wait.h"

namespace base::net {
namespace {

using base::threading::LooperThread;
using hbtest::LoopbackServer;
using hbtest::RunOn;
using hbtest::ServerConnection;
using hbtest::ServerScript;
using hbtest::TlsServerOptions;
using hbtest::TlsServerSession;
using Events = std::vector<std::string>;

// Also keeps the size of every buffer that TCP finished writing.
class SizeRecordingDelegate : public hbtest::RecordingNetDelegate {
 public:
  void OnDataSent(unsigned long long size) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sizes_.push_back(size);
    }
    RecordingNetDelegate::OnDataSent(size);
  }
  std::vector<unsigned long long> sizes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sizes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<unsigned long long> sizes_;
};

std::shared_ptr<std::vector<uint8_t>> Bytes(const std::string& text) {
  return std::make_shared<std::vector<uint8_t>>(text.begin(), text.end());
}

class TlsTcpConnectionTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SSL_CERT_FILE", HB_TEST_CERT_DIR "/ca.pem", 1);
    LooperThread::InitializeLoopers("tls");
  }
  void TearDown() override {
    if (connection_ != nullptr) RunOn(io(), [&] { connection_->Disconnect(); });
    LooperThread::UnInitializeLoopers();
  }

  // Connects to the server as `host` and starts TLS once TCP is up.
  void ConnectTls(const LoopbackServer& server, const std::string& host) {
    auto properties = std::make_shared<NetConnectionProperties>();
    properties->host = host;
    properties->port = server.port();
    connection_ = std::make_shared<TlsTcpConnectionImpl>(properties, delegate_);
    connection_->SetConnectionId("[conn:tls_1]");
    RunOn(io(), [&] {
      sockaddr_storage address = hbtest::SocketAddress(server.address(), server.port());
      connection_->Connect(server.address(), &address);
    });
    ASSERT_TRUE(delegate_->WaitForEvent("connected"));
    RunOn(io(), [&] { connection_->TlsHandshake(); });
  }

  std::shared_ptr<base::threading::Looper> io() { return LooperThread::IOLooper(); }

  std::shared_ptr<SizeRecordingDelegate> delegate_ = std::make_shared<SizeRecordingDelegate>();
  std::shared_ptr<TlsTcpConnectionImpl> connection_;
};

// A script that runs `body` on an established TLS session, then holds the
// socket open until the test ends.
ServerScript TlsScript(TlsServerOptions options, std::function<void(TlsServerSession&)> body,
                       bool hold_last_flight = false) {
  return ServerScript().Run([options, body, hold_last_flight](ServerConnection& c) {
    TlsServerSession tls(c, options);
    if (tls.Handshake(hold_last_flight)) body(tls);
    c.Sleep(std::chrono::milliseconds(hbtest::kPeerWait));
  });
}

TEST_F(TlsTcpConnectionTest, SniOnlyForNames) {
  // "::1" over a socket to 127.0.0.1 stands for a tunnel: the host, not the
  // address, is what the certificate must name.
  for (const char* host : {"127.0.0.1", "localhost", "::1"}) {
    SCOPED_TRACE(host);
    hbtest::Recorder<std::string> sni;
    LoopbackServer server(
        TlsScript({}, [&](TlsServerSession& tls) { sni.Add(tls.server_name()); }));
    ConnectTls(server, host);
    ASSERT_TRUE(sni.WaitForCount(1));
    EXPECT_EQ(sni.values()[0], std::string(host) == "localhost" ? "localhost" : "");
    ASSERT_TRUE(delegate_->WaitForEvent("tls"));
    RunOn(io(), [&] { connection_->Disconnect(); });
    server.Stop();
    delegate_ = std::make_shared<SizeRecordingDelegate>();
  }
}

TEST_F(TlsTcpConnectionTest, ServerThatSpeaksFirstIsHeard) {
  for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SCOPED_TRACE(version);
    LoopbackServer server(TlsScript({"localhost", version, version},
                                    [](TlsServerSession& tls) { tls.Send("welcome"); }));
    ConnectTls(server, "localhost");
    ASSERT_TRUE(delegate_->WaitForReceived(7));
    EXPECT_EQ(delegate_->received(), "welcome");
    EXPECT_EQ(delegate_->events(), (Events{"connected", "tls", "data"}));
    RunOn(io(), [&] { connection_->Disconnect(); });
    server.Stop();
    delegate_ = std::make_shared<SizeRecordingDelegate>();
  }
}

TEST_F(TlsTcpConnectionTest, DataGluedToTheLastFlightFollowsTheHandshake) {
  for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SCOPED_TRACE(version);
    LoopbackServer server(TlsScript(
        {"localhost", version, version}, [](TlsServerSession& tls) { tls.Send("glued"); },
        /*hold_last_flight=*/true));
    ConnectTls(server, "localhost");
    // The server sends nothing more: the bytes must come with the flight.
    ASSERT_TRUE(delegate_->WaitForReceived(5));
    EXPECT_EQ(delegate_->received(), "glued");
    EXPECT_EQ(delegate_->events(), (Events{"connected", "tls", "data"}));
    RunOn(io(), [&] { connection_->Disconnect(); });
    server.Stop();
    delegate_ = std::make_shared<SizeRecordingDelegate>();
  }
}

TEST_F(TlsTcpConnectionTest, KeyUpdateIsAnsweredWithoutAWrite) {
  std::atomic<bool> answered{false};
  LoopbackServer server(
      TlsScript({"localhost", TLS1_3_VERSION, TLS1_3_VERSION}, [&](TlsServerSession& tls) {
        answered = tls.RequestKeyUpdateAndWaitForAnswer();
        tls.Send("after");
      }));
  ConnectTls(server, "localhost");
  ASSERT_TRUE(delegate_->WaitForReceived(5));
  EXPECT_TRUE(answered.load());
  EXPECT_EQ(delegate_->received(), "after");
}

TEST_F(TlsTcpConnectionTest, FatalAlertAndBadRecordEndAtOnce) {
  {
    // TLS 1.3: the refusal of a missing client certificate comes after the
    // client's handshake is done.
    TlsServerOptions options{"localhost", TLS1_3_VERSION, TLS1_3_VERSION, true};
    LoopbackServer server(TlsScript(options, [](TlsServerSession&) {}));
    ConnectTls(server, "localhost");
    ASSERT_TRUE(delegate_->WaitForDisconnect());
    EXPECT_EQ(delegate_->events(), (Events{"connected", "tls", "disconnected -301 -999"}));
    server.Stop();
  }
  delegate_ = std::make_shared<SizeRecordingDelegate>();
  LoopbackServer server(TlsScript({}, [](TlsServerSession& tls) {
    tls.SendRaw(std::string("\x17\x03\x03\x00\x20", 5) + std::string(32, '\x5a'));
  }));
  ConnectTls(server, "localhost");
  ASSERT_TRUE(delegate_->WaitForDisconnect());
  EXPECT_EQ(delegate_->events(), (Events{"connected", "tls", "disconnected -301 -999"}));
}

TEST_F(TlsTcpConnectionTest, CloseNotifyEndsAtOnce) {
  LoopbackServer server(TlsScript({}, [](TlsServerSession& tls) {
    tls.Send("bye");
    tls.CloseNotify();
  }));
  ConnectTls(server, "localhost");
  // The server holds its socket open: the end comes from TLS, not TCP.
  ASSERT_TRUE(delegate_->WaitForDisconnect());
  EXPECT_EQ(delegate_->received(), "bye");
  EXPECT_EQ(delegate_->events(), (Events{"connected", "tls", "data", "disconnected 0 -72"}));
}

TEST_F(TlsTcpConnectionTest, LargeWritesLeaveInBoundedBuffersAndEmptyOnesDoNothing) {
  const std::string large = hbtest::PatternBytes(100000, 7);
  hbtest::Recorder<std::string> got;
  LoopbackServer server(
      TlsScript({}, [&](TlsServerSession& tls) { got.Add(tls.Read(large.size() + 1)); }));
  ConnectTls(server, "localhost");
  ASSERT_TRUE(delegate_->WaitForEvent("tls"));
  RunOn(io(), [&] {
    connection_->Send(std::make_shared<std::vector<uint8_t>>());
    connection_->Send(Bytes(large));
    connection_->Send(Bytes("!"));
  });
  ASSERT_TRUE(got.WaitForCount(1));
  EXPECT_TRUE(got.values()[0] == large + "!") << got.values()[0].size();
  ASSERT_TRUE(delegate_->WaitForSent(large.size() + 1));
  EXPECT_GT(delegate_->sizes().size(), large.size() / 16384);
  for (unsigned long long size : delegate_->sizes()) EXPECT_LE(size, 16384u);
  EXPECT_EQ(delegate_->events(), (Events{"connected", "tls"}));
}

TEST_F(TlsTcpConnectionTest, TheConnectionClientStartsTlsByItself) {
  LoopbackServer server(TlsScript({}, [](TlsServerSession& tls) { tls.Send("hi"); }));
  hbtest::RecordingConnectionDelegate delegate;
  auto properties = std::make_shared<NetConnectionProperties>();
  properties->host = "127.0.0.1";
  properties->port = server.port();
  std::shared_ptr<Connection> client = CreateTlsTcpConnection(&delegate, properties, io());
  ASSERT_TRUE(client->Connect());
  ASSERT_TRUE(delegate.WaitForEvent("data hi"));
  EXPECT_EQ(delegate.Count("connected"), 1u);
  EXPECT_EQ(delegate.Count("tls"), 1u);
  client->ClearDelegate();
  client->Disconnect();
}

TEST_F(TlsTcpConnectionTest, GetOverHttpsFromNginx) {
  hbtest::NginxServer nginx;
  nginx.WriteFile("hello.txt", "hello over tls");
  ASSERT_TRUE(nginx.Start());
  auto properties = std::make_shared<NetConnectionProperties>();
  properties->host = "localhost";
  properties->port = nginx.https_port();
  connection_ = std::make_shared<TlsTcpConnectionImpl>(properties, delegate_);
  RunOn(io(), [&] {
    sockaddr_storage address = hbtest::SocketAddress("127.0.0.1", nginx.https_port());
    connection_->Connect("127.0.0.1", &address);
  });
  ASSERT_TRUE(delegate_->WaitForEvent("connected"));
  RunOn(io(), [&] { connection_->TlsHandshake(); });
  ASSERT_TRUE(delegate_->WaitForEvent("tls"));
  RunOn(io(), [&] {
    connection_->Send(
        Bytes("GET /hello.txt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"));
  });
  ASSERT_TRUE(delegate_->WaitForDisconnect());
  EXPECT_EQ(delegate_->received().rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << delegate_->received();
  EXPECT_NE(delegate_->received().find("\r\n\r\nhello over tls"), std::string::npos);
  EXPECT_EQ(delegate_->events().back(), "disconnected 0 -72");
}

}  // namespace
}  // namespace base::net
